/*
 * Makes the workshop's vehicle and work order operations callable by name. One function fills the
 * command table twice, first with the commands and their argument names, then with the entries
 * that terminals on the local network call, both leading to the same operations. Commands that act
 * on an existing order or image also state which argument identifies the record and which
 * permission check runs first. A separate startup step gives the receipt printing code the work
 * order view check.
 */
#include "commands/printing/printer/printer.hpp"
#include "commands/selling/workshop/operations.hpp"
#include "commands/selling/workshop/workshop.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::workshop {

namespace {

// The module and the right a command asks before its order is looked at.
Result<void> workshop_entry(const RequestCtx& ctx, db::Conn& c, std::string_view permission) {
  // Only success or failure matters here: a failure goes back to the caller, and nothing else
  // enter_workshop may yield is kept.
  TRY(enter_workshop(ctx, c, permission));
  return success();
}
// The functions given to first take just the context and the connection, so each right needs a
// small function of its own that fixes the permission name.
Result<void> work_order_edit_first(const RequestCtx& ctx, db::Conn& c) { return workshop_entry(ctx, c, "work_orders_edit"); }
Result<void> work_order_view_first(const RequestCtx& ctx, db::Conn& c) { return workshop_entry(ctx, c, "work_orders_view"); }
Result<void> work_order_delete_first(const RequestCtx& ctx, db::Conn& c) {
  return workshop_entry(ctx, c, "work_orders_delete");
}

}  // namespace

void register_workshop(command::CommandTable& t) {
  // The kind's name is what the names calls below refer to, so the spelling must match in both
  // places. Each kind pairs a local table with the function that checks a record of it.
  t.add_kind({"work_order", "work_orders_local", require_work_order_in_view});
  // The last value ties an image to the work_order kind, which is registered just above.
  t.add_kind({"work_order_image", "work_order_images_local", require_work_order_image_in_view, "work_order"});
  t.add(CMD("save_vehicle",              Sync, save_vehicle,              "request"));
  t.add(CMD("find_vehicle_by_plate",     Read, find_vehicle_by_plate,     "plate"));
  t.add(CMD("fetch_vehicles",            Read, fetch_vehicles,            "search", "page", "perPage"));
  t.add(CMD("delete_vehicle",            Sync, delete_vehicle,            "localId"));
  t.add(CMD("fetch_work_order_statuses", Sync, fetch_work_order_statuses));
  t.add(CMD("save_work_order_status",    Sync, save_work_order_status,    "request"));
  t.add(CMD("delete_work_order_status",  Sync, delete_work_order_status,  "localId"));
  // Only the order is declared as a record here; statusLocalId is passed on to the operation as a
  // plain argument.
  t.add(CMD("change_work_order_status",  Sync, change_work_order_status,  "localId", "statusLocalId")
                                                .names("localId", "work_order").first(work_order_edit_first));
  // Creating has no existing order to identify, so this entry carries neither names nor first.
  t.add(CMD("create_work_order",         Sync, create_work_order,         "request"));
  // The order's id sits inside the request object, hence the dotted path instead of a top-level
  // argument.
  t.add(CMD("update_work_order",         Sync, update_work_order,         "request").names("request.local_id", "work_order")
                                                .first(work_order_edit_first));
  t.add(CMD("delete_work_order",         Sync, delete_work_order,         "localId")
                                                .names("localId", "work_order").first(work_order_delete_first));
  // Both single-order reads ask for the view right, so a user without the edit right can still
  // open an order.
  t.add(CMD("get_work_order",            Read, get_work_order,            "localId")
                                                .names("localId", "work_order").first(work_order_view_first));
  t.add(CMD("get_work_order_for_sale",   Read, get_work_order_for_sale,   "localId")
                                                .names("localId", "work_order").first(work_order_view_first));
  t.add(CMD("fetch_work_orders",         Read, fetch_work_orders,         "filters"));
  t.add(CMD("add_work_order_image",      Sync, add_work_order_image,      "workOrderLocalId", "imageData", "caption")
                                                .names("workOrderLocalId", "work_order").first(work_order_edit_first));
  // The id here is the image's, not the order's, so it is declared under the image kind. Removing
  // an image asks for the edit right, not the right to delete orders.
  t.add(CMD("delete_work_order_image",   Sync, delete_work_order_image,   "localId")
                                                .names("localId", "work_order_image").first(work_order_edit_first));
  t.add(CMD("add_work_order_advance",    Sync, add_work_order_advance,    "workOrderLocalId", "paymentMethodId",
            "amount", "notes").names("workOrderLocalId", "work_order").first(work_order_edit_first));

  // A terminal's call runs the same operation under the terminal user's
  // context, its arguments read whole before the operation's gate.
  using command::lan_record_step;
  // The operation and its argument names are template arguments, so each entry is a distinct plain
  // function with no stored state. The list mirrors the commands above: a command that is added or
  // renamed, or whose arguments change, needs the same change here.
  t.add_lan({"save_vehicle",              &lan_record_step<&save_vehicle, "request">});
  t.add_lan({"find_vehicle_by_plate",     &lan_record_step<&find_vehicle_by_plate, "plate">});
  t.add_lan({"fetch_vehicles",            &lan_record_step<&fetch_vehicles, "search", "page", "perPage">});
  t.add_lan({"delete_vehicle",            &lan_record_step<&delete_vehicle, "localId">});
  t.add_lan({"fetch_work_order_statuses", &lan_record_step<&fetch_work_order_statuses>});
  t.add_lan({"save_work_order_status",    &lan_record_step<&save_work_order_status, "request">});
  t.add_lan({"delete_work_order_status",  &lan_record_step<&delete_work_order_status, "localId">});
  t.add_lan({"change_work_order_status",  &lan_record_step<&change_work_order_status, "localId", "statusLocalId">});
  t.add_lan({"create_work_order",         &lan_record_step<&create_work_order, "request">});
  t.add_lan({"update_work_order",         &lan_record_step<&update_work_order, "request">});
  t.add_lan({"delete_work_order",         &lan_record_step<&delete_work_order, "localId">});
  t.add_lan({"get_work_order",            &lan_record_step<&get_work_order, "localId">});
  t.add_lan({"get_work_order_for_sale",   &lan_record_step<&get_work_order_for_sale, "localId">});
  t.add_lan({"fetch_work_orders",         &lan_record_step<&fetch_work_orders, "filters">});
  t.add_lan({"add_work_order_image",      &lan_record_step<&add_work_order_image, "workOrderLocalId", "imageData",
                                                           "caption">});
  t.add_lan({"delete_work_order_image",   &lan_record_step<&delete_work_order_image, "localId">});
  t.add_lan({"add_work_order_advance",    &lan_record_step<&add_work_order_advance, "workOrderLocalId",
                                                           "paymentMethodId", "amount", "notes">});
}

// Registering only stores the step; the assignment happens when the startup sequence reaches its
// StatesShared point and passes in the App.
void register_workshop_startup(startup::StartupSteps& steps) {
  steps.add({"work_order_receipt_views", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               // This is the same function the work_order kind uses, so printing a receipt and
               // running a command decide by one rule whether an order is in view.
               printer::receipt_record_views(app).work_order = require_work_order_in_view;
               return success();
             }});
}

}  // namespace mq::workshop
