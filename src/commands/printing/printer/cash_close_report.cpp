// The cash-close report from the page's figures: nothing of the box is read
// from the database, only the company zone for the two times and the
// printer's geometry.
#include <fmt/format.h>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/page_receipt_format.hpp"
#include "commands/printing/printer/page_receipts.hpp"
#include "commands/printing/printer/receipt_html.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::printer {
namespace {

// Even also covers a difference that could not be turned into cents, so it does not prove that the
// two amounts match.
enum class CloseOutcome { Even, Surplus, Deficit };

// The sign lives in outcome alone: value is not negative, and the renderers put the '+' or '-' in
// front of it. A default-made one is an even box.
struct CloseDifference {
  CloseOutcome outcome = CloseOutcome::Even;
  double value = 0;  // the magnitude shown
};

// The page's difference wins even when it disagrees with the two amounts;
// without one the counted cash is compared with the expected, in cents. A
// difference that rounds to no cent (or is not a number) leaves the box even.
CloseDifference close_difference(const PrintCashRegisterRequest& r, double closing) {
  // Counted 950.00 against an expected 1000.00 sums to -5000 cents, which ends as a Deficit of
  // 50.00. Working in cents keeps floating-point residue from showing as a shortage.
  const auto cents = r.difference ? money::to_cents(*r.difference) : money::sum_cents({closing, -r.expected_close});
  if (!cents || *cents == 0) return {};
  if (*cents > 0) return {CloseOutcome::Surplus, money::from_cents(*cents)};
  return {CloseOutcome::Deficit, money::from_cents(-*cents)};
}

// Rewrites the times inside the request, so it must run once per request and before rendering: a
// second pass would take formatted text as its input. An absent closing time stays absent, and
// both renderers then leave out its row.
void localise_close_times(const date::time_zone* zone, PrintCashRegisterRequest& r) {
  r.opened_at = datetime::format_local_datetime(zone, r.opened_at);
  if (r.closed_at) r.closed_at = datetime::format_local_datetime(zone, *r.closed_at);
}

// Builds the whole ticket in memory and touches neither database nor printer; the times must
// already be local. build_cash_register_report_html repeats the same rows in the same order, so a
// row changed here has to be changed there for the two to agree.
std::vector<std::uint8_t> render_cash_close_escpos(const PrintCashRegisterRequest& r,
                                                   const escpos::PrintGeometry& geometry) {
  // The character set is the one in force at this moment, so a choice saved through
  // set_print_charset shows from the next ticket on.
  auto b = escpos::EscposBuilder::begin_document(geometry, escpos::current_print_charset());
  ReceiptWriter w(b);
  w.centre();
  w.bold_line(r.company_name);
  w.centre();
  w.bold_line("CIERRE DE CAJA");
  w.left();
  w.separator();
  w.pair("Apertura:", r.opened_at);
  if (r.closed_at) w.pair("Cierre:", *r.closed_at);
  w.pair("Cajero:", r.user_name);
  w.separator();
  w.pair("Monto Apertura:", receipt_money(r.opening_amount));
  w.separator();
  w.pair("Total Facturado:", receipt_money(r.total_sales));
  w.pair("Cant. Ventas:", std::to_string(r.sales_count));
  // Rows under a "> 0" test are left out when there is nothing to tell; the others print even at
  // zero, so the reader can see that the figure was considered.
  if (r.credit_sales > 0) w.pair("A credito (x cobrar):", receipt_money(r.credit_sales));
  w.pair("Efectivo:", receipt_money(r.cash_sales));
  // The two leading spaces indent the row under Efectivo, which it details.
  if (r.prior_sales_cash_collections > 0) w.pair("  de ventas ant.:", receipt_money(r.prior_sales_cash_collections));
  w.pair("Transferencia:", receipt_money(r.transfer_sales));
  w.pair("Tarjeta:", receipt_money(r.card_sales));
  if (r.total_ingresos > 0) w.pair("Ingresos:", receipt_signed_money('+', r.total_ingresos));
  if (r.total_retiros > 0) w.pair("Retiros:", receipt_signed_money('-', r.total_retiros));
  w.separator();
  // Without counted cash there is nothing to compare: the expected total is the only closing row
  // and r.difference is not looked at.
  if (r.closing_amount) {
    w.pair("Saldo esperado:", receipt_money(r.expected_close));
    w.pair("Efectivo contado:", receipt_money(*r.closing_amount));
    const auto d = close_difference(r, *r.closing_amount);
    switch (d.outcome) {
      case CloseOutcome::Surplus: w.bold_pair("Excedente (sobrante):", receipt_signed_money('+', d.value)); break;
      case CloseOutcome::Deficit: w.bold_pair("Deficit (faltante):", receipt_signed_money('-', d.value)); break;
      case CloseOutcome::Even: w.bold_pair("Diferencia:", "$0.00"); break;
    }
  } else {
    w.bold_pair("TOTAL CIERRE:", receipt_money(r.expected_close));
  }
  w.separator();
  w.centre();
  w.line("Merquelia POS");
  w.cut();
  // finish() takes the builder as an rvalue and ends its use, so it has to follow the last write
  // made through w.
  return std::move(b).finish();
}

// A closing-block row; label and value are ours (fixed labels and money
// texts), so they go in as they stand.
std::string close_html_row(std::string_view attributes, std::string_view label, std::string_view value) {
  return fmt::format("<div {}><span>{}</span><span>{}</span></div>", attributes, label, value);
}

// The HTML counterpart of the closing part of the ticket, with the same branches and the same
// close_difference, so paper and page cannot disagree about the outcome. Surplus and deficit
// differ from the plain rows by their colour.
std::string cash_close_html_closing_block(const PrintCashRegisterRequest& r) {
  constexpr std::string_view bold_row = "class=\"pr bold\"";
  if (!r.closing_amount) return close_html_row(bold_row, "TOTAL CIERRE:", receipt_money(r.expected_close));
  std::string out = close_html_row(bold_row, "Saldo esperado:", receipt_money(r.expected_close)) +
                    close_html_row(bold_row, "Efectivo contado:", receipt_money(*r.closing_amount));
  const auto d = close_difference(r, *r.closing_amount);
  switch (d.outcome) {
    case CloseOutcome::Surplus:
      return out + close_html_row("class=\"pr bold\" style=\"color:#16a34a\"", "Excedente (sobrante):",
                                  receipt_signed_money('+', d.value));
    case CloseOutcome::Deficit:
      return out + close_html_row("class=\"pr bold\" style=\"color:#dc2626\"", "Deficit (faltante):",
                                  receipt_signed_money('-', d.value));
    // Leaves the switch for the plain row below; the expected and counted rows already in out are
    // kept.
    case CloseOutcome::Even: break;
  }
  return out + close_html_row(bold_row, "Diferencia:", "$0.00");
}

}  // namespace

