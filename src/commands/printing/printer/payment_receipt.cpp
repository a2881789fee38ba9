// The payment receipt from the page's values: the ESC/POS job behind the
// drawer pulse, and the A4 document.
#include "commands/printing/a4/a4.hpp"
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

// What is still owed: the paid total and the retention go in negated, so 100.00 with 60.00 paid
// and 2.00 retained leaves 38.00. Nothing here clamps the result, so an overpayment comes out
// negative. Both layouts take their Saldo from this one function and so agree.
double payment_balance(const PaymentReceiptRequest& r) {
  return receipt_cents_sum({r.grand_total, -r.paid_total, -r.retention_amount});
}

// An absent name and one made only of white space both count as no bank. The presence test comes
// first because the trim dereferences the optional; callers may dereference it once this returns
// true.
bool payment_shows_bank(const PaymentReceiptRequest& r) {
  return r.bank_name && !text::trim_unicode_space(*r.bank_name).empty();
}
// In cents, a retention of more than one.
bool payment_shows_change(const PaymentReceiptRequest& r) { return r.change && money::to_cents(*r.change) > 0; }
// Governs only the row, not the sum: a retention of 0.01 gets no row, yet payment_balance still
// subtracts it. Negative values get no row either.
bool payment_shows_retention(const PaymentReceiptRequest& r) { return money::to_cents(r.retention_amount) > 1; }
// Follows the page's is_paid flag, not the computed balance, so the two can differ if the page
// sends them so.
const char* payment_status_text(const PaymentReceiptRequest& r) {
  return r.is_paid ? "DEUDA CANCELADA" : "PAGO PARCIAL";
}

// Prints the date exactly as it stands in the request, so the caller converts it beforehand. The
// drawer pulse is not part of these bytes; it is sent ahead of them as a prefix.
std::vector<std::uint8_t> render_payment_receipt_escpos(const PaymentReceiptRequest& r,
                                                        const escpos::PrintGeometry& geometry) {
  // The writer keeps a reference to this builder, so the builder is declared first and must
  // outlive it.
  auto b = escpos::EscposBuilder::begin_document(geometry, escpos::current_print_charset());
  ReceiptWriter w(b);
  w.centre();
  w.bold_line(r.ticket_title);
  // Alignment stays in force until it is changed, so each centred block is closed by a return to
  // the left before the separator and the pairs.
  w.left();
  w.separator();
  w.centre();
  w.bold_line(r.party_name);
  w.line(r.doc_label + ": " + r.doc_ref);
  w.left();
  w.separator();
  w.pair("Fecha:", r.date);
  w.pair("Metodo:", r.method_name);
  if (payment_shows_bank(r)) w.pair("Banco:", *r.bank_name);
  w.separator();
  w.bold_pair(r.amount_label, receipt_money(r.amount));
  if (payment_shows_change(r)) w.pair("Cambio:", receipt_money(*r.change));
  w.separator();
  w.pair("Pagado total:", receipt_money(r.paid_total));
  w.pair(r.total_label, receipt_money(r.grand_total));
  // The amount goes in positive and the minus is only written in front: 2.5 is taken off the
  // balance and shown with its sign before the "$".
  if (payment_shows_retention(r)) w.pair("Retencion:", receipt_signed_money('-', r.retention_amount));
  w.bold_pair("Saldo:", receipt_money(payment_balance(r)));
  w.separator();
  w.centre();
  w.bold_line(payment_status_text(r));
  w.cut();
  // Finishing consumes the builder, so neither it nor the writer may be used after this.
  return std::move(b).finish();
}

