/*
 * Adds the two kitchen-ticket commands to the command table, each paired with a LAN handler so
 * that a terminal can call it too. Its start-up steps, both at StatesShared, create the event
 * state those handlers look up and point the receipt views' open_order check at the restaurant
 * module's own.
 */
#include "commands/printing/printer/printer.hpp"
#include "commands/restaurant/order_comandas/operations.hpp"
#include "commands/restaurant/restaurant/restaurant.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::order_comandas {

void register_order_comandas(command::CommandTable& t) {
  t.add(CMD("print_order_commands", Sync, print_order_commands, "saleLocalId", "detailLocalIds", "titulo",
            "esReimpresion").names("saleLocalId", "open_order"));
  t.add(CMD("print_comanda_lines",  Read, print_comanda_lines,  "saleLocalId", "lines", "titulo")
                                       .names("saleLocalId", "open_order"));

  t.add_lan({"print_order_commands", &lan_print_order_commands});
  t.add_lan({"print_comanda_lines",  &lan_print_comanda_lines});
}

void register_order_comandas_startup(startup::StartupSteps& steps) {
  steps.add({"comanda_delivery_events", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               // The LAN handlers and the job follower both look this state up; without it
               // comandas are still queued, but no page is told.
               app.keep_state<ComandaDeliveryEvents>();
               return success();
             }});
  steps.add({"order_receipt_views", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               printer::receipt_record_views(app).open_order = restaurant::require_order_in_view;
               return success();
             }});
}

}  // namespace mq::order_comandas
