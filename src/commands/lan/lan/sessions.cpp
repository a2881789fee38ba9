// LAN sessions: the PIN sign-in of a terminal's user, through the same check
// as the page's with the wrong tries limited, and the server's own session as
// the terminals read it.
#include <fmt/format.h>

#include "commands/company/auth/auth.hpp"
#include "commands/lan/lan/attempt_limits.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::lan {

bool answers_without_session(std::string_view cmd) {
  constexpr std::string_view kSessionCommands[] = {"auth_login_pin", "auth_session", "has_desktop_users"};
  for (std::string_view name : kSessionCommands) {
    if (name == cmd) return true;
  }
  return false;
}

namespace {

struct LanSessionUser {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> email;
  std::int64_t empresa_id = 0;
  std::string role;
};
constexpr auto json_record(const LanSessionUser*) { return json::record_of<LanSessionUser>("LanSessionUser"); }

// A JSON list of texts, or nothing.
std::optional<json::Json> text_list(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto value = json::parse(*stored);
  if (!value.ok() || !value->is_array()) return std::nullopt;
  for (const auto& item : *value) {
    if (!item.is_string()) return std::nullopt;
  }
  return std::move(value).value();
}

json::Json parsed_or_empty_list(const std::optional<std::string>& stored) {
  if (!stored) return json::Json::array();
  auto value = json::parse(*stored);
  return value.ok() ? std::move(value).value() : json::Json::array();
}

json::Json optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

Result<LanSessionUser> read_session_user(db::Conn& c, std::int64_t user_id) {
  constexpr std::string_view kContext = "Error leyendo el usuario del PIN";
  auto st = c.prepare(
      "SELECT remote_id, name, email, empresa_id, COALESCE(role, 'admin') AS role FROM desktop_users "
      "WHERE remote_id = ?1 AND is_active = 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, user_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return Error{"PIN incorrecto"};
  auto read = db::read_current_record<LanSessionUser, db::ColumnKinds::Converted>(*st);
  if (!read.ok()) return db::db_error(kContext, read.error());
  return std::move(read).value();
}

// The new session row of the user the PIN matched, and the answer that hands
// its token to the terminal. The caller holds the lock.
Result<json::Json> write_lan_session(db::Conn& c, std::string_view device_id, std::int64_t user_id) {
  // The user's statement ends before the write: one left on its row keeps a
  // read transaction open, and a write from inside it fails at once ("database
  // is locked") when another connection (the error-log writer's) has written
  // meanwhile, where it would have waited for the lock.
  auto read = read_session_user(c, user_id);
  if (!read.ok()) return std::move(read).error();
  const LanSessionUser user = std::move(read).value();

  json::Json permissions = json::Json::array();
  for (std::string_view name : auth::permissions_for_role(user.role)) permissions.push_back(std::string(name));
  auto company_name =
      db::query_value<std::string>(
          c, "Error leyendo el nombre de la empresa",
          "SELECT legal_name FROM companies WHERE remote_id = ?1", user.empresa_id);
  // The modules decide what the terminal offers: a failed read refuses, as
  // on the page's road; the name is only shown.
  const auto company_types = TRY(db::query_value<std::string>(
      c, "Error leyendo los módulos de la empresa", "SELECT type_company_json FROM companies WHERE remote_id = ?1",
      user.empresa_id));
  const std::string token = sync_outbox::new_local_id();
  const std::string now = time::now_rfc3339();
  TRY(db::execute(c, "Error guardando la sesión LAN",
                  "INSERT OR REPLACE INTO lan_sessions "
                  "(token, device_id, user_id, empresa_id, permissions_json, role, created_at, last_seen_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                  lan_token_hash(token), device_id, user.remote_id, user.empresa_id, json::write_text(permissions),
                  user.role, now));

  json::Json answer = json::Json::object();
  answer["company_name"] = company_name.ok() ? optional_text(*company_name) : json::Json(nullptr);
  answer["empresa_id"] = user.empresa_id;
  answer["lan_session_token"] = token;
  answer["permissions"] = std::move(permissions);
  answer["type_company"] = text_list(company_types).value_or(json::Json::array());
  json::Json who = json::Json::object();
  who["email"] = optional_text(user.email);
  who["id"] = user.remote_id;
  who["name"] = user.name;
  who["role"] = user.role;
  answer["user"] = std::move(who);
  return answer;
}

}  // namespace

Result<json::Json> open_lan_session(db::Database& db, AttemptLimits& limits, std::string_view device_id,
                                    std::string_view pin) {
  TRY(auth::check_pin_bound(pin));
  TryTicket ticket;
  if (const auto wait = TRY(limits.admit(db, device_id, ticket))) {
    return Error{fmt::format("Demasiados intentos con un PIN incorrecto. Espera {} antes de intentarlo de nuevo.",
                             wait_text(*wait))};
  }
  std::optional<json::Json> answer;
  const auto outcome = auth::sign_in_with_pin(
      db, pin, auth::FirstPin::Refused, [&](db::Guard& g, std::int64_t user_id) -> Result<void> {
        answer = TRY(write_lan_session(g.conn(), device_id, user_id));
        return success();
      });
  if (!outcome.ok()) {
    limits.settle(db, ticket, TryOutcome::Void);
    return outcome.error();
  }
  switch (*outcome) {
    case auth::PinSignIn::NoUsers:
      limits.settle(db, ticket, TryOutcome::Void);
      return Error{"No hay usuarios configurados en el servidor."};
    case auth::PinSignIn::WrongPin:
      limits.settle(db, ticket, TryOutcome::Wrong);
      return Error{"PIN incorrecto"};
    case auth::PinSignIn::Opened:
      break;
  }
  limits.settle(db, ticket, TryOutcome::Right);
  return std::move(*answer);
}

Result<json::Json> load_lan_session_user(db::Database& db) {
  auto guard = TRY(db.read());
  auto& c = guard.conn();
  auto st = c.prepare(
      "SELECT user_id, user_name, empresa_id, company_name, type_company_json FROM auth_session WHERE id = 1");
  if (!st.ok()) return Error{st.error().message};
  auto row = st->step();
  if (!row.ok()) return Error{row.error().message};
  if (!*row) return Error{"Sin sesion activa"};
  const auto integer_or_null = [&](int col) {
    return st->column_type(col) == db::ColType::Integer ? json::Json(st->int64(col)) : json::Json(nullptr);
  };
  const auto text_or_null = [&](int col) -> std::optional<std::string> {
    if (st->column_type(col) != db::ColType::Text) return std::nullopt;
    return st->text(col);
  };
  json::Json answer = json::Json::object();
  answer["company_name"] = optional_text(text_or_null(3));
  answer["empresa_id"] = integer_or_null(2);
  answer["type_company"] = parsed_or_empty_list(text_or_null(4));
  answer["user_id"] = integer_or_null(0);
  answer["user_name"] = optional_text(text_or_null(1));
  // The signed-in session's grants are the enabled permission rows.
  auto names = db::query_column<std::string>(c, "Error leyendo permisos",
                                             "SELECT name FROM permissions WHERE enabled = 1 ORDER BY name");
  if (!names.ok()) return std::move(names).error();
  json::Json permissions = json::Json::array();
  for (auto& name : *names) permissions.push_back(std::move(name));
  answer["permissions"] = std::move(permissions);
  return answer;
}

}  // namespace mq::lan