// The A4 page. Every text of the request is escaped; the date is shown as
// sent.
std::string payment_receipt_a4_html(const PaymentReceiptRequest& r) {
  // For request texts only; amounts, the status and the colour are produced by this program and go
  // in as they are.
  const auto esc = [](std::string_view t) { return ticket_html_escape(t); };
  // Optional rows are built whole beforehand, or left empty so that their placeholder vanishes
  // from the table. They enter the template unescaped because they carry markup, so the bank name
  // is escaped here.
  const std::string bank_row =
      payment_shows_bank(r)
          ? fmt::format("<tr><td><b>Banco</b></td><td class=\"r\">{}</td></tr>", esc(*r.bank_name))
          : std::string();
  const std::string change_row =
      payment_shows_change(r)
          ? fmt::format("<tr><td>Cambio</td><td class=\"r\">{}</td></tr>", receipt_money(*r.change))
          : std::string();
  const std::string retention_row =
      payment_shows_retention(r)
          ? fmt::format("<tr><td>Retención</td><td class=\"r\">{}</td></tr>",
                        receipt_signed_money('-', r.retention_amount))
          : std::string();
  // Doubled braces come out as the single braces of the CSS, while a single pair names an
  // argument; a style rule added with single braces would be read as a placeholder. The title
  // argument fills both the head and the page body.
  return fmt::format(
      "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>{title}</title><style>"
      "@page{{size:A4;margin:18mm}}*{{box-sizing:border-box;font-family:Arial,sans-serif}}"
      "body{{margin:0;padding:30px;font-size:14px;color:#000}}#page{{width:600px;margin:0 auto}}"
      "hr{{border:none;height:1px;background:#ccc;margin:12px 0}}table{{border-collapse:collapse;width:100%}}"
      "td{{padding:5px 0}}.title{{font-size:20px;font-weight:bold;text-align:center}}"
      ".party{{font-size:16px;font-weight:bold;text-align:center;margin-top:6px}}"
      ".docref{{text-align:center;color:#666;font-size:12px}}.r{{text-align:right}}"
      ".tot{{font-size:16px;font-weight:bold}}"
      ".status{{text-align:center;font-weight:bold;font-size:14px;margin-top:16px;color:{colour}}}"
      "</style></head><body><div id=\"page\">"
      "<div class=\"title\">{title}</div><div class=\"party\">{party}</div>"
      "<div class=\"docref\">{label}: {ref}</div><hr>"
      "<table><tr><td><b>Fecha</b></td><td class=\"r\">{date}</td></tr>"
      "<tr><td><b>Metodo</b></td><td class=\"r\">{method}</td></tr>{bank}</table><hr>"
      "<table><tr><td class=\"tot\"><b>{amount_label}</b></td><td class=\"r tot\">{amount}</td></tr>{change}"
      "</table><hr>"
      "<table><tr><td>Pagado total</td><td class=\"r\">{paid}</td></tr>"
      "<tr><td>{total_label}</td><td class=\"r\">{total}</td></tr>{retention}"
      "<tr><td class=\"tot\">Saldo</td><td class=\"r tot\">{balance}</td></tr></table>"
      "<div class=\"status\">{status}</div></div></body></html>",
      fmt::arg("title", esc(r.ticket_title)), fmt::arg("colour", r.is_paid ? "#16a34a" : "#dc2626"),
      fmt::arg("party", esc(r.party_name)), fmt::arg("label", esc(r.doc_label)), fmt::arg("ref", esc(r.doc_ref)),
      fmt::arg("date", esc(r.date)), fmt::arg("method", esc(r.method_name)), fmt::arg("bank", bank_row),
      fmt::arg("amount_label", esc(r.amount_label)), fmt::arg("amount", receipt_money(r.amount)),
      fmt::arg("change", change_row), fmt::arg("paid", receipt_money(r.paid_total)),
      fmt::arg("total_label", esc(r.total_label)), fmt::arg("total", receipt_money(r.grand_total)),
      fmt::arg("retention", retention_row), fmt::arg("balance", receipt_money(payment_balance(r))),
      fmt::arg("status", payment_status_text(r)));
}

}  // namespace

// Answers a confirmation message, not the path of the file. A failure at any step returns at once,
// so nothing is opened unless the PDF was rendered.
Result<std::string> save_and_open_payment_receipt_a4(const RequestCtx&, a4::A4Engine& engine,
                                                     PaymentReceiptRequest request) {
  const auto path = TRY(a4::temp_document_path("receipt", "pdf"));
  // A4 (210 x 297 mm) with 18 mm margins.
  const a4::PdfPageSettings page{8.2677, 11.6929, 0.7087, false};
  TRY(a4::render_html_to_pdf(engine, payment_receipt_a4_html(request), path, page));
  TRY(a4::open_file_with_default_app(path));
  return std::string("PDF generado y abierto correctamente");
}

// Rejects a blank printer name before touching the database, then reads everything it needs in one
// hold, renders, and sends a single job.
Result<void> print_payment_receipt(const RequestCtx&, db::Database& db, PrinterPort& port,
                                   PaymentReceiptRequest request) {
  if (text::trim_unicode_space(request.printer_name).empty()) return Error{"No hay impresora configurada"};
  std::vector<std::uint8_t> prefix;
  PrinterTarget target;
  {
    // The block ends the read hold before rendering and sending, so a slow printer does not keep
    // it.
    auto guard = TRY(db.read());
    // Overwrites the date in this function's own copy of the request; it must happen before
    // rendering, which prints the field unchanged.
    request.date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(guard.conn())), request.date);
    // Empty when the drawer is disabled, in which case the job is the document alone.
    prefix = TRY(receipt_drawer_pulse(guard.conn()));
    target = TRY(find_mapping_by_os_printer(guard.conn(), request.printer_name));
  }
  const auto document = render_payment_receipt_escpos(request, target_print_geometry(target));
  // The job goes to the printer named in the request; the mapping found above supplies only the
  // geometry.
  return print_raw_with_prefix(port, prefix, request.printer_name, document);
}

}  // namespace mq::printer
