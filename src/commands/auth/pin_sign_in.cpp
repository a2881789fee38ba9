// Signing in with a PIN alone, and the local session start it ends with.
#include "commands/auth/auth.hpp"
#include "commands/auth/session_row.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "lib/pin_hash.hpp"

namespace mq::auth {
namespace {

struct Candidate {
  std::int64_t user_id = 0;
  std::string pin_hash;
};

struct LocalUser {
  std::int64_t user_id = 0;
  std::string name;
  std::optional<std::string> email;
  std::int64_t empresa_id = 0;
  std::string role;
  std::optional<std::string> user_type;
  std::optional<std::string> orders_context_json;
};

Result<std::optional<LocalUser>> read_active_user(db::Conn& c, std::int64_t user_id) {
  auto st = TRY(c.prepare(
      "SELECT remote_id, name, email, empresa_id, COALESCE(role, 'admin'), user_type, orders_context_json "
      "FROM desktop_users WHERE remote_id = ?1 AND is_active = 1"));
  if (!TRY(st.bind(1, user_id).step())) return std::optional<LocalUser>{};
  return std::optional<LocalUser>{LocalUser{st.int64(0), st.text(1), st.opt_text(2), st.int64(3), st.text(4),
                                            st.opt_text(5), st.opt_text(6)}};
}

std::optional<std::string> company_text(db::Conn& c, std::string_view sql, std::int64_t empresa_id) {
  auto st = c.prepare(sql);
  if (!st.ok()) return std::nullopt;
  auto row = st->bind(1, empresa_id).step();
  if (!row.ok() || !row.value()) return std::nullopt;
  return st->opt_text(0);
}

// Stored hashes are of the trimmed PIN, so a PIN sent with white space around
// it (or with a NUL, which ends the text bcrypt reads) cannot be one of them.
bool may_match_a_stored_hash(std::string_view pin) {
  return text::trim_unicode_space(pin).size() == pin.size() && pin.find('\0') == std::string_view::npos;
}

}  // namespace

Result<SessionUser> start_local_session(db::Guard& g, std::int64_t user_id) {
  db::Conn& c = g.conn();
  auto read = read_active_user(c, user_id);
  if (!read.ok() || !read->has_value()) return Error{"Usuario no encontrado o inactivo.", ErrorKind::NotFound};
  const LocalUser user = std::move(**read);

  auto sp = g.savepoint("local_session");
  if (!sp.ok()) return db::db_error("Error guardando sesion", sp.error());
  TRY(replace_permissions(c, user.role));
  const auto legal_name = company_text(c, "SELECT legal_name FROM companies WHERE remote_id = ?1", user.empresa_id);
  const std::string types =
      company_text(c, "SELECT type_company_json FROM companies WHERE remote_id = ?1", user.empresa_id)
          .value_or("[]");
  const std::string now = time::now_rfc3339();
  TRY(detail::write_local_session_row(c, detail::LocalSessionRow{
                                             .user_id = user.user_id,
                                             .empresa_id = user.empresa_id,
                                             .access_token = detail::protected_kept_token(c),
                                             .logged_in_at = now,
                                             .user_name = user.name,
                                             .user_email = user.email.value_or(""),
                                             .type_company_json = types,
                                             .user_type = user.user_type,
                                             .orders_context_json = user.orders_context_json,
                                         }));
  (void)detail::write_sync_mode(c, "offline", now);
  auto permissions = TRY(detail::granted_permissions(c));
  if (auto done = sp->commit(); !done.ok()) return db::db_error("Error guardando sesion", done.error());

  return SessionUser{
      .user_id = user.user_id,
      .user_name = user.name,
      .user_email = user.email.value_or(""),
      .user_type = user.user_type,
      .empresa_id = user.empresa_id,
      .empresa_name = legal_name,
      .permissions = std::move(permissions),
      .type_company = detail::type_company_list(types),
      .orders_context = detail::orders_context_object(user.orders_context_json),
  };
}

Result<SessionUser> auth_login_pin(const RequestCtx&, db::Database& db, std::string pin) {
  auto guard = db.lock();
  std::vector<Candidate> candidates;
  {
    auto st = guard.conn().prepare(
        "SELECT remote_id, pin_hash FROM desktop_users WHERE is_active = 1 ORDER BY remote_id");
    if (!st.ok()) return db::db_error("Error", st.error());
    while (true) {
      auto row = st->step();
      if (!row.ok() || !row.value()) break;
      if (st->column_type(0) != db::ColType::Integer || st->column_type(1) != db::ColType::Text) continue;
      candidates.push_back({st->int64(0), st->text(1)});
    }
  }
  if (candidates.empty()) return Error{"No hay usuarios configurados. Conecte a la nube primero."};
  if (may_match_a_stored_hash(pin)) {
    // Held under the lock on purpose: nobody sees the new user's grants
    // before row 1 names the user.
    for (const auto& candidate : candidates) {
      if (verify_pin(pin, candidate.pin_hash)) return start_local_session(guard, candidate.user_id);
    }
  }
  return Error{"PIN incorrecto."};
}

}  // namespace mq::auth
