/*
 * Answers two questions and keeps no state between calls: whether a company still has open
 * cash-turn work, and which short code stands for an error text. The first looks at the
 * reservations, then the outbox, then the two event tables, and stops at the first yes. It only
 * reads, and a database error ends it at once instead of passing for "no work". The second
 * searches the text against two ordered tables.
 */
#include "sync_outbox/push_diagnostics.hpp"

#include <array>
#include <utility>

#include "core/db/query.hpp"
#include "db/queries/schema_queries.hpp"

namespace mq::sync_outbox {
namespace {

// Asked before a statement names an optional table, because SQLite refuses to prepare a query on a
// table that does not exist.
Result<bool> cash_table_exists(db::Conn& c, std::string_view name) {
  auto found = db::table_exists(c, name);
  if (!found.ok()) return db::db_error("Error buscando las tablas de caja", found.error());
  return *found;
}

Result<bool> cash_query_true(db::Conn& c, std::string_view sql, std::int64_t empresa_id) {
  const auto found = TRY(db::query_value<bool>(c, "Error leyendo el trabajo de caja pendiente", sql, empresa_id));
  return found.value_or(false);
}

}  // namespace

Result<bool> cash_cycle_work_pending(db::Conn& c, std::int64_t empresa_id) {
  if (TRY(cash_table_exists(c, "cash_cycle_reservations")) &&
      TRY(cash_query_true(c,
                          "SELECT EXISTS(SELECT 1 FROM cash_cycle_reservations WHERE empresa_id=?1 "
                          "AND state IN ('active','recovered'))",
                          empresa_id))) {
    return true;
  }
  // No existence check here: a missing `sync_events`, or a missing index named by INDEXED BY,
  // comes back as an error.
  if (TRY(cash_query_true(c, kOpenCashWorkEventSql, empresa_id))) {
    return true;
  }
  for (std::string_view table : {"cash_cycle_events", "cash_cycle_wire_events"}) {
    if (!TRY(cash_table_exists(c, table))) continue;
    // The table name is one of the two constants above.
    const std::string sql = "SELECT EXISTS(SELECT 1 FROM " + std::string(table) +
                            " x JOIN sync_events e ON e.event_id=x.event_id AND e.empresa_id=x.empresa_id "
                            "WHERE e.empresa_id=?1 AND e.status NOT IN ('synced','applied','done'))";
    // The join counts a listed event only when its outbox row exists for the same company and is
    // still unconfirmed.
    if (TRY(cash_query_true(c, sql, empresa_id))) return true;
  }
  return false;
}

std::string normalize_cash_channel_error(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kCodes = {
      "CASH_RESERVATION_REQUIRED", "PHYSICAL_CASH_REQUIRES_ONLINE", "BOX_NOT_FOUND",
      "BOX_ALREADY_CLOSED",        "BOX_OWNER_MISMATCH",            "CHANNEL_FRONTIER_FROZEN",
      "CHANNEL_FRONTIER_PENDING",  "CASH_DEVICE_SESSION_INVALID",   "WAREHOUSE_TURN_OPEN",
      "WAREHOUSE_CHANNEL_BLOCKED"};
  // Cloud codes go before HTTP statuses, so "HTTP 409 BOX_ALREADY_CLOSED" gives
  // "BOX_ALREADY_CLOSED"; with two codes in the text, the array order decides.
  for (std::string_view code : kCodes) {
    if (text.find(code) != std::string_view::npos) return std::string(code);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kStatuses = {{
      {"HTTP 401", "HTTP_401"},
      {"HTTP 403", "HTTP_403"},
      {"HTTP 422", "HTTP_422"},
      {"HTTP 423", "HTTP_423"},
      {"HTTP 409", "HTTP_409"},
      {"HTTP 5", "HTTP_5XX"},
  }};
  for (const auto& [spaced, code] : kStatuses) {
    // The spaced form may stand anywhere, the code form must be the whole text: "HTTP 503: x"
    // gives "HTTP_5XX", and "HTTP_5XX" given again stays itself.
    if (text.find(spaced) != std::string_view::npos || text == code) return std::string(code);
  }
  return text.empty() ? "PENDING_UPLOAD" : "SYNC_ERROR";
}

}  // namespace mq::sync_outbox
