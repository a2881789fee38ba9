// The session's small commands: reading it, the PIN question, the device id,
// the preferred sale screen, the standalone mode switch and sign-out.
#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/company/auth/session_row.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "platform/secrets.hpp"

namespace mq::auth {
namespace {

// user_id of row 1; nullopt without a row or when it is not an integer.
Result<std::optional<std::int64_t>> read_signed_in_user_id(db::Conn& c, std::string_view context) {
  // The session is the single row with id 1, so every session query in these commands names that
  // id. A database failure is returned as an error under the caller's context, while an absent
  // session is an empty success.
  auto st = c.prepare("SELECT user_id FROM auth_session WHERE id = 1");
  if (!st.ok()) return db::db_error(context, st.error());
  auto row = st->step();
  if (!row.ok()) return db::db_error(context, row.error());
  // The type is checked before the value is read because SQLite would convert: a NULL or a text
  // such as 'abc' would come back as id 0 and pass for a user.
  if (!row.value() || st->column_type(0) != db::ColType::Integer) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{st->int64(0)};
}

// User 42 gets "preferred_pos:42", so users of one database keep separate choices. Reading and
// saving both build the key here; a changed format would leave the saved choices unfound.
std::string preferred_pos_key(std::int64_t user_id) { return fmt::format("preferred_pos:{}", user_id); }

// Exact, case-sensitive match, applied both before saving and after reading.
bool is_pos_mode(std::string_view mode) { return mode == "restaurant" || mode == "normal"; }

// The ids and the four texts must be stored as such, or there is no session;
// the other texts are read as SQLite converts them (CAST).
struct AuthSessionColumns {
  std::int64_t user_id = 0;
  std::int64_t empresa_id = 0;
  std::string access_token;
  std::string timezone;
  std::string user_name;
  std::string user_email;
  // CAST keeps NULL as NULL, so these stay optional: a missing one does not cost the session.
  std::optional<std::string> company_ruc;
  std::optional<std::string> company_name;
  std::optional<std::string> type_company_json;
  std::optional<std::string> user_type;
  std::optional<std::string> orders_context_json;
};
constexpr auto json_record(const AuthSessionColumns*) {
  return json::record_of<AuthSessionColumns>("AuthSessionColumns");
}

}  // namespace

// Answers nullopt both when there is no row and when the row's columns do not read as declared; an
// error means that a query failed.
Result<std::optional<AuthSession>> auth_session(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  auto row = c.prepare(
      "SELECT user_id, empresa_id, access_token, timezone, user_name, user_email, "
      "CAST(company_ruc AS TEXT) AS company_ruc, CAST(company_name AS TEXT) AS company_name, "
      "CAST(type_company_json AS TEXT) AS type_company_json, CAST(user_type AS TEXT) AS user_type, "
      "CAST(orders_context_json AS TEXT) AS orders_context_json FROM auth_session WHERE id = 1");
  if (!row.ok()) return db::db_error("Error consultando sesion", row.error());
  // Read under the same guard as the session row, and before it is known whether there is one: a
  // failure here fails the command even when nobody is signed in.
  auto permissions = TRY(detail::granted_permissions(c));

  auto found = row->step();
  if (!found.ok()) return db::db_error("Error consultando sesion", found.error());
  if (!found.value()) return std::optional<AuthSession>{};
  auto columns = db::read_current_record<AuthSessionColumns>(*row);
  // A badly typed row looks to the page like being signed out, not like a failure.
  if (!columns.ok()) return std::optional<AuthSession>{};
  AuthSessionColumns& r = columns.value();
  AuthSession session;
  session.user_id = r.user_id;
  session.empresa_id = r.empresa_id;
  // A protected token that cannot be read back counts as none.
  session.access_token = platform::unprotect_secret(r.access_token).value_or("");
  session.timezone = std::move(r.timezone);
  session.user_name = std::move(r.user_name);
  session.user_email = std::move(r.user_email);
  session.company_ruc = std::move(r.company_ruc);
  session.company_name = std::move(r.company_name);
  // A NULL list is read as an empty one.
  session.type_company = detail::type_company_list(r.type_company_json.value_or("[]"));
  session.user_type = std::move(r.user_type);
  session.orders_context = detail::orders_context_object(r.orders_context_json);
  session.permissions = std::move(permissions);
  return std::optional<AuthSession>{std::move(session)};
}

// True when the session's user has no active row in desktop_users. With user 7 signed in and its
// row at is_active = 0, the count is 0 and the answer is true.
Result<bool> current_user_needs_pin(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  constexpr std::string_view kContext = "Error leyendo los usuarios del equipo";
  // No session, or an id that is not an integer, becomes 0 and answers false below, as do ids
  // under 1.
  const std::int64_t user_id = TRY(read_signed_in_user_id(c, kContext)).value_or(0);
  if (user_id < 1) return false;
  const auto active = TRY(db::query_value<std::int64_t>(
      c, kContext, "SELECT COUNT(*) FROM desktop_users WHERE remote_id = ?1 AND is_active = 1", user_id));
  return active.value_or(0) == 0;
}

// Counts active rows without looking at their hashes, whereas the PIN sign-in skips rows whose
// columns it cannot read.
Result<bool> has_desktop_users(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  const auto active = TRY(db::query_value<std::int64_t>(guard.conn(), "Error leyendo los usuarios del equipo",
                                                        "SELECT COUNT(*) FROM desktop_users WHERE is_active = 1"));
  return active.value_or(0) > 0;
}

Result<std::string> get_device_id(const RequestCtx&, db::Database& db) {
  // The guard returned here is kept for the read that follows, so the id is read under the same
  // hold.
  auto guard = TRY(cloud::hold_with_device_id(db));
  return cloud::current_device_id(guard.conn());
}

// No session, no saved row, a value that is not text and an unknown mode all answer nullopt.
Result<std::optional<std::string>> get_preferred_pos(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  constexpr std::string_view kContext = "Error leyendo preferencia";
  const auto user_id = TRY(read_signed_in_user_id(c, kContext));
  if (!user_id) return std::optional<std::string>{};
  auto st = c.prepare("SELECT value FROM app_meta WHERE key = ?1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  auto row = st->bind(1, preferred_pos_key(*user_id)).step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!row.value() || st->column_type(0) != db::ColType::Text) return std::optional<std::string>{};
  std::string mode = st->text(0);
  if (!is_pos_mode(mode)) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(mode)};
}

Result<void> set_preferred_pos(const RequestCtx&, db::Database& db, std::string mode) {
  // Checked before the lock is taken, so a bad mode never touches the database.
  if (!is_pos_mode(mode)) return Error{"Modo de POS inválido", ErrorKind::InvalidArgs};
  // Held from reading the user id to writing the row, so the choice is saved for the user found
  // here.
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const auto user_id = TRY(read_signed_in_user_id(c, "Error guardando preferencia"));
  if (!user_id) return Error{"Sin sesión activa"};
  // REPLACE relies on key being unique in app_meta: a second choice then overwrites the first
  // instead of adding a row.
  auto st = c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)");
  if (!st.ok()) return db::db_error("Error guardando preferencia", st.error());
  auto ran = st->bind(1, preferred_pos_key(*user_id)).bind(2, mode).bind(3, time::now_rfc3339()).run();
  if (!ran.ok()) return db::db_error("Error guardando preferencia", ran.error());
  return success();
}

// Writes only the mode and leaves the session row alone. A later local session start writes
// "offline" through the same helper.
Result<void> set_sync_mode_standalone(const RequestCtx&, db::Database& db) {
  auto guard = db.lock();
  if (auto written = detail::write_sync_mode(guard.conn(), "standalone", time::now_rfc3339()); !written.ok()) {
    return db::db_error("Error guardando el modo de sincronización", written.error());
  }
  return success();
}

// Removes only the session row: desktop users and saved screen preferences stay. Signing out with
// no session deletes nothing and still succeeds.
Result<void> auth_logout(const RequestCtx&, db::Database& db) {
  auto guard = db.lock();
  auto st = guard.conn().prepare("DELETE FROM auth_session WHERE id = 1");
  if (!st.ok()) return db::db_error("Error cerrando sesion", st.error());
  if (auto ran = st->run(); !ran.ok()) return db::db_error("Error cerrando sesion", ran.error());
  return success();
}

}  // namespace mq::auth
