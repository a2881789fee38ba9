// The fault sweep's rows of printer: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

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
                   {"margin_bottom_mm", 0}, {"margin_left_mm", 0}, {"scale_percent", 100}}}}},
    {"delete_printer_mapping", {{"id", 9}},
     [this] {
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
       printer_caja();
       exec("UPDATE printer_settings SET unassigned_comanda_os_printer = 'Caja'");
     }},
    {"acknowledge_comanda_delivery", {{"id", "dl-1"}}, [this] { printer_pending_delivery(); }},
  };
}
