// A ticket the page composed whole, printed as it asks: the native side
// picks the printer geometry and the drawer pulse and lays the texts out.
#include <algorithm>
#include <cmath>

#include "cloud/data_url.hpp"
#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/page_receipt_format.hpp"
#include "commands/printing/printer/page_receipts.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/tax_id_label.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::printer {
namespace {

bool direct_present(std::string_view s) { return !text::trim_unicode_space(s).empty(); }
bool direct_present_opt(const std::optional<std::string>& s) { return s && direct_present(*s); }

// Quotations, pro-formas and pre-bills hand no money over: no drawer.
bool direct_ticket_opens_drawer(std::string_view doc_type) {
  const std::string upper = text::ascii_upper(text::trim_unicode_space(doc_type));
  std::string type;
  type.reserve(upper.size());
  for (std::size_t i = 0; i < upper.size();) {
    const std::string_view rest = std::string_view(upper).substr(i);
    if (rest.starts_with("Ó") || rest.starts_with("ó")) {
      type.push_back('O');
      i += std::string_view("Ó").size();
    } else {
      type.push_back(upper[i++]);
    }
  }
  return !(type.starts_with("PRE") || type.find("COTIZ") != std::string::npos ||
           type.find("PROFORMA") != std::string::npos);
}

std::string direct_quantity(double q) {
  if (q == std::trunc(q) && q < 10000) return fmt::format("{:.0f}", q);
  return fmt::format("{:.2f}", q);
}

std::string direct_money(const PrintTicketRequest& r, double amount) {
  return r.currency_symbol + mq::money::format_money(amount);
}

// Compared in cents; a figure without cents counts as none.
std::int64_t direct_cents(double amount) { return mq::money::to_cents(amount).value_or(0); }

// The logo and the company lines the page asked to show, centred.
void write_direct_company(escpos::EscposBuilder& b, ReceiptWriter& w, const PrintTicketRequest& r) {
  if (r.mostrar_logo && r.logo_base64) {
    const auto logo = cloud::parse_data_url(*r.logo_base64);
    if (!logo.bytes.empty()) {
      w.centre();
      b.logo(logo.bytes);
      b.newline();
    }
  }
  if (r.show_company_name && direct_present(r.company_name)) {
    w.centre();
    w.bold_line(r.company_name);
  }
  if (r.show_ruc && direct_present(r.ruc)) {
    w.centre();
    w.line(fmt::format("{}: {}", text::tax_id_label(r.ruc), r.ruc));
  }
  if (r.show_address && direct_present(r.address)) {
    w.centre();
    w.line(r.address);
  }
  if (r.show_phone && direct_present(r.phone)) {
    w.centre();
    w.line("Tel: " + r.phone);
  }
  if (r.show_email && direct_present(r.email)) {
    w.centre();
    w.line(r.email);
  }
}

// The document's title, date, customer and warehouse.
void write_direct_heading(escpos::EscposBuilder& b, ReceiptWriter& w, const PrintTicketRequest& r) {
  w.left();
  w.separator();
  w.centre();
  w.bold_line(r.doc_type);
  if (r.doc_ref) {
    w.centre();
    w.line(*r.doc_ref);
  }
  w.left();
  w.separator();
  w.line("Fecha: " + r.date);
  if (r.show_customer) {
    if (r.customer_fill_in) {
      const std::size_t width = b.chars_per_line();
      for (std::string_view label : {"Cliente: ", "RUC/CI: ", "Correo: ", "Telefono: "}) {
        const std::size_t room = width > label.size() ? width - label.size() : 0;
        w.line(std::string(label) + std::string(std::max<std::size_t>(room, 4), '_'));
      }
    } else {
      w.line("Cliente: " + r.client_name);
      if (direct_present_opt(r.client_dni)) w.line("RUC/CI: " + *r.client_dni);
    }
  }
  if (direct_present_opt(r.warehouse_name)) w.line("Bodega: " + *r.warehouse_name);
}

// The items, the totals and the payments with their change.
void write_direct_amounts(ReceiptWriter& w, const PrintTicketRequest& r) {
  w.separator();
  for (const auto& item : r.items) {
    w.pair(fmt::format("{}x {}", direct_quantity(item.quantity), item.name), direct_money(r, item.total));
    if (direct_present_opt(item.code)) w.line("   [" + *item.code + "]");
  }
  w.separator();
  if (direct_cents(r.sub_total) > 0 && direct_cents(r.sub_total) != direct_cents(r.grand_total)) {
    w.pair("Subtotal", direct_money(r, r.sub_total));
  }
  if (r.show_discount && direct_cents(r.tax_net) > 0) w.pair("IVA", direct_money(r, r.tax_net));
  if (r.show_discount && direct_cents(r.total_discount) > 0) w.pair("Descuento", "-" + direct_money(r, r.total_discount));
  if (direct_cents(r.shipping) > 0) w.pair("Envio", "+" + direct_money(r, r.shipping));
  w.bold_pair("TOTAL", direct_money(r, r.grand_total));
  if (!r.payments.empty()) {
    w.separator();
    std::vector<double> amounts;
    for (const auto& p : r.payments) {
      w.pair(p.method_name, direct_money(r, p.amount));
      amounts.push_back(p.amount);
    }
    const auto paid = mq::money::sum_cents(amounts);
    if (paid && *paid > direct_cents(r.grand_total)) {
      w.pair("Cambio", direct_money(r, mq::money::from_cents(*paid - direct_cents(r.grand_total))));
    }
  }
}

// The seller, the note, the customer's message and the footer.
void write_direct_closing(ReceiptWriter& w, const PrintTicketRequest& r) {
  const bool seller = r.show_seller && direct_present(r.seller_name);
  const bool note = r.show_note && direct_present(r.notes);
  const bool message = r.show_message && direct_present(r.note_customer);
  if (seller || note || message) {
    w.separator();
    w.left();
    if (seller) w.line("Le atendio: " + r.seller_name);
    if (note) w.line("Nota: " + r.notes);
    if (message) {
      w.centre();
      w.line(r.note_customer);
    }
  }
  w.separator();
  w.centre();
  w.bold_line(r.footer_text ? std::string_view(*r.footer_text) : std::string_view("Gracias por su compra!"));
}

std::vector<std::uint8_t> render_direct_ticket_escpos(const PrintTicketRequest& r,
                                                      const escpos::PrintGeometry& geometry) {
  auto b = escpos::EscposBuilder::begin_document(geometry, escpos::current_print_charset());
  ReceiptWriter w(b);
  write_direct_company(b, w, r);
  write_direct_heading(b, w, r);
  write_direct_amounts(w, r);
  write_direct_closing(w, r);
  w.cut();
  return std::move(b).finish();
}

}  // namespace

Result<void> print_ticket_direct(const RequestCtx&, db::Database& db, PrinterPort& port, PrintTicketRequest request) {
  if (text::trim_unicode_space(request.printer_name).empty()) return Error{"No hay impresora configurada"};
  std::vector<std::uint8_t> prefix;
  PrinterTarget target;
  {
    auto guard = TRY(db.read());
    request.date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(guard.conn())), request.date);
    if (direct_ticket_opens_drawer(request.doc_type)) prefix = TRY(receipt_drawer_pulse(guard.conn()));
    target = TRY(find_mapping_by_os_printer(guard.conn(), request.printer_name));
  }
  const auto document = render_direct_ticket_escpos(request, target_print_geometry(target));
  return print_raw_with_prefix(port, prefix, request.printer_name, document);
}

}  // namespace mq::printer
