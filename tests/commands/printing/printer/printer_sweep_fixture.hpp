// The fault sweep's set-ups of the printer rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <memory>

#include "commands/printing/printer/receipt_test_support.hpp"
#include "commands/selling/workshop/workshop_sweep_fixture.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

// This type is only declared, never defined here: it serves as the key that picks the
// specialization below, and no object of it is needed.
struct PrinterUnit;
template <>
struct SweepSetups<PrinterUnit> {
  // A printer "Caja" of 80 mm as the receipt printer, and "Cocina1" for
  // area 4 (Cocina) of warehouse 2, printing directly; both keep their jobs.
  // A delivery platform's order "py-1" waits in warehouse 2. The company's
  // zone is no default one, so a failed read of it shows in the dates.
  static void caja(FaultSweep& s) {
    // The set-up and the recording printers share this record. The local pointer ends with the
    // function, so the printers must hold their own share for as long as jobs can arrive. The
    // installed names have to match the names stored in the rows below, or a command would look
    // for a printer that isn't there.
    auto record = std::make_shared<printer_tests::RecordedJobs>();
    record->installed = {"Caja", "Cocina1"};
    s.app().states.find<printer::PrinterPort>()->for_test_use(
        std::make_unique<printer_tests::RecordingPrinters>(record));
    // The settings are a single row with id 1, which may exist already, hence the REPLACE. Logical
    // printer 4, its mapping, warehouse 2 and company 1 must agree with each other and with the
    // arguments in the sweep's rows. The last statement is an UPDATE, so it relies on the session
    // row being there: with no row 1 it would change nothing and report no error.
    s.exec("INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, updated_at) "
           "VALUES (1, 'Caja', 80, 72, 't');"
           "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES (4, 1, 'Cocina', 't');"
           "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
           "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 2, 'comandas', 1, 1, 't');"
           "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, origin, statut, date, "
           "created_at, updated_at) VALUES ('py-1', 1, 7, 2, 0, 'PedidosYa', 'pending', 't', 't', 't');"
           "UPDATE auth_session SET timezone = 'Europe/Madrid' WHERE id = 1");
  }

  // The printed records: expense "exp-1", purchase "p-1", cash movement
  // "m-1" of box "b1", work order "wo-1".
  static void records(FaultSweep& s) {
    // The printers and the session's zone come first, since the printing commands need them as
    // well as the records. The box is opened before the movement that names it as "b1".
    caja(s);
    s.store_expense({.local_id = "exp-1"});
    s.store_purchase({.local_id = "p-1"});
    s.open_box();
    s.exec("INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, amount, "
           "description, created_at, sync_status) VALUES ('m-1', 'b1', 1, 7, 'ingreso', 5, 'Cambio', "
           "'2025-03-01T09:00:00+00:00', 'pending')");
    WorkshopSweep::garage(s, true);
  }

  // A comanda left for the page to deliver, "dl-1".
  static void pending_delivery(FaultSweep& s) {
    // The stored outcome is the smallest complete one: every count is zero and both lists are
    // empty. Its id is the one that acknowledge_comanda_delivery is given.
    caja(s);
    s.exec("INSERT INTO pending_comanda_deliveries (id, empresa_id, result_json, created_at) VALUES ('dl-1', 1, "
           "'{\"unrouted\":[],\"printed\":0,\"skipped_no_printer\":0,\"missing_printer\":0,"
           "\"manual_comandas\":[]}', '2025-03-01T09:00:00+00:00')");
  }

  // The order names no printer; each command that takes it gets its target from its own arguments
  // or from the stored rows.
  static Json comanda() {
    return {{"tipo_orden", "mesa"}, {"fecha_hora", "2026-03-05T15:30:00Z"},
            {"productos", Json::array({{{"cantidad", 1}, {"nombre", "Sopa"}}})}};
  }

