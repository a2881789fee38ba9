/*
 * Lays out one sale's receipt as ESC/POS bytes. The renderer at the bottom opens a builder for the
 * paper geometry and the current character set, wraps it in a writer that filters text, and runs
 * four sections in print order: company, heading, amounts, closing. Alignment and bold are printer
 * state that carries over from one section to the next. The amounts section sets no alignment and
 * relies on the heading having ended on the left, so moving a section means checking what state it
 * inherits.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "commands/selling/ticket/ticket.hpp"
#include "commands/selling/ticket/ticket_format.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::ticket {
namespace {

using escpos::printable_text;

// Every stored value placed on the ticket goes through printable_text, so a
// name or note holding ESC or GS prints spaces, never a printer command.
class SaleTicketWriter {
 public:
  // Holds a reference only, so the builder must outlive the writer; the renderer declares the
  // builder first for that reason.
  explicit SaleTicketWriter(escpos::EscposBuilder& b) : m_b(b) {}
  // Only the value is filtered. The prefix goes out as given, so callers pass fixed text there and
  // never a stored value.
  void line(std::string_view prefix, std::string_view value) { m_b.line(std::string(prefix) + printable_text(value)); }
  // Both sides are filtered, which lets callers put stored names, such as a product or a payment
  // method, on the left.
  void pair(std::string_view left, std::string_view right) {
    m_b.line_left_right(printable_text(left), printable_text(right));
  }
  void bold_line(std::string_view text) {
    m_b.set_bold(1);
    line("", text);
    m_b.set_bold(0);
  }
  void centre() { m_b.set_align(1); }
  void left() { m_b.set_align(0); }
  void separator() { m_b.separator(); }

 private:
  escpos::EscposBuilder& m_b;
};

// The logo and the company lines the settings ask to show, centred.
void write_ticket_company(escpos::EscposBuilder& b, SaleTicketWriter& w, const SaleTicketData& d) {
  if (d.logo_bytes) {
    w.centre();
    b.logo(*d.logo_bytes);
    b.newline();
  }
  // Needed outside the logo branch too: without a logo nothing has centred the printer yet.
  w.centre();
  if (d.mostrar_nombre_comercial && !ticket_blank(d.company_name)) w.bold_line(d.company_name);
  if (d.mostrar_ruc && !ticket_blank(d.company_ruc)) {
    w.line(ticket_ten_digit_id(d.company_ruc) ? "C.I.: " : "RUC: ", d.company_ruc);
  }
  if (d.show_address && !ticket_blank(d.company_address)) w.line("", d.company_address);
  if (d.show_phone && !ticket_blank(d.company_phone)) w.line("Tel: ", d.company_phone);
  if (d.show_email && !ticket_blank(d.company_email)) w.line("", d.company_email);
}

// The document's kind and number, the date and the customer.
void write_ticket_heading(SaleTicketWriter& w, const SaleTicketData& d) {
  w.left();
  w.separator();
  w.centre();
  if (d.is_invoice) {
    w.bold_line("FACTURA");
    if (d.mostrar_numero_venta) w.line("FACT N: ", d.sale_number);
    if (!d.environment.empty()) w.line("AMBIENTE: ", d.environment);
    if (!ticket_blank(d.access_key)) {
      w.line("", "CLAVE DE ACCESO:");
      // The key is printed from the left margin, then centring is restored for the pending notice
      // that may follow.
      w.left();
      w.line("", d.access_key);
      w.centre();
    }
    // Case is ignored, so "AUTORIZADO" counts as authorised; an empty or other state prints the
    // notice.
    if (text::ascii_lower(d.sri_state) != "autorizado") w.bold_line("* PENDIENTE DE AUTORIZACION SRI *");
  } else {
    w.bold_line("NOTA DE VENTA");
    if (d.mostrar_numero_venta) w.line("VENTA N: ", d.sale_number);
  }
  w.left();
  w.separator();
  w.line("Fecha: ", d.date);
  if (d.show_customer) {
    w.line("Cliente: ", d.client_name);
    w.line("RUC/CI: ", d.client_dni);
    if (!ticket_blank(d.client_address)) w.line("Direccion: ", d.client_address);
    if (!ticket_blank(d.client_email)) w.line("Correo: ", d.client_email);
  }
}

// The lines, the taxes and totals, what is still owed and the payments.
void write_ticket_amounts(escpos::EscposBuilder& b, SaleTicketWriter& w, const SaleTicketData& d) {
  w.separator();
  for (const auto& l : d.lines) {
    // A quantity of 2 gives "2x name" and 1.5 gives "1.50x name"; a child line then gets an indent
    // and a dash in front.
    const std::string item = ticket_quantity(l.quantity) + "x " + l.name;
    w.pair(l.is_child ? "   - " + item : item, ticket_money(l.total_price));
    if (l.unit_name && !ticket_blank(*l.unit_name)) w.line("   ", *l.unit_name);
    if (l.promotion_name && !ticket_blank(*l.promotion_name)) w.line("   * ", *l.promotion_name);
  }
  w.separator();
  // This one flag hides the tax rows as well as the discount.
  if (d.show_discount) {
    for (const auto& tax : d.taxes) w.pair(fmt::format("IVA {:.0f}%", tax.rate), ticket_money(tax.amount));
    if (ticket_cents(d.discount) > 0) w.pair("Descuento", "-" + ticket_money(d.discount));
  }
  // Bold is switched by hand because bold_line prints a single text, while the total is a left and
  // right pair.
  b.set_bold(1);
  w.pair("TOTAL", ticket_money(d.grand_total));
  b.set_bold(0);
  if (ticket_cents(d.retention_amount) > 1) w.pair("Retencion", "-" + ticket_money(d.retention_amount));
  // With a total of 100.00, 60.00 paid and 10.00 retained, the balance is 3000 cents and both rows
  // print. A balance of 0 or 1 cent prints neither.
  const std::int64_t balance = ticket_balance_cents(d.grand_total, d.paid_amount, d.retention_amount);
  if (balance > 1) {
    w.pair("Pagado", ticket_money(d.paid_amount));
    w.pair("Saldo", ticket_money(money::from_cents(balance)));
  }
  if (d.show_savings && ticket_cents(d.savings) > 0) w.pair("Tu ahorro", ticket_money(d.savings));
  if (d.mostrar_metodos_pago && !d.payments.empty()) {
    w.separator();
    for (const auto& p : d.payments) w.pair(p.method_name, ticket_money(p.amount));
    const TicketChange handed = ticket_change(d.payments);
    if (handed.change > 0) {
      w.pair("Recibido", ticket_money(money::from_cents(handed.received)));
      w.pair("Cambio", ticket_money(money::from_cents(handed.change)));
    }
  }
}

// The seller, the note, the customer's message and the thanks.
void write_ticket_closing(SaleTicketWriter& w, const SaleTicketData& d) {
  // Worked out before printing so that the separator appears only when at least one of the three
  // lines follows it.
  const bool seller = d.show_seller && !ticket_blank(d.seller_name);
  const bool note = d.show_note && !ticket_blank(d.notes);
  const bool message = d.show_message && !ticket_blank(d.note_customer);
  if (seller || note || message) {
    w.separator();
    w.left();
    if (seller) w.line("Le atendio: ", d.seller_name);
    if (note) w.line("Nota: ", d.notes);
    if (message) {
      w.centre();
      w.line("", d.note_customer);
    }
  }
  w.separator();
  w.centre();
  w.bold_line("Gracias por su compra");
}

}  // namespace

std::vector<std::uint8_t> render_sale_ticket_escpos(const SaleTicketData& d, const escpos::PrintGeometry& geometry) {
  auto b = escpos::EscposBuilder::begin_document(geometry, escpos::current_print_charset());
  SaleTicketWriter w(b);
  write_ticket_company(b, w, d);
  write_ticket_heading(w, d);
  write_ticket_amounts(b, w, d);
  write_ticket_closing(w, d);
  b.cut();
  // finish is called on the moved builder, so neither b nor the writer that refers to it may be
  // used afterwards.
  return std::move(b).finish();
}

}  // namespace mq::ticket
