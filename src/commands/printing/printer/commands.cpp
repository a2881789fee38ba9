/*
 * Fills the command table for the printer unit and adds its two start-up steps. A CMD row ties a
 * command name to the function that serves it, and the strings after the function name the page's
 * arguments. For the functions declared in operations.hpp these follow the parameter order; the
 * context, database, printer port and record views are not among them. Some rows carry a further
 * rule, such as the kind of record their id refers to. Eight HTML and A4 builders are registered a
 * second time for the LAN. The start-up steps load the stored character set and create the printer
 * port.
 */
#include "commands/printing/a4/a4.hpp"
#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/page_receipts.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::printer {
namespace {

// A stored record's receipt: its request names the record as `local_id`, or
// as `localId` where a page sends that spelling.
command::CommandRow named_receipt_row(command::CommandRow row, std::string_view kind) {
  // Both spellings are attached to the same row with the same kind, so a request is matched to its
  // record whichever one the page sends. The row is moved through the chain, so the caller's
  // argument is used up and only the result may be added to the table.
  command::CommandRow named = std::move(row).names("request.local_id", kind).names("request.localId", kind);
  return named;
}

}  // namespace

// Finds the views in the app's states, or creates them there on the first call, so whichever unit
// asks first does not matter. The reference points into the app's own states: callers share one
// object and must not keep it beyond the app.
ReceiptRecordViews& receipt_record_views(App& app) {
  if (auto* views = app.states.find<ReceiptRecordViews>()) return *views;
  return app.keep_state<ReceiptRecordViews>();
}

