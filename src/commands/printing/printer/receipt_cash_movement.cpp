// The cash-in and cash-out receipt: ESC/POS with the drawer pulse, the 80 mm
// HTML ticket and the A4 document.
#include <fmt/format.h>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_frame.hpp"
#include "commands/printing/printer/receipt_html.hpp"
#include "commands/printing/printer/receipt_rows.hpp"
#include "core/db/database.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::printer {
namespace {

// Only "ingreso", as written, is a cash-in.
bool is_cash_in(std::string_view movement_type) { return movement_type == "ingreso"; }

// Anything that is not exactly "ingreso" gets the withdrawal title, an empty type and "Ingreso"
// included. The sign in signed_cash_amount rests on the same test, so title and sign cannot
// disagree.
std::string_view cash_movement_title(std::string_view movement_type) {
  return is_cash_in(movement_type) ? "INGRESO DE CAJA" : "RETIRO DE CAJA";
}

// The stored amount keeps its own sign behind ours: a cash-out of -5 is
// "-$-5.00", as the receipts have always shown it.
std::string signed_cash_amount(std::string_view movement_type, double amount) {
  // The one-character string holds our sign and receipt_money adds the rest: a cash-in of 2.5
  // becomes "+$2.50".
  std::string text(1, is_cash_in(movement_type) ? '+' : '-');
  text.append(receipt_money(amount));
  return text;
}

// The last six bytes of the id: "caja-123456" gives "123456", and "box12" stays whole. The size
// test comes first because size() is unsigned and subtracting 6 from a shorter length would wrap
// around. The A4 document prints the whole id instead.
std::string short_box_reference(const std::string& box_local_id) {
  return box_local_id.size() > 6 ? box_local_id.substr(box_local_id.size() - 6) : box_local_id;
}

// A null description and one of spaces alone both count as no concept. The null test must stay
// first, and callers rely on a true answer before they dereference the description.
bool has_concept(const std::optional<std::string>& description) {
  return description && !receipt_blank(*description);
}

// The outer Result tells a failed read from a finished one, and the optional inside tells a
// missing movement from a found one, hence the double dereference. The two HTML builders share
// this; the ESC/POS ticket reads another row type and repeats both checks itself.
Result<CashMovementPrintRow> cash_movement_row_or_refusal(db::Conn& c, const std::string& local_id) {
  auto row = cash_movement_print_row(c, local_id);
  if (!row.ok()) return db::db_error("Error leyendo el movimiento de caja", row.error());
  if (!*row) return Error{"Movimiento de caja no encontrado"};
  return std::move(**row);
}

}  // namespace

Result<void> print_cash_movement_ticket(const RequestCtx&, db::Database& db, PrinterPort& port,
                                        PrintCashMovementRequest request) {
  // These live outside the read block because the receipt is composed and sent after the guard is
  // gone, so a slow printer does not keep the database read open.
  PrinterTarget target;
  std::vector<std::uint8_t> pulse;
  CashMovementTicketRow row;
  std::string date, cashier;
  ReceiptCompany company;
  {
    auto guard = TRY(db.read());
    auto& c = guard.conn();
    // Choosing the printer first means that a station without one is refused before the movement
    // is looked up.
    target = TRY(choose_receipt_printer(c));
    pulse = TRY(receipt_drawer_pulse(c));
    auto found = cash_movement_ticket_print_row(c, request.local_id);
    if (!found.ok()) return db::db_error("Error leyendo el movimiento de caja", found.error());
    if (!*found) return Error{"Movimiento de caja no encontrado"};
    row = std::move(**found);
    date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(c)), row.created_at);
    // This row carries the user's id, not the name. No id, or an id without a name, leaves the
    // cashier empty and the "Cajero:" row still prints; a failed read refuses the whole receipt.
    if (row.user_id) cashier = TRY(receipt_name_by_id(c, ReceiptNameTable::DesktopUsers, *row.user_id)).value_or("");
    company = TRY(read_receipt_company(c));
  }
  auto b = begin_receipt_document(target);
  escpos_company_header(b, company);
  b.separator();
  receipt_big_line(b, 1, cash_movement_title(row.movement_type));
  b.separator();
  receipt_pair(b, "Fecha:", date);
  receipt_pair(b, "Cajero:", cashier);
  receipt_pair(b, "Caja:", short_box_reference(row.box_local_id));
  b.separator();
  // Alignment 2 is right in ESC/POS. The helper goes back to left and normal size, so the concept
  // below starts plain.
  receipt_big_line(b, 2, signed_cash_amount(row.movement_type, row.amount));
  b.separator();
  // The separator belongs to the concept, so a movement without one does not print two separators
  // in a row.
  if (has_concept(row.description)) {
    b.line("Concepto: " + escpos::printable_text(*row.description));
    b.separator();
  }
  receipt_footer(b, "**Guarde su recibo**");
  b.cut();
  // One job goes out, with the pulse in front of the document; the pulse is empty when the drawer
  // is disabled. finish() consumes the builder, so nothing can be added after this.
  return print_raw_with_prefix(port, pulse, target.printer_name, std::move(b).finish());
}

