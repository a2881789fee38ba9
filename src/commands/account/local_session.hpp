// Opening the local session of a desktop user after a PIN reset, and the PIN
// uniqueness question.
//
// FIXME: the sign-in unit owns start_local_session, SessionUser and the
// role lists, and the users unit owns pin_lookup_in_use; this copy serves
// until they land and then goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Guard;
}  // namespace mq::db

namespace mq::account {

// Marks the user the standalone start creates; the same constant as the
// sign-in unit's.
inline constexpr std::string_view kStandaloneEmail = "standalone@merquelia.invalid";

struct SessionUser {
  std::int64_t user_id = 0;
  std::string user_name;
  std::string user_email;  // "" when the user has none
  std::optional<std::string> user_type;
  std::int64_t empresa_id = 0;
  std::optional<std::string> empresa_name;
  std::vector<std::string> permissions;
  std::vector<std::string> type_company;
  json::Json orders_context;  // an object, or null
};
constexpr auto json_record(const SessionUser*) {
  using json::field;
  return json::record_fields<SessionUser>(
      "SessionUser", field("user_id", &SessionUser::user_id), field("user_name", &SessionUser::user_name),
      field("user_email", &SessionUser::user_email), field("user_type", &SessionUser::user_type),
      field("empresa_id", &SessionUser::empresa_id), field("empresa_name", &SessionUser::empresa_name),
      field("permissions", &SessionUser::permissions), field("type_company", &SessionUser::type_company),
      field("orders_context", &SessionUser::orders_context));
}

// Writes the role's grants, session row 1 (with the kept cloud token,
// protected) and sync mode "offline" inside the caller's transaction.
// Errors: "Usuario no encontrado o inactivo.", "Error limpiando permisos:
// …", "Error guardando sesion: …", "Error: …".
Result<SessionUser> start_local_session(db::Guard& g, std::int64_t user_id);

// Whether another active user (not `excluded`) has this PIN lookup key.
// False when the count cannot be read.
bool pin_lookup_in_use(db::Conn& c, std::string_view lookup, std::optional<std::int64_t> excluded);

}  // namespace mq::account
