// The expense receipt: ESC/POS on the receipt printer (with its copies and
// the drawer pulse on each), the 80 mm HTML ticket and the A4 document.
#include <fmt/format.h>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_frame.hpp"
#include "commands/printing/printer/receipt_html.hpp"
#include "commands/printing/printer/receipt_rows.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::printer {
namespace {

// Shared by the ESC/POS ticket, the 80 mm page and the A4 document.
constexpr std::string_view kExpenseTitle = "COMPROBANTE DE GASTO";

// One copy when a sale-ticket printer is mapped (that printer's own copies
// rule the sale tickets); otherwise the general ticket copies, at least 1.
Result<std::int64_t> expense_receipt_copies(db::Conn& c) {
  constexpr std::string_view context = "Error al leer asignaciones de impresora";
  const std::int64_t warehouse = TRY(station_warehouse_id(c));
  // A mapping without a warehouse, null or 0, serves every station, and a station whose warehouse
  // is 0 accepts every mapping. An exact warehouse match sorts first, then the highest id: for
  // station warehouse 3, a mapping with id 5 for warehouse 3 wins over one with id 9 for no
  // warehouse. A null type counts as "comandas" and is left out.
  auto sale_ticket = TRY(db::query_value<std::string>(
      c, context,
      "SELECT os_printer_name FROM printer_mappings_local WHERE COALESCE(tipo_impresora, 'comandas') = "
      "'tickets_venta' AND (COALESCE(warehouse_id, 0) = 0 OR warehouse_id = ?1 OR ?1 = 0) ORDER BY "
      "(COALESCE(warehouse_id, 0) = ?1) DESC, id DESC LIMIT 1",
      warehouse));
  if (sale_ticket && !receipt_blank(*sale_ticket)) return std::int64_t{1};
  // The second reason for a single copy: a printer mapped to the logical printer that the settings
  // name for tickets. Here a null type does qualify, since it counts as "comandas", and the
  // warehouse plays no part. When the settings name no logical printer, the comparison with null
  // matches no row.
  auto ticket_area = TRY(db::query_value<std::string>(
      c, context,
      "SELECT os_printer_name FROM printer_mappings_local WHERE logical_printer_id = (SELECT "
      "ticket_logical_printer_id FROM printer_settings WHERE id = 1) AND COALESCE(tipo_impresora, 'comandas') = "
      "'comandas' ORDER BY id DESC LIMIT 1"));
  if (ticket_area && !receipt_blank(*ticket_area)) return std::int64_t{1};
  const auto settings = TRY(load_printer_settings(c));
  // A stored 0 or negative number still prints one copy, and 3 prints three. The template argument
  // is spelled out because the literal 1 is an int and std::max needs both sides of one type.
  return std::max<std::int64_t>(settings.ticket_copies, 1);
}

// Keeps a failed read apart from an expense that does not exist, each with its own message. Both
// HTML builders use it; the ESC/POS ticket makes the same checks on its own row type.
Result<ExpensePrintRow> expense_print_row_or_refusal(db::Conn& c, const std::string& local_id) {
  auto row = expense_print_row(c, local_id);
  if (!row.ok()) return db::db_error("Error leyendo el gasto", row.error());
  if (!*row) return Error{"Gasto no encontrado"};
  return std::move(**row);
}

// An amount of 12.5 reads "TOTAL: $12.50" in all three forms of the receipt.
std::string expense_total_text(double amount) { return "TOTAL: " + receipt_money(amount); }

}  // namespace

