// Reading and writing session row 1 and the grants, shared by the sign-ins of
// this unit. Not for other units: they go through auth.hpp. Every function
// runs on the connection of a caller that holds the lock and, for writes,
// the transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::auth::detail {

inline constexpr std::string_view kDefaultTimezone = "America/Guayaquil";

// The enabled names in storage order. Unreadable rows are passed over; a
// query failing part-way gives an empty list. Error: "Error: …" when the
// statement cannot be prepared.
Result<std::vector<std::string>> granted_permissions(db::Conn& c);

// Stored JSON read leniently: a JSON array of texts, else [] ...
std::vector<std::string> type_company_list(const std::optional<std::string>& stored);
// ... and a JSON object, else null.
json::Json orders_context_object(const std::optional<std::string>& stored);

// The columns a local sign-in owns; the others keep their values on an
// existing row (company_ruc, company_name, token_type, expires_at).
struct LocalSessionRow {
  std::int64_t user_id = 0;
  std::int64_t empresa_id = 0;
  std::string access_token;  // already protected, or ""
  std::string logged_in_at;
  std::string user_name;
  std::string user_email;
  std::string type_company_json;
  std::optional<std::string> user_type;
  std::optional<std::string> orders_context_json;
};
// Updates row 1 when it exists, inserts it otherwise. Error: "Error guardando
// sesion: …".
Result<void> write_local_session_row(db::Conn& c, const LocalSessionRow& row);

// Empties the grants. Error: "Error limpiando permisos: …".
Result<void> clear_permissions(db::Conn& c);
// Error: "Error guardando permisos: …".
Result<void> grant_permission(db::Conn& c, std::string_view name);

// Writes `sync_mode`; answers the engine's error.
Result<void> write_sync_mode(db::Conn& c, std::string_view mode, std::string_view now);

// The kept cloud token in the protected form to copy into a session row, or
// "" without one. A token that cannot be protected is not copied: the session
// row then holds none, and the app_meta copy still serves. A token that
// cannot be read is an error: the row would otherwise lose it.
Result<std::string> protected_kept_token(db::Conn& c);

}  // namespace mq::auth::detail
