// The print event log (the newest 200 comanda events the page recorded, for
// the Tools panel and support) and the page's bridge into the program log:
// the unit's records and operations, for its binding table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq {
namespace db {
class Database;
}

namespace print_log {

// One event as the page records it. The array form needs the first eight
// values (up to status); error and detalle may be left off.
struct PrintEventInput {
  std::optional<std::string> event_id;
  std::optional<std::string> origen;
  std::optional<std::int64_t> area_id;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::string> os_printer_name;
  std::optional<std::string> titulo;
  std::int64_t items_count = 0;
  std::string status;
  std::optional<std::string> error;
  std::optional<std::string> detalle;
};
constexpr auto json_record(const PrintEventInput*) {
  using R = PrintEventInput;
  return json::record_of<R>("PrintEventInput", json::member<&R::items_count>().or_default(0),
                            json::member<&R::error>(json::Presence::OptionalDefaulted),
                            json::member<&R::detalle>(json::Presence::OptionalDefaulted));
}

// One stored row of print_events_local.
struct PrintEvent {
  std::int64_t id = 0;
  std::optional<std::string> event_id;
  std::string received_at;
  std::optional<std::string> origen;
  std::optional<std::int64_t> area_id;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::string> os_printer_name;
  std::optional<std::string> titulo;
  std::int64_t items_count = 0;
  std::string status;
  std::optional<std::string> error;
  std::optional<std::string> detalle;
};
constexpr auto json_record(const PrintEvent*) { return json::record_of<PrintEvent>("PrintEvent"); }

// Logs the event, stores it and keeps the newest 200 rows. Only a text
// above its bound is refused: a storing failure is logged, not answered.
Result<void> record_print_event(const RequestCtx& ctx, db::Database& db, PrintEventInput event);

// Newest first; 50 rows without a limit, otherwise 1 to 200.
Result<std::vector<PrintEvent>> list_print_events(const RequestCtx& ctx, db::Database& db,
                                                  std::optional<std::int64_t> limit);

// "[scope] message" at the level named ("error", "warn", "debug"; anything
// else is info), escaped to one line and with credentials masked.
Result<void> log_frontend(const RequestCtx& ctx, const std::string& level, const std::string& scope,
                          const std::string& message);

}  // namespace print_log
}  // namespace mq
