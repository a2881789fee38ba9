// The sale ticket as a self-contained HTML page 302 px wide, the same
// sections under the same flags as the printed receipt.
#include <string>

#include <fmt/format.h>

#include "commands/selling/ticket/ticket.hpp"
#include "commands/selling/ticket/ticket_format.hpp"
#include "core/text/ascii_case.hpp"

namespace mq::ticket {
namespace {

// The adjacent literals join into one string with nothing between them, so each rule must be
// complete across the breaks. With border-box the 4px padding counts inside the 302px width,
// leaving 294px for content.
constexpr std::string_view kTicketHtmlStyle =
    "*{box-sizing:border-box}"
    "body{font-family:'Courier New',Courier,monospace;font-size:12px;margin:0;padding:4px;width:302px;color:#000}"
    ".center{text-align:center}.r{text-align:right}.bold{font-weight:bold}.big{font-size:14px}"
    "table{width:100%;border-collapse:collapse}td,th{padding:1px 2px;vertical-align:top}"
    ".d{width:50%}.sep{border-top:1px dashed #000;margin:4px 0}"
    ".pr,.tot{display:flex;justify-content:space-between;padding:1px 0}"
    ".note{font-size:11px;word-break:break-word}.unit{font-size:10px;color:#333}"
    ".clave{font-size:9px;word-break:break-all}.save{color:#0a7d33}"
    ".logo{max-width:70%;max-height:60px;object-fit:contain}"
    "@media print{@page{margin:0;size:auto}body{padding:4px}}";

constexpr std::string_view kTicketSep = "<div class=\"sep\"></div>";

// A unit price keeps its decimals: the company's count of them (0 to 4), by
// the money rule.
std::string ticket_price(double x, int decimals) {
  // Counts outside the range are clamped: -1 becomes 0 and 7 becomes 4. Only the unit price
  // follows this setting; line totals and the amounts below the table go through ticket_money.
  return "$" + money::format_decimal(x, decimals < 0 ? 0 : (decimals > 4 ? 4 : decimals));
}

// `cls` and `label` are fixed markup; `value` is escaped here.
std::string ticket_div(std::string_view cls, std::string_view label, std::string_view value) {
  // An empty cls leaves the class attribute out altogether.
  const std::string open = cls.empty() ? "<div>" : fmt::format("<div class=\"{}\">", cls);
  return open + std::string(label) + html_escape_text(value) + "</div>";
}

// Unlike ticket_div, this escapes nothing. Callers pass fixed labels and formatted amounts, and
// must escape any stored text themselves, as the payment rows do with the method name.
std::string ticket_pair(std::string_view cls, std::string_view label, std::string_view value) {
  return fmt::format("<div class=\"{}\"><span>{}</span><span>{}</span></div>", cls, label, value);
}

std::string ticket_html_header(const SaleTicketData& d) {
  std::string out;
  if (d.logo_src) {
    std::string src;
    // html_escape_text keeps quotes, but this value sits inside a double-quoted attribute, where a
    // quote would end it early. Quotes are replaced after the escaping, so the "&" of "&quot;" is
    // not escaped a second time.
    for (char ch : html_escape_text(*d.logo_src)) src += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    out += "<div class=\"center\"><img src=\"" + src + "\" alt=\"Logo\" class=\"logo\"></div>";
  }
  if (d.mostrar_nombre_comercial && !ticket_blank(d.company_name)) out += ticket_div("center bold big", "", d.company_name);
  if (d.mostrar_ruc && !ticket_blank(d.company_ruc)) {
    out += ticket_div("center", ticket_ten_digit_id(d.company_ruc) ? "C.I.: " : "RUC: ", d.company_ruc);
  }
  if (d.show_address && !ticket_blank(d.company_address)) out += ticket_div("center", "", d.company_address);
  if (d.show_phone && !ticket_blank(d.company_phone)) out += ticket_div("center", "Tel: ", d.company_phone);
  if (d.show_email && !ticket_blank(d.company_email)) out += ticket_div("center", "", d.company_email);
  return out;
}

std::string ticket_html_document(const SaleTicketData& d) {
  std::string out;
  if (d.is_invoice) {
    out += "<div class=\"center bold\">FACTURA</div>";
    if (d.mostrar_numero_venta) out += ticket_div("center", "FACT N°: ", d.sale_number);
    if (!d.environment.empty()) out += ticket_div("center", "AMBIENTE: ", d.environment);
    // The key gets the "clave" class, which uses a smaller font and may break at any character. It
    // is one long word, and without that break it could run past the page width.
    if (!ticket_blank(d.access_key)) {
      out += "<div class=\"center\">CLAVE DE ACCESO:</div>";
      out += ticket_div("center clave", "", d.access_key);
    }
    // The same test as on the printed receipt: any state other than "autorizado", in whatever
    // letter case, shows the notice, and so does an empty one.
    if (text::ascii_lower(d.sri_state) != "autorizado") {
      out += "<div class=\"center bold\">* DOCUMENTO PENDIENTE DE AUTORIZACION SRI *</div>";
    }
  } else {
    out += "<div class=\"center bold\">NOTA DE VENTA</div>";
    if (d.mostrar_numero_venta) out += ticket_div("center", "VENTA N°: ", d.sale_number);
  }
  return out;
}

std::string ticket_html_client(const SaleTicketData& d) {
  // Hides the customer's rows only; the date is added by the caller and stays.
  if (!d.show_customer) return {};
  std::string out = ticket_div("", "Cliente: ", d.client_name) + ticket_div("", "RUC/CI: ", d.client_dni);
  if (!ticket_blank(d.client_address)) out += ticket_div("", "Direccion: ", d.client_address);
  if (!ticket_blank(d.client_email)) out += ticket_div("", "Correo: ", d.client_email);
  return out;
}

std::string ticket_html_line(const SaleTicketLine& l, int decimals) {
  // Non-breaking spaces make the child indent, since a browser drops ordinary spaces at the start
  // of a cell. From here on name holds markup, so each stored text is escaped before it is
  // appended.
  std::string name = (l.is_child ? "&nbsp;&nbsp;&nbsp;- " : "") + html_escape_text(l.name);
  if (l.unit_name && !ticket_blank(*l.unit_name)) {
    name += "<br><span class=\"unit\">" + html_escape_text(*l.unit_name) + "</span>";
  }
  if (l.promotion_name && !ticket_blank(*l.promotion_name)) {
    name += "<br><span class=\"unit\">\u2605 " + html_escape_text(*l.promotion_name) + "</span>";
  }
  // name goes in as finished markup and must not be escaped again. Braces inside a product name
  // are harmless to the formatting, because fmt looks for placeholders only in the format string.
  return fmt::format("<tr><td class=\"d\">{}</td><td class=\"r\">{}</td><td class=\"r\">{}</td><td class=\"r\">{}</td></tr>",
                     name, ticket_quantity(l.quantity), ticket_price(l.unit_price, decimals),
                     ticket_money(l.total_price));
}

std::string ticket_html_totals(const SaleTicketData& d) {
  std::string out;
  // As on the printed receipt, the flag covers the tax rows together with the discount.
  if (d.show_discount) {
    for (const auto& tax : d.taxes) {
      out += ticket_pair("tot", fmt::format("IVA {:.0f}%", tax.rate), ticket_money(tax.amount));
    }
    if (ticket_cents(d.discount) > 0) out += ticket_pair("tot", "Descuento", "-" + ticket_money(d.discount));
  }
  out += ticket_pair("tot bold", "TOTAL", ticket_money(d.grand_total));
  // The limit is above one cent, so a retention of 0.01 shows no row and 0.02 does.
  if (ticket_cents(d.retention_amount) > 1) {
    out += ticket_pair("tot", "Retención", "-" + ticket_money(d.retention_amount));
  }
  // The helper never returns less than zero: a total of 20.00 with 25.00 paid gives 0 rather than
  // -500, and neither row appears.
  const std::int64_t balance = ticket_balance_cents(d.grand_total, d.paid_amount, d.retention_amount);
  if (balance > 1) {
    out += ticket_pair("tot", "Pagado", ticket_money(d.paid_amount));
    out += ticket_pair("tot", "Saldo", ticket_money(money::from_cents(balance)));
  }
  if (d.show_savings && ticket_cents(d.savings) > 0) {
    out += ticket_pair("tot save", "Tu ahorro", ticket_money(d.savings));
  }
  return out;
}

std::string ticket_html_payments(const SaleTicketData& d) {
  // An early empty result also leaves out the separator, so the page does not end up with two
  // rules in a row.
  if (!d.mostrar_metodos_pago || d.payments.empty()) return {};
  std::string out(kTicketSep);
  for (const auto& p : d.payments) out += ticket_pair("pr", html_escape_text(p.method_name), ticket_money(p.amount));
  // A payment's amount excludes its change, and received adds the two. Payments of 12.50 with 7.50
  // change and 10.00 with none give 3000 cents received and 750 of change.
  const TicketChange handed = ticket_change(d.payments);
  if (handed.change > 0) {
    out += ticket_pair("pr", "Recibido", ticket_money(money::from_cents(handed.received)));
    out += ticket_pair("pr", "Cambio", ticket_money(money::from_cents(handed.change)));
  }
  return out;
}

std::string ticket_html_notes(const SaleTicketData& d) {
  std::string out;
  if (d.show_seller && !ticket_blank(d.seller_name)) out += ticket_div("note", "Le atendio: ", d.seller_name);
  if (d.show_note && !ticket_blank(d.notes)) out += ticket_div("note", "Nota: ", d.notes);
  if (d.show_message && !ticket_blank(d.note_customer)) out += ticket_div("center note", "", d.note_customer);
  return out;
}

}  // namespace

// Works in one pass over the input, so entities it writes are never escaped again: "a<b & c"
// becomes "a&lt;b &amp; c". The bytes of multi-byte UTF-8 characters fall through unchanged, as
// none of them can equal these three ASCII characters. Output may outgrow the reserved size, which
// is only a starting capacity.
std::string html_escape_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += ch;
    }
  }
  return out;
}

