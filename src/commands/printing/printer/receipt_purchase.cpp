// The purchase receipt: ESC/POS (the drawer opens only when something was
// paid), the 80 mm HTML ticket and the A4 document.
#include <fmt/format.h>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_frame.hpp"
#include "commands/printing/printer/receipt_html.hpp"
#include "commands/printing/printer/receipt_rows.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::printer {
namespace {

// Builds a purchase receipt in three forms: ESC/POS bytes for a printer, a ticket HTML page and an
// A4 HTML document. Each entry point takes a read guard, asks views.purchase about the record,
// copies what it needs into locals and lets the guard go before formatting. The ESC/POS and ticket
// forms draw their optional rows from the same helpers, so a rule changed there changes both; the
// A4 form lays out its amounts itself. An error while reading ends the call before any output is
// made.
constexpr std::string_view kPurchaseTitle = "COMPROBANTE DE COMPRA";

// Only the exact code 01 is a Factura; any other stored text, the empty one included, reads as
// Nota de venta.
std::string_view purchase_kind(std::string_view receipt_type) {
  return receipt_type == "01" ? "Factura" : "Nota de venta";
}

// Never negative: a total of 100 with 30 paid leaves 70, while 120 paid gives -20 and so 0.
double purchase_balance(const PurchasePrintData& d) {
  const double balance = d.grand_total - d.paid_amount;
  return balance < 0 ? 0 : balance;
}

// The bank goes in brackets after the method, as in "Transferencia (Banco #3)"; a NULL or blank
// bank leaves the method alone, without empty brackets.
std::string purchase_payment_label(const PurchasePrintPayment& p) {
  if (p.bank && !receipt_blank(*p.bank)) return fmt::format("{} ({})", p.method, *p.bank);
  return p.method;
}

// Callers dereference invoice_number right after this test, so it must stay false for NULL as well
// as for blank text.
bool shows_invoice_number(const PurchasePrintData& d) {
  return d.invoice_number && !receipt_blank(*d.invoice_number);
}

std::string purchase_total_text(double grand_total) { return "TOTAL: " + receipt_money(grand_total); }

// The labelled amounts below the lines, in order; the optional ones only
// when above 0.
struct PurchaseAmountRow {
  // A view, not a copy: give it string literals, because a temporary string would be gone by the
  // time the row is printed.
  std::string_view label;
  std::string value;
};
// With subtotal 100, tax 15, discount 5 and shipping 0 this gives three rows: Subtotal, IVA and
// Descuento, the last with a minus in front. Subtotal stays even at 0, and the grand total is left
// to the callers, which style it apart.
std::vector<PurchaseAmountRow> purchase_amount_rows(const PurchasePrintData& d) {
  std::vector<PurchaseAmountRow> rows{{"Subtotal:", receipt_money(d.sub_total)}};
  if (d.tax_net > 0) rows.push_back({"IVA:", receipt_money(d.tax_net)});
  if (d.discount > 0) {
    std::string minus(1, '-');  // appended: GCC 12 falsely flags "-" + text
    minus.append(receipt_money(d.discount));
    rows.push_back({"Descuento:", std::move(minus)});
  }
  if (d.shipping > 0) rows.push_back({"Envio:", receipt_money(d.shipping)});
  return rows;
}

}  // namespace

// Everything the ticket needs, printer and drawer pulse included, is read under one guard; the
// bytes are then built and sent after the guard has ended, so a slow printer does not hold it.
Result<void> print_purchase_ticket(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                   PrinterPort& port, PrintPurchaseRequest request) {
  PrinterTarget target;
  PurchasePrintData d;
  std::string date;
  ReceiptCompany company;
  std::vector<std::uint8_t> pulse;
  {
    auto guard = TRY(db.read());
    auto& c = guard.conn();
    // Comes before the purchase is loaded, so a refusal returns without reading or printing it.
    TRY(ask_record_view(views.purchase, ctx, c, request.local_id));
    target = TRY(choose_receipt_printer(c));
    d = TRY(load_purchase_print_data(c, request.local_id));
    date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(c)), d.date);
    company = TRY(read_receipt_company(c));
    // Read only when money was paid: on an unpaid purchase the pulse stays empty and a failure to
    // read it cannot stop the ticket.
    if (d.paid_amount > 0) pulse = TRY(receipt_drawer_pulse(c));
  }
  using escpos::printable_text;
  auto b = begin_receipt_document(target);
  escpos_company_header(b, company);
  b.separator();
  receipt_big_line(b, 1, kPurchaseTitle);
  b.separator();
  receipt_pair(b, "Fecha:", date);
  receipt_pair(b, "Tipo:", purchase_kind(d.receipt_type));
  if (shows_invoice_number(d)) receipt_pair(b, "Factura prov.:", *d.invoice_number);
  receipt_pair(b, "Proveedor:", d.supplier_name);
  if (!receipt_blank(d.warehouse_name)) receipt_pair(b, "Bodega:", d.warehouse_name);
  b.separator();
  for (const auto& line : d.lines) {
    b.line_left_right(fmt::format("{}x {}", receipt_quantity(line.quantity), printable_text(line.product_name)),
                      receipt_money(line.total));
  }
  b.separator();
  for (const auto& row : purchase_amount_rows(d)) receipt_pair(b, row.label, row.value);
  receipt_big_line(b, 2, purchase_total_text(d.grand_total));
  b.separator();
  // The payment rows decide this branch, while the drawer above follows paid_amount. Without rows
  // the ticket says A CREDITO and leaves out Pagado and Saldo.
  if (!d.payments.empty()) {
    b.set_bold(1);
    b.line("Pagos:");
    b.set_bold(0);
    for (const auto& p : d.payments) receipt_pair(b, printable_text(purchase_payment_label(p)), receipt_money(p.amount));
    receipt_pair(b, "Pagado:", receipt_money(d.paid_amount));
    receipt_pair(b, "Saldo:", receipt_money(purchase_balance(d)));
  } else {
    receipt_pair(b, "Forma de pago:", "A CREDITO");
  }
  b.separator();
  receipt_footer(b, "**Guarde su comprobante**");
  b.cut();
  // finish() consumes the builder, so whatever belongs on the paper, the cut included, must be
  // added before this line. The pulse travels apart from the document.
  return print_raw_with_prefix(port, pulse, target.printer_name, std::move(b).finish());
}

