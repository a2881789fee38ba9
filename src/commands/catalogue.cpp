/*
 * Fills the two registries the program starts from: the table of commands and the list of start-up
 * steps. One function calls each unit in a fixed sequence and passes it the table, the steps or
 * both, and the unit adds its own entries. No App or database is at hand here, so nothing that
 * needs one can happen during these calls; such work is left in a step as a function to be called
 * later with the App. Steps therefore join the list in the order of the calls below.
 */
#include "commands/catalogue.hpp"

#include "commands/accounts/expenses/expenses.hpp"
#include "commands/accounts/pending_accounts/pending_accounts.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "commands/accounts/receivables/receivables.hpp"
#include "commands/cash/advances/advances.hpp"
#include "commands/cash/cash_cycle/cash_cycle.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/combos/combos.hpp"
#include "commands/catalog/imports/imports.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/products/products.hpp"
#include "commands/catalog/promotions/promotions.hpp"
#include "commands/catalog/sale_catalogue/sale_catalogue.hpp"
#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/catalog/scale/scale.hpp"
#include "commands/company/account/account.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/company/company.hpp"
#include "commands/company/dev/dev.hpp"
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "commands/company/program_info/program_info.hpp"
#include "commands/company/users/users.hpp"
#include "commands/fiscal/client_lookup/client_lookup.hpp"
#include "commands/fiscal/credit_note/credit_note.hpp"
#include "commands/fiscal/fe_sequences/fe_sequences.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice_queue/invoice_queue.hpp"
#include "commands/fiscal/retentions/retentions.hpp"
#include "commands/fiscal/ruc_adicional/ruc_adicional.hpp"
#include "commands/fiscal/sale_documents/sale_documents.hpp"
#include "commands/printing/a4/a4.hpp"
#include "commands/printing/print_log/print_log.hpp"
#include "commands/printing/printer/printer.hpp"
#include "commands/reports/reports/reports.hpp"
#include "commands/restaurant/order_comandas/order_comandas.hpp"
#include "commands/restaurant/print_station/print_station.hpp"
#include "commands/restaurant/remote_prebill/remote_prebill.hpp"
#include "commands/restaurant/restaurant/restaurant.hpp"
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/held_orders/held_orders.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/selling/payphone/payphone.hpp"
#include "commands/selling/quotation_return_screens/quotation_return_screens.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "commands/selling/raffles/raffles.hpp"
#include "commands/selling/returns/returns.hpp"
#include "commands/selling/sales/sales.hpp"
#include "commands/selling/workshop/workshop.hpp"
#include "commands/support/announcements/announcements.hpp"
#include "commands/support/backup/backup.hpp"
#include "commands/support/cloud_backup/cloud_backup.hpp"
#include "commands/support/diagnostics/diagnostics.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "commands/support/support/support.hpp"
#include "commands/support/update_checks/update_checks.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/sync/pull_orders/pull_orders.hpp"
#include "commands/sync/outbox_push/outbox_push.hpp"
#include "commands/sync/pull_run/pull_run.hpp"
#include "commands/sync/sync/sync.hpp"
#include "commands/sync/push_admin/push_admin.hpp"
#include "commands/sync/sync_coordinator/sync_coordinator.hpp"
#include "core/command/table.hpp"
#include "startup/startup_steps.hpp"