// Keys are plain strings, so a change to a parameter list in operations.hpp has to be repeated
// here by hand, in the same order. Two neighbouring parameters of the same type are the risky
// case, since swapped keys would still compile.
void register_printer(command::CommandTable& t) {
  t.add(CMD("get_printer_settings",            Sync, get_printer_settings));
  t.add(CMD("save_printer_settings",           Sync, save_printer_settings,           "settings"));
  t.add(CMD("resolve_receipt_printer",         Read, resolve_receipt_printer));
  t.add(CMD("resolve_role_printer",            Read, resolve_role_printer,            "role"));
  t.add(CMD("get_printer_mappings",            Read, get_printer_mappings));
  t.add(CMD("save_printer_mapping",            Sync, save_printer_mapping,            "mapping"));
  t.add(CMD("delete_printer_mapping",          Sync, delete_printer_mapping,          "id"));
  t.add(CMD("get_cash_drawer_settings",        Read, get_cash_drawer_settings));
  // The pin is the drawer connector's pin, stored as 2 or 5, and not a password typed by a user.
  t.add(CMD("set_cash_drawer_settings",        Sync, set_cash_drawer_settings,        "enabled", command::SecretKey{"pin"}));
  // Both arguments are optional: without a printer name the ticket role's printer is used, and
  // without a pin the stored one.
  t.add(CMD("open_cash_drawer",                Read, open_cash_drawer,                "printerName", command::SecretKey{"pin"}));
  t.add(CMD("print_escpos_bytes",              Read, print_escpos_bytes,              "printerName", "bytesBase64",
            "openDrawer"));
  t.add(CMD("get_auto_print_exclusions",       Read, get_auto_print_exclusions));
  t.add(CMD("set_auto_print_exclusions",       Sync, set_auto_print_exclusions,       "exclusions"));
  t.add(CMD("get_printer_roles",               Read, get_printer_roles));
  // Both keys feed optional integers of the same type: precuenta first, ticket second, as in
  // save_printer_roles.
  t.add(CMD("save_printer_roles",              Sync, save_printer_roles,              "precuentaLogicalPrinterId",
            "ticketLogicalPrinterId"));
  t.add(CMD("get_print_policy",                Read, get_print_policy));
  t.add(CMD("role_direct_print",               Read, role_direct_print,               "role"));
  t.add(CMD("set_lan_print_direct_preference", Sync, set_lan_print_direct_preference, "enabled"));
  t.add(CMD("get_print_charset",               Read, get_print_charset));
  t.add(CMD("set_print_charset",               Sync, set_print_charset,               "charset", "page"));
  // The dump and the scan take the printer port and no database, so the printer and paper width
  // come from the page and not from stored settings.
  t.add(CMD("print_charset_dump",              Read, print_charset_dump,              "printerName", "paperWidthMm"));
  t.add(CMD("print_charset_scan",              Read, print_charset_scan,              "printerName", "paperWidthMm"));
  // These three work on the settings the page sends, so a user can judge values that have not been
  // saved.
  t.add(CMD("describe_print_geometry",         Read, describe_print_geometry,         "settings"));
  t.add(CMD("preview_ticket_lines",            Read, preview_ticket_lines,            "settings"));
  t.add(CMD("print_test_ticket",               Read, print_test_ticket,               "printerName", "settings"));
  t.add(CMD("list_system_printers",            Read, list_system_printers));
  t.add(CMD("get_printer_hardware_config",     Read, get_printer_hardware_config,     "printerName"));

  // Receipts of stored records. A purchase's receipt asks its decision
  // (the right alone, whatever the id) after its request reads.
  t.add(named_receipt_row(CMD("print_expense_ticket",            Read, print_expense_ticket,            "request"), "expense"));
  t.add(named_receipt_row(CMD("build_expense_ticket_html",       Read, build_expense_ticket_html,       "request"), "expense"));
  t.add(named_receipt_row(CMD("build_expense_a4_html",           Read, build_expense_a4_html,           "request"), "expense"));
  t.add(named_receipt_row(CMD("print_cash_movement_ticket",      Read, print_cash_movement_ticket,      "request"), "cash_movement"));
  t.add(named_receipt_row(CMD("build_cash_movement_ticket_html", Read, build_cash_movement_ticket_html, "request"), "cash_movement"));
  t.add(named_receipt_row(CMD("build_cash_movement_a4_html",     Read, build_cash_movement_a4_html,     "request"), "cash_movement"));
  t.add(CMD("print_purchase_ticket",           Read, print_purchase_ticket,           "request"));
  t.add(CMD("build_purchase_ticket_html",      Read, build_purchase_ticket_html,      "request"));
  t.add(CMD("build_purchase_a4_html",          Read, build_purchase_a4_html,          "request"));
  // Here the id is an argument of its own and not a field of a request, so the row names "localId"
  // directly instead of going through named_receipt_row.
  t.add(CMD("print_work_order_ticket",         Read, print_work_order_ticket,         "localId", "printerName")
                                                .names("localId", "work_order"));
  t.add(CMD("build_work_order_ticket_html",    Read, build_work_order_ticket_html,    "localId")
                                                .names("localId", "work_order"));
  // Receipts the page composes.
  t.add(CMD("print_cash_register_report",      Read, print_cash_register_report,      "request"));
  t.add(CMD("build_cash_register_report_html", Read, build_cash_register_report_html, "request"));
  t.add(CMD("print_payment_receipt",           Read, print_payment_receipt,           "request"));
  // This is the one row registered as Async and the one marked as writing nothing.
  t.add(CMD("save_and_open_payment_receipt_a4", Async, save_and_open_payment_receipt_a4, "request").writing_nothing());
  t.add(CMD("print_ticket_direct",             Read, print_ticket_direct,             "request"));
  // Kitchen tickets.
  t.add(CMD("print_comanda",                   Read, print_comanda,                   "comanda"));
  // Only the comanda is required; the other five are optional. The area and warehouse ids are both
  // optional integers side by side, so their keys must stay in this order.
  t.add(CMD("print_comanda_for_logical",       Read, print_comanda_for_logical,       "comanda",
            "logicalPrinterId", "warehouseId", "osPrinterName", "forceDirect", "testPrint"));
  t.add(CMD("is_comanda_direct_print",         Read, is_comanda_direct_print,         "logicalPrinterId",
            "warehouseId", "osPrinterName"));
  t.add(CMD("print_comanda_to_choice",         Read, print_comanda_to_choice,         "comanda", "warehouseId",
            "choice", "remember"));
  t.add(CMD("clear_unassigned_comanda_printer", Sync, clear_unassigned_comanda_printer));
  t.add(CMD("get_unassigned_comanda_printer",  Read, get_unassigned_comanda_printer));
  t.add(CMD("list_comanda_printer_choices",    Read, list_comanda_printer_choices,    "warehouseId"));
  // The sale id is tied to an open order here and in print_pedidosya_unrouted, so listing the
  // printers and printing on one of them name the same kind of record.
  t.add(CMD("list_pedidosya_comanda_printers", Read, list_pedidosya_comanda_printers, "saleLocalId")
                                                  .names("saleLocalId", "open_order"));
  // Refusals made through the row use the same marker as the function's own refusals before
  // printing, so the page can tell that nothing reached a printer.
  t.add(CMD("print_pedidosya_unrouted",        Read, print_pedidosya_unrouted,        "saleLocalId",
            "logicalPrinterId", "comanda", "forceDirect")
                                                  .names("saleLocalId", "open_order").refusing_as(kPedidosyaNotSent));
  t.add(CMD("list_pending_comanda_deliveries", Read, list_pending_comanda_deliveries));
  t.add(CMD("acknowledge_comanda_delivery",    Sync, acknowledge_comanda_delivery,    "id"));

  // A terminal prints these receipts from the HTML built here.
  using command::lan_record_step;
  // Only builders that return a document are listed, since the print commands send to a printer
  // port on this machine. The names repeat those of the table above, and the template's key must
  // be the one of the matching CMD row: "localId" for the work order, "request" for the other
  // seven.
  t.add_lan({"build_expense_ticket_html",       &lan_record_step<&build_expense_ticket_html, "request">});
  t.add_lan({"build_expense_a4_html",           &lan_record_step<&build_expense_a4_html, "request">});
  t.add_lan({"build_cash_movement_ticket_html", &lan_record_step<&build_cash_movement_ticket_html, "request">});
  t.add_lan({"build_cash_movement_a4_html",     &lan_record_step<&build_cash_movement_a4_html, "request">});
  t.add_lan({"build_purchase_ticket_html",      &lan_record_step<&build_purchase_ticket_html, "request">});
  t.add_lan({"build_purchase_a4_html",          &lan_record_step<&build_purchase_a4_html, "request">});
  t.add_lan({"build_work_order_ticket_html",    &lan_record_step<&build_work_order_ticket_html, "localId">});
  t.add_lan({"build_cash_register_report_html", &lan_record_step<&build_cash_register_report_html, "request">});
}

void register_printer_startup(startup::StartupSteps& steps) {
  // The database stays locked until the load has finished. load_print_charset_state returns
  // nothing and never fails, so this step reports success even when the stored row is unreadable,
  // and the character set in force is then left as it was.
  steps.add({"print_charset", startup::StepPoint::ErrorLogStarted, [](App& app) -> Result<void> {
               auto guard = app.database->lock();
               load_print_charset_state(guard.conn());
               return success();
             }});
  // Creates the port in the app's states, where one instance is kept for the whole app.
  steps.add({"printer_port", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               app.keep_state<PrinterPort>();
               return success();
             }});
}

}  // namespace mq::printer
