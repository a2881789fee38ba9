/*
 * Holds back an expense event that no longer matches the corrected copy stored for the same
 * company, event and device. The comparison leaves out only the payload digest, and an event that
 * passes takes the stored digest. The overload without `audit_table` looks the table up and hands
 * over to the other, which does the work. An event without a stored copy is returned as it came.
 */
#include "sync_outbox/expense_recovery_audit.hpp"

#include <string>

#include "core/db/query.hpp"
#include "db/queries/schema_queries.hpp"

namespace mq::sync_outbox {
namespace {

// Objects by member name in any order, arrays element by element; an
// integer never equals a floating-point number.
bool same_audited_value(const json::Json& a, const json::Json& b) {
  // Tested at each level of the recursion, so 5 against 5.0 fails inside nested members too,
  // whatever the final == makes of mixed numbers.
  if (a.is_number_integer() != b.is_number_integer()) return false;
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding each name of `a` in `b` is enough: `b` has no room for an extra
    // one.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_audited_value(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_audited_value(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

Result<bool> has_expense_recovery_audit(db::Conn& c) {
  auto table = db::table_exists(c, "sync_expense_recovery_audit");
  if (!table.ok()) return db::db_error("Error buscando la auditoría de gastos recuperados", table.error());
  return *table;
}

Result<json::Json> check_expense_recovery_audit(db::Conn& c, json::Json wire_event, std::int64_t empresa_id,
                                                std::string_view device_id) {
  const bool audit_table = TRY(has_expense_recovery_audit(c));
  return check_expense_recovery_audit(c, std::move(wire_event), empresa_id, device_id, audit_table);
}

Result<json::Json> check_expense_recovery_audit(db::Conn& c, json::Json wire_event, std::int64_t empresa_id,
                                                std::string_view device_id, bool audit_table) {
  if (!audit_table) return wire_event;
  std::optional<std::string> event_id;
  if (const auto it = wire_event.find("event_id"); it != wire_event.end() && it->is_string()) {
    event_id = it->get<std::string>();
  }
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo el evento corregido del gasto",
      "SELECT corrected_event FROM sync_expense_recovery_audit WHERE empresa_id=?1 AND event_id=?2 AND device_id=?3",
      empresa_id, event_id, device_id));
  if (!stored) return wire_event;
  auto corrected = json::parse(*stored);
  if (!corrected.ok()) return std::move(corrected).error();
  // Stays null when the stored event has no digest. Such an event cannot match: the copy below
  // gains the member, the sizes differ and the answer is the error.
  json::Json audited_hash;
  if (corrected->is_object()) {
    if (const auto it = corrected->find("payload_hash"); it != corrected->end()) audited_hash = *it;
  }
  // The digest is levelled on a copy, so the event itself changes only after the comparison has
  // passed.
  json::Json copy = wire_event;
  copy["payload_hash"] = audited_hash;
  if (!same_audited_value(copy, *corrected)) {
    return Error{"La operación recuperada cambió después de confirmarse; se conserva sin reenviar."};
  }
  wire_event["payload_hash"] = std::move(audited_hash);
  return wire_event;
}

}  // namespace mq::sync_outbox
