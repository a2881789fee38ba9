/*
 * Turns the cloud's accounting answer for a pushed sale into a stored receipt and into a log line.
 * Both read optional JSON members through small helpers that check the type first, so a missing or
 * mistyped member becomes a default instead of an error. The receipt is built from the raw JSON
 * and written through the caller's connection, while the log line is built from the parsed
 * response and touches no database. The two share no state and need no order between them.
 */
#include "sync_outbox/accounting_receipt.hpp"

#include <fmt/format.h>

#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/redact/redact.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/push_answer.hpp"

namespace mq::sync_outbox {
namespace {

// The pointer leads into `object` and is valid only while that lives unchanged. A member holding
// JSON null is found and returned, so callers must still check the type.
const json::Json* accounting_member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string diagnostics_text(const json::Json& diagnostics, const char* key, std::string_view absent) {
  const json::Json* value = accounting_member(diagnostics, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string(absent);
}

// "unknown" keeps a value that was not reported apart from a real 0.
std::string diagnostics_integer(const json::Json& diagnostics, const char* key) {
  const auto value = json_int64_member(diagnostics, key);
  return value ? std::to_string(*value) : "unknown";
}

// Integers and decimals are both accepted and pass through double; an amount sent as text, such as
// "12.50", gives "unknown".
std::string diagnostics_amount(const json::Json& diagnostics, const char* key) {
  const json::Json* value = accounting_member(diagnostics, key);
  return value != nullptr && value->is_number() ? money::format_money(value->get<double>()) : "unknown";
}

}  // namespace

Result<void> save_accounting_receipt(db::Conn& c, std::int64_t empresa_id, std::string_view device_id,
                                     std::string_view event_id, std::int64_t remote_sale_id,
                                     const std::optional<json::Json>& accounting) {
  // The status is decided apart from the error: {"status":"error","error_id":12} is stored as
  // 'complete' with error_id 12.
  std::string status = "complete";
  std::optional<std::int64_t> error_id;
  std::optional<std::string> message;
  if (accounting && accounting->is_object()) {
    const json::Json* stated = accounting_member(*accounting, "status");
    if (stated != nullptr && stated->is_string() && stated->get<std::string>() == "pending") status = "pending";
    error_id = json_int64_member(*accounting, "error_id");
    const json::Json* text = accounting_member(*accounting, "message");
    if (text != nullptr && text->is_string()) message = text->get<std::string>();
  }
  // A later answer for the same event replaces every stated value, including with NULL. A receipt
  // first saved as 'pending' with error_id 12 and then confirmed without an error ends as one
  // 'complete' row whose error_id is NULL.
  TRY(db::execute(c, "Error guardando el recibo contable",
                  "INSERT INTO sync_accounting_receipts(empresa_id,device_id,event_id,remote_sale_id,status,error_id,"
                  "message,confirmed_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8) ON CONFLICT(empresa_id,device_id,event_id) "
                  "DO UPDATE SET remote_sale_id=excluded.remote_sale_id,status=excluded.status,"
                  "error_id=excluded.error_id,message=excluded.message,confirmed_at=excluded.confirmed_at",
                  empresa_id, device_id, event_id, remote_sale_id, status, error_id, message, time::now_rfc3339()));
  return success();
}

std::string accounting_diagnostics_line(std::string_view event_id, std::string_view local_sale_id,
                                        std::int64_t empresa_id, std::int64_t remote_sale_id,
                                        const AccountingSyncResponse& accounting, std::size_t warnings) {
  // A default Json is null, not an object, so without diagnostics each reader below takes its
  // absent path and the line keeps all its fields.
  static const json::Json kNoDiagnostics;
  const json::Json& d = accounting.diagnostics ? *accounting.diagnostics : kNoDiagnostics;
  std::string inventory_required = "unknown";
  // Only a real boolean is taken; 1 or "true" leaves "unknown".
  if (const json::Json* flag = accounting_member(d, "inventory_required"); flag != nullptr && flag->is_boolean()) {
    inventory_required = flag->get<bool>() ? "true" : "false";
  }
  std::string reason = "none";
  if (const json::Json* text = accounting_member(d, "reason"); text != nullptr && text->is_string()) {
    reason = redact::redact_text(text->get<std::string>());
  }
  // The arguments follow the placeholders by position. Many are strings, so two swapped ones would
  // still compile and log under the wrong names.
  return fmt::format(
      "{} event_id={} local_sale_id={} empresa_id={} remote_sale_id={} accounting_status={} error_id={} "
      "warnings={} stage={} code={} reason={} inventory_required={} source_stockable_lines={} "
      "source_cost_total={} persisted_frozen_cost_total={} persisted_resolved_cost_total={} desktop_status={} "
      "desktop_principal_lines={} desktop_inventory_lines={} before_principal={} before_inventory={} "
      "after_principal={} after_inventory={}",
      accounting.status == "pending" ? "ACCOUNTING_PENDING" : "ACCOUNTING_RESULT", event_id, local_sale_id,
      empresa_id, remote_sale_id, accounting.status,
      accounting.error_id ? std::to_string(*accounting.error_id) : "none", warnings,
      diagnostics_text(d, "stage", "diagnostics_absent"), diagnostics_text(d, "code", "diagnostics_absent"), reason,
      inventory_required, diagnostics_integer(d, "source_stockable_lines"), diagnostics_amount(d, "source_cost_total"),
      diagnostics_amount(d, "persisted_frozen_cost_total"), diagnostics_amount(d, "persisted_resolved_cost_total"),
      diagnostics_text(d, "desktop_status", "unknown"), diagnostics_integer(d, "desktop_principal_lines"),
      diagnostics_integer(d, "desktop_inventory_lines"), read_accounting_state_flag(d, "state_before", "principal"),
      read_accounting_state_flag(d, "state_before", "inventory"),
      read_accounting_state_flag(d, "state_after", "principal"),
      read_accounting_state_flag(d, "state_after", "inventory"));
}

}  // namespace mq::sync_outbox
