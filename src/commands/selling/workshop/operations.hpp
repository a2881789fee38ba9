// The workshop unit's commands. Each holds the connection for its whole
// body and runs, in this order, the module gate, its permission and the
// request's company; a malformed argument is refused before any of them.
//
// A plate has one live vehicle: saving a deleted vehicle's plate revives it. An
// order's lines take their stock when saved, move it by the difference when
// changed and give it back when removed, each command in one transaction that
// answers the order read back. Terminals get every workshop command, their
// arguments decoded whole before the gate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/selling/workshop/records.hpp"
#include "commands/selling/workshop/workshop.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq {
namespace db {
class Database;
}

namespace workshop {

// The module gate, then the permission, then the company: the company's id
// or the first refusal.
Result<std::int64_t> enter_workshop(const RequestCtx& ctx, db::Conn& c, std::string_view permission);

// ---- vehicles
Result<Vehicle> save_vehicle(const RequestCtx& ctx, db::Database& db, SaveVehicleRequest request);
Result<std::optional<Vehicle>> find_vehicle_by_plate(const RequestCtx& ctx, db::Database& db, std::string plate);
Result<VehiclePage> fetch_vehicles(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                   std::int64_t page, std::int64_t per_page);
Result<void> delete_vehicle(const RequestCtx& ctx, db::Database& db, std::string local_id);

// ---- statuses
Result<std::vector<WorkOrderStatus>> fetch_work_order_statuses(const RequestCtx& ctx, db::Database& db);
// Clearing the other defaults and the write are one transaction.
Result<WorkOrderStatus> save_work_order_status(const RequestCtx& ctx, db::Database& db,
                                               SaveWorkOrderStatusRequest request);
Result<void> delete_work_order_status(const RequestCtx& ctx, db::Database& db, std::string local_id);

// ---- work orders
// Any live status of the company on any live order of it, billed or not;
// null also when no such order exists.
Result<void> change_work_order_status(const RequestCtx& ctx, db::Database& db, std::string local_id,
                                      std::string status_local_id);

// The company's highest number, deleted orders included, plus one.
Result<std::int64_t> next_work_order_number(db::Conn& c, std::int64_t empresa_id);
// The whole order, read on the caller's connection; "Orden de trabajo no
// encontrada." for a missing, deleted or unreadable header.
Result<WorkOrder> load_work_order(db::Conn& c, std::string_view local_id);
// Each is one transaction, the answer's read-back included.
// A line takes no more than the open orders leave (`holds`), as a counter
// sale of that stock would.
Result<WorkOrder> create_work_order(const RequestCtx& ctx, db::Database& db, inventory::OpenOrderHolds& holds,
                                    SaveWorkOrderRequest request);
Result<WorkOrder> update_work_order(const RequestCtx& ctx, db::Database& db, inventory::OpenOrderHolds& holds,
                                    SaveWorkOrderRequest request);
Result<void> delete_work_order(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<WorkOrder> get_work_order(const RequestCtx& ctx, db::Database& db, std::string local_id);
// Refuses an order a sale has billed: "Esta orden ya fue facturada.".
Result<WorkOrder> get_work_order_for_sale(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<WorkOrderPage> fetch_work_orders(const RequestCtx& ctx, db::Database& db, WorkOrderFilters filters);

// ---- photos and deposits

// The form a photo must have before it is decoded: "data:image/" + a subtype
// of letters, digits, '.', '+' and '-' + ";base64," + base64 characters, '='
// only as the final padding.
bool is_image_data_url_form(std::string_view text);
Result<WorkOrderImage> add_work_order_image(const RequestCtx& ctx, db::Database& db, std::string work_order_local_id,
                                            std::string image_data, std::optional<std::string> caption);
Result<void> delete_work_order_image(const RequestCtx& ctx, db::Database& db, std::string local_id);
Result<WorkOrderAdvanceReceipt> add_work_order_advance(const RequestCtx& ctx, db::Database& db,
                                                       std::string work_order_local_id,
                                                       std::int64_t payment_method_id, money::Money amount,
                                                       std::optional<std::string> notes);

}  // namespace workshop
}  // namespace mq
