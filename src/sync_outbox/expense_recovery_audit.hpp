// The guard over expense events that a recovery of operations corrected and
// confirmed: such an event leaves only while it is still the confirmed one,
// with the confirmed payload digest. Databases without the audit table pass
// every event unchanged.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// Whether this database has the audit table.
Result<bool> has_expense_recovery_audit(db::Conn& c);

// The wire event to send (its "payload_hash" possibly the audited one), or
// "La operación recuperada cambió después de confirmarse; se conserva sin
// reenviar."; a database error or an unreadable audited event answers its
// own text. Writes nothing. `audit_table` is what has_expense_recovery_audit
// answered, asked once for a whole batch; without it the check asks.
Result<json::Json> check_expense_recovery_audit(db::Conn& c, json::Json wire_event, std::int64_t empresa_id,
                                                std::string_view device_id, bool audit_table);
Result<json::Json> check_expense_recovery_audit(db::Conn& c, json::Json wire_event, std::int64_t empresa_id,
                                                std::string_view device_id);

}  // namespace mq::sync_outbox
