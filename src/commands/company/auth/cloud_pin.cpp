// Choosing a PIN through the cloud: a user who signed in with e-mail and
// password sends a PIN, and the cloud's answer becomes this desktop's user row,
// so the PIN alone signs the user in from then on, also offline.
#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/company/auth/sign_in_answer.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::auth {
namespace {

bool is_six_digits(std::string_view pin) {
  if (pin.size() != 6) return false;
  for (char c : pin) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The company the desktop user is stored under; 0 without a session.
Result<std::int64_t> session_company(db::Conn& c) {
  const auto id = TRY(db::query_value<std::int64_t>(c, "Error guardando el PIN local",
                                                    "SELECT empresa_id FROM auth_session WHERE id = 1"));
  return id.value_or(0);
}

}  // namespace

Result<void> auth_set_pin(const RequestCtx&, db::Database& db, std::string pin) {
  const std::string trimmed(text::trim_unicode_space(pin));
  if (!is_six_digits(trimmed)) {
    return Error{"El PIN debe tener exactamente 6 dígitos numéricos.", ErrorKind::InvalidArgs};
  }
  std::string token;
  std::int64_t company_id = 0;
  {
    auto guard = db.lock();
    auto kept = TRY(auth::read_cloud_access_token(guard.conn()));
    if (!kept) return Error{"No hay sesión en la nube. Inicia sesión de nuevo."};
    token = std::move(*kept);
    company_id = TRY(session_company(guard.conn()));
  }

  std::string base = cloud::default_cloud_base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  cloud::HttpRequest request = cloud::json_request(cloud::Method::Post, base + "/auth/set-pin", {{"pin", trimmed}});
  request.bearer = cloud::BearerToken{std::move(token), base};
  const auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error de conexión al servidor: " + sent.failure().text};
  const PinUser user = TRY(read_set_pin_answer(sent->status, sent->body));

  auto guard = db.lock();
  db::Conn& c = guard.conn();
  // An existing row keeps its role, phone and upload state: the cloud's
  // answer carries none of them. Without a new order context, the row keeps
  // its own when it is of the same company; without a lookup key, its own
  // while the PIN hash is the same one.
  auto st = c.prepare(
      "INSERT INTO desktop_users (remote_id, empresa_id, name, email, user_type, pin_hash, pin_lookup, is_active, "
      "updated_at, orders_context_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9) "
      "ON CONFLICT (remote_id) DO UPDATE SET empresa_id = excluded.empresa_id, name = excluded.name, "
      "email = excluded.email, user_type = excluded.user_type, pin_hash = excluded.pin_hash, "
      "pin_lookup = CASE WHEN excluded.pin_lookup = '' AND excluded.pin_hash = desktop_users.pin_hash "
      "THEN desktop_users.pin_lookup ELSE excluded.pin_lookup END, is_active = 1, updated_at = excluded.updated_at, "
      "orders_context_json = COALESCE(excluded.orders_context_json, CASE WHEN desktop_users.empresa_id = "
      "excluded.empresa_id THEN desktop_users.orders_context_json END)");
  if (!st.ok()) return db::db_error("Error guardando el PIN local", st.error());
  auto ran = st->bind(1, user.id)
                 .bind(2, company_id)
                 .bind(3, user.name)
                 .bind(4, user.email)
                 .bind(5, user.user_type)
                 .bind(6, user.pin_hash)
                 .bind(7, user.pin_lookup)
                 .bind(8, time::now_rfc3339())
                 .bind(9, user.orders_context)
                 .run();
  if (!ran.ok()) return db::db_error("Error guardando el PIN local", ran.error());
  return success();
}

}  // namespace mq::auth
