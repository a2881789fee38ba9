// The two layouts: the pre-bill, never a final document, and the receipt
// of a paid order; both share the lines and totals block.
#include "commands/restaurant/remote_prebill/operations.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "escpos/charset.hpp"

namespace mq::remote_prebill {
namespace {

constexpr std::uint8_t kLeft = 0;
constexpr std::uint8_t kCentre = 1;

std::string money_text(double amount) { return money::format_money(amount); }

// Bold is switched off again because it is printer state and would otherwise carry into the
// following lines.
void bold_pair(escpos::EscposBuilder& b, std::string_view left, std::string_view right) {
  b.set_bold(1);
  b.line_left_right(left, right);
  b.set_bold(0);
}

// Takes the pre-bill type so that a receipt, which derives from it, can be passed directly. The
// identity number is a separate argument because only the receipt has one. It stops after the
// total, leaving each layout to add what was paid and is due.
void prebill_body_lines(escpos::EscposBuilder& b, const PrebillTicket& t, std::optional<std::string_view> identity) {
  b.set_align(kLeft);
  b.separator();
  if (t.table) b.line("Mesa: " + strip_control_chars(*t.table));
  if (t.customer) b.line("Cliente: " + strip_control_chars(*t.customer));
  if (identity) b.line("CI/RUC: " + strip_control_chars(*identity));
  b.separator();
  for (const auto& item : t.items) {
    // The name gets lines of its own, since it may be up to 1000 bytes long. Two units at 3.50
    // then print "2x" against 7.00, followed by the unit price. The line total is printed as
    // received, not recomputed.
    b.wrapped_text(strip_control_chars(item.name), b.chars_per_line());
    b.line_left_right(quantity_text(item.quantity) + "x", money_text(item.total));
    b.line("  Precio unitario: " + money_text(item.price));
  }
  b.separator();
  b.line_left_right("Subtotal", money_text(t.subtotal));
  b.line_left_right("IVA", money_text(t.tax));
  // Written also for no discount: "-0.00".
  b.line_left_right("Descuento", "-" + money_text(t.discount));
  b.line_left_right("Envio", money_text(t.shipping));
  bold_pair(b, "TOTAL", money_text(t.total));
}

// The document opened, its title centred in bold.
escpos::EscposBuilder begin_ticket(const escpos::PrintGeometry& geometry, escpos::PrintCharset charset,
                                   std::string_view title) {
  // The builder is returned with bold off but still centred, so lines such as the reference print
  // centred until prebill_body_lines sets left alignment.
  auto b = escpos::EscposBuilder::begin_document(geometry, charset);
  b.set_align(kCentre);
  b.set_bold(1);
  b.line(title);
  b.set_bold(0);
  return b;
}

// Treats blank text like absent text, so no label is printed without a value. The view points into
// the ticket's own string and is valid only while that string lives.
std::optional<std::string_view> trimmed_present(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

// Printer commands start with control bytes such as ESC (0x1B), so names from a job must not carry
// them into the output. The filter works on code points because the same values occur as bytes
// inside valid UTF-8: "É" is C3 89. A line break is dropped, not replaced, so "a\nb" becomes "ab".
std::string strip_control_chars(std::string_view text) {
  std::u32string kept;
  for (char32_t c : escpos::code_points(text)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    kept.push_back(c);
  }
  return escpos::utf8_of(kept);
}

std::string quantity_text(double quantity) {
  std::string out = money::format_decimal(quantity, 6);
  // Only digits after a point may go; without this test a whole "100" would shrink to "1".
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    // "1.000000" loses its zeros and is left as "1.", so the point goes too.
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out;
}

std::vector<std::uint8_t> render_remote_prebill(const PrebillTicket& t, const escpos::PrintGeometry& geometry,
                                                escpos::PrintCharset charset) {
  auto b = begin_ticket(geometry, charset, "PRECUENTA");
  b.line("PENDIENTE DE PAGO");
  b.line("NO ES COMPROBANTE FINAL");
  if (t.ref) b.line(strip_control_chars(*t.ref));
  // A pre-bill has no identity number to show.
  prebill_body_lines(b, t, std::nullopt);
  b.line_left_right("Pagado", money_text(t.paid_amount));
  // Always shown on a pre-bill, 0.00 included.
  bold_pair(b, "Pendiente", money_text(t.due));
  b.separator();
  // The shared block left the alignment at left, so the closing notice has to be centred again.
  b.set_align(kCentre);
  b.line("NO ES COMPROBANTE FINAL");
  b.cut();
  // Finishing consumes the builder, so this must stay the last use of it.
  return std::move(b).finish();
}

std::vector<std::uint8_t> render_remote_receipt(const ReceiptTicket& t, const escpos::PrintGeometry& geometry,
                                                escpos::PrintCharset charset) {
  auto b = begin_ticket(geometry, charset, "CUENTA");
  if (t.ref) b.line(strip_control_chars(*t.ref));
  if (const auto number = trimmed_present(t.doc_number)) b.line("Comprobante: " + strip_control_chars(*number));
  prebill_body_lines(b, t, trimmed_present(t.customer_id_number));
  // The whole block goes when there are no payments, so the heading never stands alone.
  if (!t.payments.empty()) {
    b.separator();
    b.line("Forma de pago");
    for (const auto& p : t.payments) {
      b.line_left_right(strip_control_chars(text::trim_unicode_space(p.method)), money_text(p.amount));
    }
  }
  b.line_left_right("Pagado", money_text(t.paid_amount));
  // Shown when it prints as more than "0.00".
  if (money::to_cents(t.due).value_or(0) > 0) bold_pair(b, "Pendiente", money_text(t.due));
  // Tested in cents like the amount due, so change that is absent, zero or not convertible prints
  // no line.
  if (t.change && money::to_cents(*t.change).value_or(0) > 0) bold_pair(b, "Vuelto", money_text(*t.change));
  // Printed without strip_control_chars because the checks have already limited it to digits. It
  // is wrapped since 49 digits may not fit on one line of narrow paper.
  if (const auto key = trimmed_present(t.access_key)) {
    b.separator();
    b.line("Clave de acceso:");
    b.wrapped_text(*key, b.chars_per_line());
  }
  b.separator();
  b.set_align(kCentre);
  b.line("Gracias por su compra");
  b.cut();
  return std::move(b).finish();
}

}  // namespace mq::remote_prebill
