// The fault sweep's rows of printer: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/printing/printer/printer_sweep_fixture.hpp"

// Each row gives a command name, its arguments and, where the command needs stored data, a set-up
// to run before it. The set-ups capture the sweep itself, which is how they reach exec() and the
// shared PrinterSweep functions. Rows without one must succeed on the plain fixture. A new row has
// to succeed when nothing fails, otherwise the sweep can't tell an injected fault from a bad
// argument. Argument names are part of the command's interface and keep its spelling, snake case
// or camel case.
MQ_FAULT_SWEEP_ROWS(printer) {
  return {
    {"save_printer_settings",
     {{"settings", {{"printer_name", "POS"}, {"paper_width_mm", 58}, {"content_width_mm", 48},
                    {"margin_top_mm", 1.5}, {"margin_right_mm", 0}, {"margin_bottom_mm", 0},
                    {"margin_left_mm", 0}, {"scale_percent", 100}, {"document_format", "a4"},
                    {"a4_printer_name", "Laser"}, {"auto_print_sales", true},
                    {"auto_print_cash_movements", false}, {"auto_print_expenses", true},
                    {"comanda_copies", 1}, {"precuenta_copies", 1}, {"ticket_copies", 2}}}}},
    {"save_printer_mapping",
     {{"mapping", {{"logical_printer_id", 7}, {"os_printer_name", "Cocina"}, {"paper_width_mm", 80},
                   {"content_width_mm", 72}, {"margin_top_mm", 0}, {"margin_right_mm", 0},
                   {"margin_bottom_mm", 0}, {"margin_left_mm", 0}, {"scale_percent", 100},
                   {"tipo_impresora", "precuenta"}}}}},
    {"delete_printer_mapping", {{"id", 9}},
     [this] {
       // The id is written out so that it equals the 9 in the arguments; an id chosen by the
       // database could differ, and the delete would then have no such row to remove.
       exec("INSERT INTO printer_mappings_local (id, logical_printer_id, os_printer_name, updated_at) "
            "VALUES (9, 7, 'Cocina', 'x')");
     }},
    {"save_printer_roles", {{"precuentaLogicalPrinterId", 3}, {"ticketLogicalPrinterId", 5}}},
    {"set_auto_print_exclusions", {{"exclusions", Json::array({true, false, true})}}},
    {"set_cash_drawer_settings", {{"enabled", true}, {"pin", 3}}},
    {"set_lan_print_direct_preference", {{"enabled", true}}},
    {"set_print_charset", {{"charset", "WPC1252"}, {"page", 16}}},
    // The first read stores the default settings row.
    {"get_printer_settings", Json::object()},
    {"clear_unassigned_comanda_printer", Json::object(),
     [this] {
       // The order matters: caja() replaces the whole settings row, so it would wipe the
       // unassigned printer if it ran second. The UPDATE needs no WHERE, as the settings are the
       // one row with id 1. Setting a printer first gives the command something to clear.
       PrinterSweep::caja(*this);
       exec("UPDATE printer_settings SET unassigned_comanda_os_printer = 'Caja'");
     }},
    {"acknowledge_comanda_delivery", {{"id", "dl-1"}}, [this] { PrinterSweep::pending_delivery(*this); }},
  };
}