// Joins the sections in reading order: header, document, date and customer, line table, totals,
// payments and notes. The sections return plain fragments, and those with nothing to show return
// an empty string, so they can be appended without a test.
std::string render_sale_ticket_html(const SaleTicketData& d) {
  std::string lines;
  for (const auto& l : d.lines) lines += ticket_html_line(l, d.decimals);
  // The charset is declared ahead of all text because labels such as "Retención" contain non-ASCII
  // characters.
  std::string out = "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><style>";
  out += kTicketHtmlStyle;
  out += "</style></head><body>";
  out += ticket_html_header(d);
  out += kTicketSep;
  out += ticket_html_document(d);
  out += kTicketSep;
  out += ticket_div("", "Fecha: ", d.date);
  out += ticket_html_client(d);
  out += kTicketSep;
  out += "<table><thead><tr><th class=\"d\">Descripcion</th><th class=\"r\">Cant.</th><th class=\"r\">P.U.</th>"
         "<th class=\"r\">Total</th></tr></thead><tbody>";
  out += lines;
  out += "</tbody></table>";
  out += kTicketSep;
  out += ticket_html_totals(d);
  // The payments bring their own separator when present; the notes follow directly without one.
  out += ticket_html_payments(d);
  out += ticket_html_notes(d);
  out += kTicketSep;
  out += "<div class=\"center\">Gracias por su compra</div></body></html>";
  return out;
}

}  // namespace mq::ticket