Result<void> print_expense_ticket(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                  PrinterPort& port, PrintExpenseRequest request) {
  PrinterTarget target;
  std::int64_t copies = 1;
  std::vector<std::uint8_t> pulse;
  ExpenseTicketRow row;
  // The category starts as "N/A" because its row is printed in every case. Warehouse and user
  // start empty, and a blank one drops its row.
  std::string date, category = "N/A", warehouse, user;
  ReceiptCompany company;
  {
    auto guard = TRY(db.read());
    // The permission is asked before the expense is read or a printer is chosen, on the same
    // connection as the reads, so a refused caller learns neither whether the expense exists nor
    // how the station prints.
    TRY(ask_record_view(views.expense, ctx, guard.conn(), request.local_id));
    auto& c = guard.conn();
    target = TRY(choose_receipt_printer(c));
    // The copies are worked out inside the read block because they depend on the mappings and
    // settings tables; the sending happens after the block, when the connection is no longer held.
    copies = TRY(expense_receipt_copies(c));
    pulse = TRY(receipt_drawer_pulse(c));
    // This row has ids for category, warehouse and user, and optional texts for reference and
    // payment method. The HTML builders read a different row, in which the names are already
    // resolved.
    auto found = expense_ticket_print_row(c, request.local_id);
    if (!found.ok()) return db::db_error("Error leyendo el gasto", found.error());
    if (!*found) return Error{"Gasto no encontrado"};
    row = std::move(**found);
    date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(c)), row.date);
    // The names only label the receipt: one missing prints the fallback.
    if (row.category_id) {
      category = TRY(receipt_name_by_id(c, ReceiptNameTable::ExpenseCategories, *row.category_id)).value_or("N/A");
    }
    if (row.warehouse_id) {
      warehouse = TRY(receipt_name_by_id(c, ReceiptNameTable::Warehouses, *row.warehouse_id)).value_or("");
    }
    if (row.user_id) user = TRY(receipt_name_by_id(c, ReceiptNameTable::DesktopUsers, *row.user_id)).value_or("");
    company = TRY(read_receipt_company(c));
  }
  auto b = begin_receipt_document(target);
  escpos_company_header(b, company);
  b.separator();
  receipt_big_line(b, 1, kExpenseTitle);
  b.separator();
  receipt_pair(b, "Fecha:", date);
  // The null test guards the dereference, and a reference of spaces alone is treated like a
  // missing one. The payment method below follows the same rule.
  if (row.reference && !receipt_blank(*row.reference)) receipt_pair(b, "Referencia:", *row.reference);
  receipt_pair(b, "Categoria:", category);
  if (!receipt_blank(warehouse)) receipt_pair(b, "Almacen:", warehouse);
  if (row.payment_method && !receipt_blank(*row.payment_method)) receipt_pair(b, "Pago:", *row.payment_method);
  if (!receipt_blank(user)) receipt_pair(b, "Usuario:", user);
  b.separator();
  if (!receipt_blank(row.details)) {
    // Bold stays on in the printer until it is switched off, so it is closed before the details,
    // which would otherwise print bold too.
    b.set_bold(1);
    b.line("Detalle:");
    b.set_bold(0);
    b.line(escpos::printable_text(row.details));
    b.separator();
  }
  receipt_big_line(b, 2, expense_total_text(row.amount));
  b.separator();
  receipt_footer(b, "**Guarde su comprobante**");
  b.cut();
  // The same finished bytes are sent for each copy, so the copies are identical and carry the same
  // date.
  return send_receipt_copies(port, pulse, target.printer_name, std::move(b).finish(), copies);
}

Result<std::string> build_expense_ticket_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                              PrintExpenseRequest request) {
  ExpensePrintRow row;
  std::string date;
  ReceiptCompany company;
  {
    auto guard = TRY(db.read());
    // Building a page is guarded by the same decision as printing, asked before the row is read.
    TRY(ask_record_view(views.expense, ctx, guard.conn(), request.local_id));
    row = TRY(expense_print_row_or_refusal(guard.conn(), request.local_id));
    date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(guard.conn())), row.date);
    company = TRY(read_receipt_company(guard.conn()));
  }
  std::string rows = html_label_value_row("Fecha:", date);
  // Reference, warehouse, payment and user drop out when blank, while date and category stay,
  // matching the rows of the ESC/POS ticket.
  if (!receipt_blank(row.reference)) rows += html_label_value_row("Referencia:", row.reference);
  rows += html_label_value_row("Categoria:", row.category);
  if (!receipt_blank(row.warehouse)) rows += html_label_value_row("Almacen:", row.warehouse);
  if (!receipt_blank(row.payment_method)) rows += html_label_value_row("Pago:", row.payment_method);
  if (!receipt_blank(row.user)) rows += html_label_value_row("Usuario:", row.user);
  // The block carries its own closing separator. Left empty, it leaves exactly one separator
  // between the rows and the total.
  std::string detail;
  if (!receipt_blank(row.details)) {
    detail = ticket_html_div("bold", "Detalle:") + ticket_html_div("note", ticket_html_escape(row.details)) +
             std::string(kTicketHtmlSep);
  }
  const std::string sep(kTicketHtmlSep);
  return wrap_ticket_html_page(html_ticket_company_header(company) + sep +
                               ticket_html_div("center bold big", kExpenseTitle) + sep + rows + sep + detail +
                               ticket_html_div("amount", expense_total_text(row.amount)) + sep +
                               ticket_html_div("center bold", "**Guarde su comprobante**"));
}

Result<std::string> build_expense_a4_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                          PrintExpenseRequest request) {
  ExpensePrintRow row;
  CompanyPrintHeader header;
  {
    auto guard = TRY(db.read());
    TRY(ask_record_view(views.expense, ctx, guard.conn(), request.local_id));
    row = TRY(expense_print_row_or_refusal(guard.conn(), request.local_id));
    header = TRY(load_company_print_header(guard.conn()));
  }
  // The A4 box keeps all six rows and the "Detalle:" block even when their values are blank, and
  // shows the date as stored. a4_row_html escapes its values itself, but the details go through
  // ticket_html_div and have to be escaped here.
  const std::string body =
      "<div class=\"box\">" + a4_row_html("Fecha", row.date) + a4_row_html("Referencia", row.reference) +
      a4_row_html("Categoría", row.category) + a4_row_html("Almacén", row.warehouse) +
      a4_row_html("Pago", row.payment_method) + a4_row_html("Usuario", row.user) +
      ticket_html_div("amount", expense_total_text(row.amount)) +
      ticket_html_div("notes", "<b>Detalle:</b><br>" + ticket_html_escape(row.details)) + "</div>";
  // The title goes in as plain text because the A4 frame escapes it; the body goes in as finished
  // HTML.
  return a4_company_header_html(kExpenseTitle, header, body);
}

}  // namespace mq::printer