// Same rows and conditions as print_purchase_ticket, but no printer is chosen and no pulse is
// read, so it works without either.
Result<std::string> build_purchase_ticket_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                               PrintPurchaseRequest request) {
  PurchasePrintData d;
  std::string date;
  ReceiptCompany company;
  {
    auto guard = TRY(db.read());
    TRY(ask_record_view(views.purchase, ctx, guard.conn(), request.local_id));
    d = TRY(load_purchase_print_data(guard.conn(), request.local_id));
    date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(guard.conn())), d.date);
    company = TRY(read_receipt_company(guard.conn()));
  }
  const std::string sep(kTicketHtmlSep);
  std::string body = html_ticket_company_header(company) + sep + ticket_html_div("center bold big", kPurchaseTitle) +
                     sep + html_label_value_row("Fecha:", date) +
                     html_label_value_row("Tipo:", purchase_kind(d.receipt_type));
  if (shows_invoice_number(d)) body += html_label_value_row("Factura prov.:", *d.invoice_number);
  body += html_label_value_row("Proveedor:", d.supplier_name);
  if (!receipt_blank(d.warehouse_name)) body += html_label_value_row("Bodega:", d.warehouse_name);
  body += sep;
  for (const auto& line : d.lines) {
    // The name goes in as stored because the row helper escapes it; escaping here too would turn
    // "A & B" into a visible "A &amp; B".
    body += html_label_value_row(fmt::format("{}x {}", receipt_quantity(line.quantity), line.product_name),
                                 receipt_money(line.total));
  }
  body += sep;
  for (const auto& row : purchase_amount_rows(d)) body += html_label_value_row(row.label, row.value);
  body += ticket_html_div("amount", purchase_total_text(d.grand_total)) + sep;
  if (!d.payments.empty()) {
    for (const auto& p : d.payments) body += html_label_value_row(purchase_payment_label(p), receipt_money(p.amount));
    body += html_label_value_row("Pagado:", receipt_money(d.paid_amount));
    body += html_label_value_row("Saldo:", receipt_money(purchase_balance(d)));
  } else {
    body += html_label_value_row("Forma de pago:", "A CREDITO");
  }
  body += sep + ticket_html_div("center bold", "**Guarde su comprobante**");
  return wrap_ticket_html_page(body);
}

// Unlike the ticket forms, this one keeps a fixed set of rows: invoice number, warehouse, tax,
// discount and shipping appear whatever their value.
Result<std::string> build_purchase_a4_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                           PrintPurchaseRequest request) {
  PurchasePrintData d;
  CompanyPrintHeader header;
  {
    auto guard = TRY(db.read());
    TRY(ask_record_view(views.purchase, ctx, guard.conn(), request.local_id));
    d = TRY(load_purchase_print_data(guard.conn(), request.local_id));
    header = TRY(load_company_print_header(guard.conn()));
  }
  // The dash stands in only for a NULL invoice number; a blank one is passed on as it is.
  std::string body = "<div class=\"box\">" + a4_row_html("Fecha", d.date) +
                     a4_row_html("Tipo", purchase_kind(d.receipt_type)) +
                     a4_row_html("Factura proveedor", d.invoice_number.value_or("—")) +
                     a4_row_html("Proveedor", d.supplier_name) + a4_row_html("Bodega", d.warehouse_name) + "</div>";
  body += "<div class=\"box\">";
  for (const auto& line : d.lines) {
    body += a4_row_html(fmt::format("{} x {}", receipt_quantity(line.quantity), line.product_name),
                        receipt_money(line.total));
  }
  std::string discount(1, '-');
  discount.append(receipt_money(d.discount));
  body += "</div><div class=\"box\">" + a4_row_html("Subtotal", receipt_money(d.sub_total)) +
          a4_row_html("IVA", receipt_money(d.tax_net)) + a4_row_html("Descuento", discount) +
          a4_row_html("Envío", receipt_money(d.shipping)) +
          ticket_html_div("amount", purchase_total_text(d.grand_total)) + "</div><div class=\"box\">";
  if (!d.payments.empty()) {
    for (const auto& p : d.payments) body += a4_row_html(purchase_payment_label(p), receipt_money(p.amount));
  } else {
    body += a4_row_html("Forma de pago", "A CRÉDITO");
  }
  // Outside the branch on purpose of layout: a credit purchase of 80 with nothing paid still shows
  // Pagado 0 and Saldo 80 here.
  body += a4_row_html("Pagado", receipt_money(d.paid_amount)) +
          a4_row_html("Saldo", receipt_money(purchase_balance(d))) + "</div>";
  return a4_company_header_html(kPurchaseTitle, header, body);
}

}  // namespace mq::printer
