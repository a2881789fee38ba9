// The workshop as other units see it: the module gate, the plate rule, the
// vehicle loader, and what billing an order from the sale screen needs (the
// order's billing state, the protected "billed" status of each company, the
// link of a billed order to its sale). Every function runs on the caller's
// connection, under its lock and inside its transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/selling/workshop/records.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }
namespace mq { class RequestCtx; }
namespace mq::command { class CommandTable; }
namespace mq::startup { class StartupSteps; }

namespace mq::workshop {

void register_workshop(command::CommandTable& t);
// Hands the access decision to the receipts that print work orders.
void register_workshop_startup(startup::StartupSteps& steps);

// Whether the acting user may see this work order: every command that reads
// or prints one by id asks this first. "No tienes permiso para esta acción."
// without `work_orders_view`.
Result<void> require_work_order_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
// An image is seen as its work order is, found by the image's id.
Result<void> require_work_order_image_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view image_local_id);

// Succeeds when the signed-in company's types name the workshop
// ("talleres", any ASCII case); else "El módulo de taller no está
// disponible para esta empresa.". Always the desktop's own session row.
Result<void> require_workshop_module(db::Conn& c);

// Keeps the letters and digits of any script (python3's str.isalnum) and
// upper-cases them with the full mapping (ß becomes SS).
std::string normalize_plate(std::string_view plate);

// The live vehicle with its client's name and open orders; none also when the
// row does not fit. Errors: "Error leyendo el vehículo: …".
Result<std::optional<Vehicle>> load_vehicle(db::Conn& c, std::string_view local_id);

// The most recently updated deleted vehicle of the company with the plate;
// an error on a database failure.
Result<std::optional<std::string>> find_deleted_vehicle_by_plate(db::Conn& c, std::int64_t empresa_id,
                                                                 std::string_view plate);

// The stored header of the live order (any company), strict column by
// column: "Orden de trabajo no encontrada." without a live row, the read's
// error when a column does not fit or the statement fails.
Result<WorkOrderHeader> read_work_order_header(db::Conn& c, std::string_view local_id);

// Gives a company without live statuses the seven defaults, all or none.
Result<void> seed_work_order_statuses(db::Conn& c, std::int64_t empresa_id);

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

// A cancelled sale gives back the order it billed: unlinked and, while it is
// still in the billed status, in the status and with the end date it had
// before billing. Errors: "Error liberando orden de trabajo: …" with the
// database's text.
Result<void> release_work_order_of_sale(db::Conn& c, std::string_view work_order_local_id,
                                        std::string_view sale_local_id, std::string_view now);

}  // namespace mq::workshop