namespace mq {

// Units are not discovered on their own: a new one needs its include above and its call here.
// Leaving out the call still compiles, and the unit's commands are then not added by this
// function. No call's outcome is looked at, so a unit cannot report a problem from here.
void register_all(command::CommandTable& t, startup::StartupSteps& steps) {
  // The calls without a prefix find their functions in mq itself, the namespace this body sits in;
  // the others name the unit's own namespace. A unit moved into a namespace needs its prefix added
  // here.
  register_program_info(t);
  register_users(t);
  auth::register_auth(t);
  register_update_checks(t);
  register_rollback(t);
  products::register_products(t);
  inventory::register_inventory(t);
  imports::register_imports(t);
  register_company(t);
  register_account(t);
  // Adds the step that makes the App keep PinRecoveryState. The step names its own point of the
  // start-up, StatesShared, so this position in the list is not all that decides when it runs.
  register_account_startup(steps);
  diagnostics::register_diagnostics(t);
  fe_sequences::register_fe_sequences(t);
  invoice::register_invoice(t);
  invoice_queue::register_invoice_queue(t);
  credit_note::register_credit_note(t);
  ruc_adicional::register_ruc_adicional(t);
  fiscal_routing::register_fiscal_routing(t);
  cash_register::register_cash_register(t);
  cash_cycle::register_cash_cycle(t);
  payment_methods::register_payment_methods(t);
  // Takes the steps and not the table, unlike the call above: it has no connection to work on yet,
  // so its effect has to wait for the start-up.
  payment_methods::register_payment_methods_sql_functions(steps);
  clients::register_clients(t);
  bootstrap::register_bootstrap(t);
  retentions::register_retentions(t);
  client_lookup::register_client_lookup(t);
  sales::register_sales(t);
  sales::register_sales_startup(steps);
  sale_catalogue::register_sale_catalogue(t);
  // This unit is given only the steps. It has no call with the table, so looking for its commands
  // in this list finds none.
  sale_line_cost::register_sale_line_cost_sql_functions(steps);
  push_admin::register_push_admin(t);
  pull_run::register_pull_run(t);
  pull_orders::register_pull_orders(t);
  outbox_push::register_outbox_push(t);
  returns::register_returns(t);
  printer::register_printer(t);
  printer::register_printer_startup(steps);
  scale::register_scale(t);
  // The scale's commands work on a ScaleStation, which owns the reader thread and joins it when
  // destroyed, so the unit needs a part in the start-up as well as its commands.
  scale::register_scale_startup(steps);
  // The one unit that receives both registries in a single call; the others that need both have a
  // second function for the steps.
  lan::register_lan(t, steps);
  print_log::register_print_log(t);
  held_orders::register_held_orders(t);
  quotations::register_quotations(t);
  quotation_return_screens::register_quotation_return_screens(t);
  a4::register_a4(t);
  a4::register_a4_startup(steps);
  register_backup(t);
  register_backup_startup(steps);
  // Kept apart from the unit's commands, which were added much earlier. Its step therefore enters
  // the list after those of the sales, printer, scale, a4 and backup units; moving the call up
  // beside the commands would change that order.
  diagnostics::register_diagnostics_startup(steps);
  register_dev(t);
  cloud_backup::register_cloud_backup(t);
  cloud_backup::register_cloud_backup_startup(steps);
  sale_documents::register_sale_documents(t);
  combos::register_combos(t);
  promotions::register_promotions(t);
  raffles::register_raffles(t);
  workshop::register_workshop(t);
  workshop::register_workshop_startup(steps);
  purchases::register_purchases(t);
  purchases::register_purchases_startup(steps);
  // Covers the restaurant unit alone: print_station, remote_prebill and order_comandas have calls
  // of their own further down.
  restaurant::register_restaurant(t);
  expenses::register_expenses(t);
  expenses::register_expenses_startup(steps);
  receivables::register_receivables(t);
  advances::register_advances(t);
  payment_corrections::register_payment_corrections(t);
  payment_corrections::register_payment_corrections_startup(steps);
  reports::register_reports(t);
  pending_accounts::register_pending_accounts(t);
  payphone::register_payphone(t);
  sync_coordinator::register_sync_coordinator(t);
  // The sync folder is registered in pieces: push_admin, pull_run, pull_orders and outbox_push
  // come earlier, the coordinator just above. Dropping this call would leave those in place.
  sync::register_sync(t);
  print_station::register_print_station_unit(t);
  remote_prebill::register_remote_prebill(t);
  support::register_support(t);
  support::register_support_startup(steps);
  announcements::register_announcements(t);
  order_comandas::register_order_comandas(t);
  // The last step to enter the list, after the support unit's.
  order_comandas::register_order_comandas_startup(steps);
}

}  // namespace mq
