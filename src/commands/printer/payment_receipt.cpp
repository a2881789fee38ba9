// The payment receipt from the page's values: the ESC/POS job behind the
// drawer pulse, and the A4 document.
#include "commands/printer/page_receipt_format.hpp"
#include "commands/printer/page_receipts.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"

namespace mq::printer {
namespace {

// Not rounded before formatting: a hair below zero prints "$-0.00".
double payment_balance(const PaymentReceiptRequest& r) { return r.grand_total - r.paid_total - r.retention_amount; }

// Decides only whether the bank line appears: a name of nothing but spaces counts as none, yet a
// real name is printed untrimmed.
bool payment_shows_bank(const PaymentReceiptRequest& r) {
  return r.bank_name && !text::trim_unicode_space(*r.bank_name).empty();
}
bool payment_shows_change(const PaymentReceiptRequest& r) { return r.change && *r.change > 0; }
// Strictly above one cent: a retention of 0.01 gets no line of its own, though payment_balance
// still subtracts it.
bool payment_shows_retention(const PaymentReceiptRequest& r) { return r.retention_amount > 0.01; }
// Follows the page's is_paid flag alone; the balance printed above it is not consulted.
const char* payment_status_text(const PaymentReceiptRequest& r) {
  return r.is_paid ? "DEUDA CANCELADA" : "PAGO PARCIAL";
}

std::vector<std::uint8_t> render_payment_receipt_escpos(const PaymentReceiptRequest& r,
                                                        const escpos::PrintGeometry& geometry) {
  // The character set is the process-wide one, so the bytes depend on what was last set there and
  // not only on the request.
  auto b = escpos::EscposBuilder::begin_document(geometry, escpos::current_print_charset());
  ReceiptWriter w(b);
  w.centre();
  w.bold_line(r.ticket_title);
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
  if (payment_shows_retention(r)) w.pair("Retencion:", receipt_signed_money('-', r.retention_amount));
  // Total less paid less retention: 100 with 60 paid and 2.5 retained leaves 37.5. An overpaid
  // document gives a negative balance.
  w.bold_pair("Saldo:", receipt_money(payment_balance(r)));
  w.separator();
  w.centre();
  w.bold_line(payment_status_text(r));
  w.cut();
  return std::move(b).finish();
}

}  // namespace

Result<void> print_payment_receipt(const RequestCtx&, db::Database& db, PrinterPort& port,
                                   PaymentReceiptRequest request) {
  // Checked before any database work. Only the check trims; the name is used as given from here
  // on.
  if (text::trim_unicode_space(request.printer_name).empty()) return Error{"No hay impresora configurada"};
  // Done before the block below takes the database lock, because this call is handed the database
  // itself and not a held connection.
  request.date = datetime::format_local_datetime_locked(db, request.date);
  std::vector<std::uint8_t> prefix;
  PrinterTarget target;
  {
    // The lock covers just the two settings reads; rendering and the slow send to the printer
    // happen after it is released.
    auto guard = db.lock();
    const auto drawer = TRY(read_cash_drawer_settings(guard.conn()));
    // With the drawer disabled the prefix stays empty and the job is the document alone.
    if (drawer.enabled) prefix = escpos::drawer_kick_bytes(drawer.pin);
    target = TRY(find_mapping_by_os_printer(guard.conn(), request.printer_name));
  }
  // The mapping found supplies the paper geometry only; the job goes to the printer named in the
  // request.
  const auto document = render_payment_receipt_escpos(request, target_print_geometry(target));
  return print_raw_with_prefix(port, prefix, request.printer_name, document);
}

}  // namespace mq::printer
