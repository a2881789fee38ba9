// Workshop orders, as far as billing them from the sale screen needs: the
// order's billing state, the protected "billed" status of each company, and
// the link of a billed order to its sale. Every function runs on the
// caller's connection, under its lock and inside its transaction; each
// writes one row at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::workshop {

// Succeeds for a live order not yet billed; otherwise "La orden de trabajo no
// existe o fue eliminada." or "Esta orden de trabajo ya fue facturada.".
Result<void> ensure_work_order_billable(db::Conn& c, std::string_view work_order_local_id);

// The local id of the company's live protected status, found by its flag
// whatever it is called now; created as "Facturado" at the next position
// when missing.
Result<std::string> ensure_billed_status(db::Conn& c, std::int64_t empresa_id, std::string_view now);

// Puts the order in the billed status and links it to the sale. Errors:
// "Error vinculando orden de trabajo: …" with the database's text.
Result<void> mark_work_order_billed(db::Conn& c, std::string_view work_order_local_id,
                                    std::string_view status_local_id, std::string_view sale_local_id,
                                    std::string_view now);

}  // namespace mq::workshop