Result<std::string> build_cash_movement_ticket_html(const RequestCtx&, db::Database& db,
                                                    PrintCashMovementRequest request) {
  CashMovementPrintRow row;
  std::string date;
  ReceiptCompany company;
  {
    auto guard = TRY(db.read());
    // Here the row already brings the cashier's name, so no separate name lookup is needed. No
    // printer is chosen either: the page can be built on a station without one.
    row = TRY(cash_movement_row_or_refusal(guard.conn(), request.local_id));
    date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(guard.conn())), row.created_at);
    company = TRY(read_receipt_company(guard.conn()));
  }
  // The separator is a string_view, which operator+ does not join to a std::string, so it is
  // copied once for the concatenations below.
  const std::string sep(kTicketHtmlSep);
  std::string body = html_ticket_company_header(company) + sep +
                     ticket_html_div("center bold big", cash_movement_title(row.movement_type)) + sep +
                     html_label_value_row("Fecha:", date) + html_label_value_row("Cajero:", row.cashier) +
                     html_label_value_row("Caja:", short_box_reference(row.box_local_id)) + sep +
                     ticket_html_div("amount", signed_cash_amount(row.movement_type, row.amount)) + sep;
  if (has_concept(row.description)) {
    // ticket_html_div inserts its content unchanged, so the stored concept must be escaped here.
    // The title and the amount above are built by our own code and hold no markup characters.
    body += ticket_html_div("note", "Concepto: " + ticket_html_escape(*row.description)) + sep;
  }
  body += ticket_html_div("center bold", "**Guarde su recibo**");
  return wrap_ticket_html_page(body);
}

Result<std::string> build_cash_movement_a4_html(const RequestCtx&, db::Database& db,
                                                PrintCashMovementRequest request) {
  CashMovementPrintRow row;
  CompanyPrintHeader header;
  {
    auto guard = TRY(db.read());
    row = TRY(cash_movement_row_or_refusal(guard.conn(), request.local_id));
    header = TRY(load_company_print_header(guard.conn()));
  }
  // Unlike the tickets, this document shows created_at as stored, without the company time zone,
  // and keeps the "Concepto:" block even when the description is null or blank.
  const std::string body =
      "<div class=\"box\">" + a4_row_html("Fecha", row.created_at) + a4_row_html("Cajero", row.cashier) +
      a4_row_html("Caja", row.box_local_id) +
      ticket_html_div("amount", signed_cash_amount(row.movement_type, row.amount)) +
      ticket_html_div("notes", "<b>Concepto:</b><br>" + ticket_html_escape(row.description.value_or(""))) +
      "</div>";
  return a4_company_header_html(cash_movement_title(row.movement_type), header, body);
}

}  // namespace mq::printer