// Refuses a blank printer name before any read, then takes the zone and the printer's mapping
// under one read hold, and renders and sends after that hold is released, so a slow printer does
// not keep the database held.
Result<void> print_cash_register_report(const RequestCtx&, db::Database& db, PrinterPort& port,
                                        PrintCashRegisterRequest request) {
  if (text::trim_unicode_space(request.printer_name).empty()) return Error{"No hay impresora configurada"};
  PrinterTarget target;
  {
    auto guard = TRY(db.read());
    localise_close_times(TRY(datetime::read_company_timezone(guard.conn())), request);
    // The mapping gives the paper geometry only; the bytes go to request.printer_name just as the
    // page sent it.
    target = TRY(find_mapping_by_os_printer(guard.conn(), request.printer_name));
  }
  const auto document = render_cash_close_escpos(request, target_print_geometry(target));
  return print_raw_with_prefix(port, {}, request.printer_name, document);
}

// Needs no printer: the zone is its only read, and the page is returned as text with nothing sent.
// The hold ends before the HTML is put together.
Result<std::string> build_cash_register_report_html(const RequestCtx&, db::Database& db,
                                                    PrintCashRegisterRequest request) {
  {
    auto guard = TRY(db.read());
    localise_close_times(TRY(datetime::read_company_timezone(guard.conn())), request);
  }
  const auto& r = request;
  std::string rows = html_label_value_row("Apertura:", r.opened_at);
  if (r.closed_at) rows += html_label_value_row("Cierre:", *r.closed_at);
  rows += html_label_value_row("Cajero:", r.user_name);
  const std::string sep(kTicketHtmlSep);
  rows += sep + html_label_value_row("Monto Apertura:", receipt_money(r.opening_amount)) + sep;
  rows += html_label_value_row("Total Facturado:", receipt_money(r.total_sales));
  rows += html_label_value_row("Cant. Ventas:", std::to_string(r.sales_count));
  if (r.credit_sales > 0) rows += html_label_value_row("A credito (x cobrar):", receipt_money(r.credit_sales));
  rows += html_label_value_row("Efectivo:", receipt_money(r.cash_sales));
  if (r.prior_sales_cash_collections > 0) {
    rows += html_label_value_row("  de ventas ant.:", receipt_money(r.prior_sales_cash_collections));
  }
  rows += html_label_value_row("Transferencia:", receipt_money(r.transfer_sales));
  rows += html_label_value_row("Tarjeta:", receipt_money(r.card_sales));
  if (r.total_ingresos > 0) rows += html_label_value_row("Ingresos:", receipt_signed_money('+', r.total_ingresos));
  if (r.total_retiros > 0) rows += html_label_value_row("Retiros:", receipt_signed_money('-', r.total_retiros));
  // The company name is free text and is escaped here; the literal titles hold no markup and go in
  // directly.
  return wrap_ticket_html_page(ticket_html_div("center bold big", ticket_html_escape(r.company_name)) +
                               ticket_html_div("center bold", "CIERRE DE CAJA") + sep + rows + sep +
                               cash_close_html_closing_block(r) + sep + ticket_html_div("center", "Merquelia POS"));
}

}  // namespace mq::printer