  // The form says 58 mm with 48 mm of content, while the row stored by caja() has 80 and 72, so
  // output that follows the form can be told from output that follows the database.
  static Json settings_form() {
    return {{"printer_name", "Caja"},     {"paper_width_mm", 58},           {"content_width_mm", 48},
            {"margin_top_mm", 0},         {"margin_right_mm", 0},           {"margin_bottom_mm", 0},
            {"margin_left_mm", 0},        {"scale_percent", 100},           {"auto_print_sales", false},
            {"auto_print_cash_movements", false}, {"auto_print_expenses", false}};
  }

  // A partial payment: 60 of 100 with nothing retained leaves 40 open, in keeping with is_paid
  // being false. The bank is null, as for a cash payment.
  static Json payment_receipt() {
    return {{"printer_name", "Caja"},       {"paper_width_mm", 80},
            {"ticket_title", "RECIBO DE COBRO"}, {"party_name", "Luis Pérez"},
            {"doc_label", "Factura"},       {"doc_ref", "001-001-45"},
            {"date", "2026-03-05T15:30:00Z"}, {"method_name", "Efectivo"},
            {"bank_name", nullptr},         {"amount_label", "Monto Cobrado"},
            {"amount", 60},                 {"change", 0},
            {"paid_total", 60},             {"total_label", "Total venta"},
            {"grand_total", 100},           {"retention_amount", 0},
            {"is_paid", false}};
  }

  // The amounts agree: 50 at opening plus 100 in cash sales, with nothing put in or taken out,
  // gives the expected 150, which is also the closing amount. The closing time, 23:30 UTC on 5
  // March, is 00:30 on the 6th in the zone that caja() stores, so the zone can change even the
  // day.
  static Json cash_close() {
    return {{"printer_name", "Caja"}, {"paper_width_mm", 80}, {"company_name", "Tienda"}, {"user_name", "Ana"},
            {"opened_at", "2026-03-05T13:00:00Z"}, {"closed_at", "2026-03-05T23:30:00Z"}, {"opening_amount", 50},
            {"total_sales", 100}, {"sales_count", 2}, {"cash_sales", 100}, {"transfer_sales", 0},
            {"card_sales", 0}, {"total_ingresos", 0}, {"total_retiros", 0}, {"expected_close", 150},
            {"credit_sales", 0}, {"prior_sales_cash_collections", 0}, {"closing_amount", 150},
            {"difference", nullptr}};
  }

  // Each show_ switch is on and the company and customer fields are filled, so the optional parts
  // are asked for; the logo stays off with no image. The sums agree: one line of 4, no tax,
  // discount or shipping, and one payment of 4.
  static Json direct_ticket() {
    return {{"printer_name", "Caja"}, {"paper_width_mm", 58}, {"company_name", "Tienda"}, {"ruc", "1712345678"},
            {"address", "Av. 1"}, {"phone", "0999"}, {"email", "a@b.ec"}, {"doc_type", "Factura"},
            {"doc_ref", "001-001-9"}, {"date", "2026-03-05T15:30:00Z"}, {"client_name", "Ana"},
            {"client_dni", "0912345678"}, {"customer_fill_in", false}, {"warehouse_name", "Matriz"},
            {"items", Json::array({{{"quantity", 2}, {"name", "Arroz"}, {"code", "A1"}, {"total", 4}}})},
            {"sub_total", 4}, {"tax_net", 0}, {"total_discount", 0}, {"shipping", 0}, {"grand_total", 4},
            {"payments", Json::array({{{"method_name", "Efectivo"}, {"amount", 4}}})}, {"seller_name", "Luis"},
            {"notes", "Sin sal"}, {"note_customer", "Gracias"}, {"footer_text", nullptr}, {"show_company_name", true},
            {"show_ruc", true}, {"show_customer", true}, {"show_discount", true}, {"show_address", true},
            {"show_phone", true}, {"show_email", true}, {"show_seller", true}, {"show_note", true},
            {"show_message", true}, {"logo_base64", ""}, {"mostrar_logo", false}, {"currency_symbol", "$"}};
  }
};
using PrinterSweep = SweepSetups<PrinterUnit>;

}  // namespace mq::testing