// The commands of printer that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(printer) {
  // The set-up follows what the command reads. Commands on a stored document use records(), which
  // runs caja() first and then adds "exp-1", "m-1", "p-1" and "wo-1"; those that need only
  // printers or routing use caja(); the pending list uses pending_delivery(). Geometry and preview
  // work from the form in their arguments, so they need none. Mind the argument shapes: expenses
  // and cash movements take local_id inside request, purchases take localId inside request, and
  // work orders take localId at the top level. Logical printer 4 and warehouse 2 must stay as
  // caja() stores them.
  return {
    // printer
    {"build_expense_ticket_html", {{"request", {{"local_id", "exp-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"build_expense_a4_html", {{"request", {{"local_id", "exp-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"print_expense_ticket", {{"request", {{"local_id", "exp-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"build_cash_movement_ticket_html", {{"request", {{"local_id", "m-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"build_cash_movement_a4_html", {{"request", {{"local_id", "m-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"print_cash_movement_ticket", {{"request", {{"local_id", "m-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"build_purchase_ticket_html", {{"request", {{"localId", "p-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"build_purchase_a4_html", {{"request", {{"localId", "p-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"print_purchase_ticket", {{"request", {{"localId", "p-1"}}}}, [this] { PrinterSweep::records(*this); }},
    {"build_work_order_ticket_html", {{"localId", "wo-1"}}, [this] { PrinterSweep::records(*this); }},
    {"print_work_order_ticket", {{"localId", "wo-1"}}, [this] { PrinterSweep::records(*this); }},
    {"build_cash_register_report_html", {{"request", PrinterSweep::cash_close()}},
     [this] { PrinterSweep::caja(*this); }},
    {"print_cash_register_report", {{"request", PrinterSweep::cash_close()}}, [this] { PrinterSweep::caja(*this); }},
    {"print_payment_receipt", {{"request", PrinterSweep::payment_receipt()}}, [this] { PrinterSweep::caja(*this); }},
    {"print_ticket_direct", {{"request", PrinterSweep::direct_ticket()}}, [this] { PrinterSweep::caja(*this); }},
    {"describe_print_geometry", {{"settings", PrinterSweep::settings_form()}}},
    {"preview_ticket_lines", {{"settings", PrinterSweep::settings_form()}}},
    {"print_test_ticket", {{"printerName", "Caja"}, {"settings", PrinterSweep::settings_form()}},
     [this] { PrinterSweep::caja(*this); }},
    {"list_system_printers", Json::object(), [this] { PrinterSweep::caja(*this); }},
    {"get_printer_hardware_config", {{"printerName", "Caja"}}, [this] { PrinterSweep::caja(*this); }},
    {"open_cash_drawer", {{"printerName", "Caja"}, {"pin", 2}}, [this] { PrinterSweep::caja(*this); }},
    {"print_escpos_bytes", {{"printerName", "Caja"}, {"bytesBase64", "G0A="}, {"openDrawer", false}},
     [this] { PrinterSweep::caja(*this); }},
    {"print_charset_dump", {{"printerName", "Caja"}, {"paperWidthMm", 80}}, [this] { PrinterSweep::caja(*this); }},
    {"print_charset_scan", {{"printerName", "Caja"}, {"paperWidthMm", 58}}, [this] { PrinterSweep::caja(*this); }},
    {"resolve_receipt_printer", Json::object(), [this] { PrinterSweep::caja(*this); }},
    {"resolve_role_printer", {{"role", "ticket"}}, [this] { PrinterSweep::caja(*this); }},
    {"role_direct_print", {{"role", "precuenta"}}, [this] { PrinterSweep::caja(*this); }},
    {"is_comanda_direct_print", {{"logicalPrinterId", 4}, {"warehouseId", 2}}, [this] { PrinterSweep::caja(*this); }},
    {"list_comanda_printer_choices", {{"warehouseId", 2}}, [this] { PrinterSweep::caja(*this); }},
    {"list_pedidosya_comanda_printers", {{"saleLocalId", "py-1"}}, [this] { PrinterSweep::caja(*this); }},
    {"print_comanda", {{"comanda", PrinterSweep::comanda()}}, [this] { PrinterSweep::caja(*this); }},
    {"print_comanda_for_logical", {{"comanda", PrinterSweep::comanda()}, {"logicalPrinterId", 4}, {"warehouseId", 2}},
     [this] { PrinterSweep::caja(*this); }},
    {"print_comanda_to_choice",
     {{"comanda", PrinterSweep::comanda()}, {"warehouseId", 2}, {"choice", {{"logical_printer_id", 4}}},
      {"remember", false}},
     [this] { PrinterSweep::caja(*this); }},
    {"print_pedidosya_unrouted",
     {{"saleLocalId", "py-1"}, {"logicalPrinterId", 4}, {"comanda", PrinterSweep::comanda()}},
     [this] { PrinterSweep::caja(*this); }},
    {"list_pending_comanda_deliveries", Json::object(), [this] { PrinterSweep::pending_delivery(*this); }},
    {"save_and_open_payment_receipt_a4", {{"request", PrinterSweep::payment_receipt()}}},
  };
}
