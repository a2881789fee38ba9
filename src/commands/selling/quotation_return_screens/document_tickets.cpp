// The company block and the ticket of quotations and returns: the same
// content laid out for the receipt printer and as a narrow HTML page.
#include <cmath>

#include <fmt/format.h>

#include "cloud/data_url.hpp"
#include "commands/selling/quotation_return_screens/documents.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/text/html_escape.hpp"
#include "core/text/tax_id_label.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "escpos/builder.hpp"

namespace mq::quotation_return_screens {
namespace {

// Null, empty and blank text all count as absent, so the printed ticket leaves out such an address
// or note.
bool present_text(const std::optional<std::string>& text) {
  return text && !text::trim_unicode_space(*text).empty();
}

std::string dollars(double amount) {
  // Appended, not "$" + text: g++ 12 warns falsely on that form once inlined.
  std::string out = "$";
  out += money::format_money(amount);
  return out;
}

// A figure is shown when it prints as more than "0.00".
bool prints_above_zero(double amount) { return money::to_cents(amount).value_or(0) > 0; }

// A whole quantity without decimals, any other with two (3, but 1.50).
std::string ticket_quantity(double quantity) {
  // The finite test matters for infinity, which equals its own floor and would pass as a whole
  // number; NaN fails the comparison anyway.
  if (std::isfinite(quantity) && quantity == std::floor(quantity)) return money::format_decimal(quantity, 0);
  return money::format_decimal(quantity, 2);
}

// Both texts begin at FROM with a leading space because read_document_company puts the column list
// in front. With no session row the subquery is null, which matches no company, and the second
// text gets its turn.
constexpr std::string_view kSessionCompanySql = " FROM companies WHERE remote_id = "
                                                "(SELECT empresa_id FROM auth_session WHERE id = 1) LIMIT 1";
// The order makes the choice repeatable: with several companies stored, the lowest remote_id is
// taken each time.
constexpr std::string_view kFirstCompanySql = " FROM companies ORDER BY remote_id ASC LIMIT 1";

// The session's company, else the first stored one; none when neither reads.
template <class Row>
std::optional<Row> read_document_company(db::Conn& c, std::string_view columns) {
  // A query that fails is treated like one that finds nothing: the next is tried, and the error is
  // not passed on. A company that cannot be read therefore does not stop the document.
  for (const std::string_view from : {kSessionCompanySql, kFirstCompanySql}) {
    auto row = db::read_record<Row>(c, std::string(columns) + std::string(from), {});
    if (row.ok() && row->has_value()) return std::move(**row);
  }
  return std::nullopt;
}

// Serves any line type that has these four members. Only a null name becomes "Producto"; an empty
// one is kept.
template <class Line>
std::vector<DocumentTicketLine> document_ticket_lines(const std::vector<Line>& lines) {
  std::vector<DocumentTicketLine> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    out.push_back({line.product_name.value_or("Producto"), line.quantity, line.unit_price, line.total});
  }
  return out;
}

// Quotations and returns name these members alike, so one body fills the ticket for both. The
// amounts are copied from the record and not worked out from the lines.
template <class Detail>
DocumentTicket document_ticket(const Detail& d, std::string title, CompanyDocHeader company, bool logo_enabled,
                               std::string date_text) {
  DocumentTicket t;
  t.title = std::move(title);
  t.number = d.doc;
  t.client = d.client_name;
  t.date_text = std::move(date_text);
  t.lines = document_ticket_lines(d.lines);
  t.subtotal = d.sub_total;
  t.iva = d.tax_net;
  t.discount = d.discount;
  t.total = d.grand_total;
  t.notes = d.notes;
  t.company = std::move(company);
  t.logo_enabled = logo_enabled;
  return t;
}

// Passed to the page as a format argument, so the braces stay single. The fixed body width
// imitates a receipt's narrow column on screen.
constexpr std::string_view kTicketStyle =
    "*{box-sizing:border-box}"
    "body{font-family:'Courier New',Courier,monospace;font-size:12px;color:#000;margin:0;padding:4px;width:302px}"
    ".center{text-align:center}.r{text-align:right}.bold{font-weight:bold}"
    "table{width:100%;border-collapse:collapse}td,th{padding:1px 2px;vertical-align:top}"
    ".d{width:52%}.sep{border-top:1px dashed #000;margin:4px 0}"
    ".tot{display:flex;justify-content:space-between;padding:1px 0}"
    ".note{font-size:11px;word-break:break-word}"
    "@media print{body{padding:0}}";

}  // namespace

// Prefers the legal name, whereas the quotation's A4 page prefers the commercial one. COALESCE
// passes over nulls only, so an empty legal name is still used. With no company stored the header
// is default-built and the document goes on without it.
CompanyDocHeader load_company_doc_header(db::Conn& c) {
  auto row = read_document_company<CompanyDocHeader>(
      c, "SELECT COALESCE(legal_name, commercial_name, 'Empresa') AS name, COALESCE(ruc, '') AS ruc, phone, "
         "address, logo_url");
  return row ? std::move(*row) : CompanyDocHeader{};
}

// The legal name is also selected on its own, so quotation_company_html can compare it with the
// display name and leave out a repeat.
QuotationA4Company load_quotation_a4_company(db::Conn& c) {
  auto row = read_document_company<QuotationA4Company>(
      c, "SELECT COALESCE(commercial_name, legal_name, 'Empresa') AS display_name, COALESCE(ruc, '') AS ruc, "
         "legal_name, phone, email, address, logo_url");
  return row ? std::move(*row) : QuotationA4Company{};
}

// The logo is on unless the settings clearly turn it off: a failed query, a missing row or a value
// that is not an integer all give true, and only a stored 0 gives false.
bool document_logo_enabled(db::Conn& c) {
  auto stmt = c.prepare("SELECT mostrar_logo FROM pos_settings_snapshot WHERE id = 1");
  if (!stmt.ok()) return true;
  auto row = stmt->step();
  // The step has to come before the column is looked at, and the type is checked first so that a
  // null is not read as 0 and taken for "off".
  if (!row.ok() || !*row || stmt->column_type(0) != db::ColType::Integer) return true;
  return stmt->int64(0) != 0;
}

// Returns the trimmed value when it can serve as an image source, else nothing: PNG, JPEG or GIF
// as base64 data, or a web address. Other data types and file paths are refused.
std::optional<std::string> document_logo_source(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  const std::string_view src = text::trim_unicode_space(*stored);
  // Only the stored text is lowered, ASCII letters alone, so the prefixes must be written in lower
  // case. Something must also follow the prefix: "data:image/png;base64," by itself is refused,
  // while "DATA:image/PNG;base64,AAAA" is accepted and returned with its case as stored.
  const auto starts = [&](std::string_view prefix) {
    if (src.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char ch = src[i];
      const char lower = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
      if (lower != prefix[i]) return false;
    }
    return src.size() > prefix.size();
  };
  for (const std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,",
                                        "data:image/gif;base64,", "https://", "http://"}) {
    if (starts(prefix)) return std::string(src);
  }
  return std::nullopt;
}

std::string return_document_title(std::string_view doc_mod_kind, bool accented) {
  // The A4 page asks for the accented form and the ticket for the plain one. Any kind other than
  // "01", an empty one included, is titled as a return.
  if (doc_mod_kind == "01") return accented ? "NOTA DE CRÉDITO" : "NOTA DE CREDITO";
  return accented ? "DEVOLUCIÓN" : "DEVOLUCION";
}

DocumentTicket quotation_ticket(const QuotationDetail& q, CompanyDocHeader company, bool logo_enabled,
                                std::string date_text) {
  return document_ticket(q, "COTIZACION", std::move(company), logo_enabled, std::move(date_text));
}

DocumentTicket return_ticket(const SaleReturnDetail& r, CompanyDocHeader company, bool logo_enabled,
                             std::string date_text) {
  return document_ticket(r, return_document_title(r.doc_mod_kind, false), std::move(company), logo_enabled,
                         std::move(date_text));
}

// Alignment and bold stay in force in the printer until changed, so each block sets what it needs
// and puts it back. An alignment of 1 centres and 0 returns to the left, as in ESC/POS. A step
// moved out of its place takes on the mode of whatever precedes it.
std::vector<std::uint8_t> build_document_ticket_escpos(const DocumentTicket& t, const escpos::PrintGeometry& geometry) {
  auto b = escpos::EscposBuilder::begin_document(geometry, escpos::current_print_charset());
  if (t.logo_enabled && t.company.logo_url) {
    // The paper needs the image's own bytes, so the value is decoded here and does not go through
    // document_logo_source. One that yields no bytes prints no logo, and no blank line either.
    const auto logo = cloud::parse_data_url(*t.company.logo_url);
    if (!logo.bytes.empty()) {
      b.set_align(1);
      b.logo(logo.bytes);
      b.newline();
    }
  }
  const auto bold_line = [&](std::string_view text) {
    b.set_bold(1);
    b.line(text);
    b.set_bold(0);
  };
  b.set_align(1);
  bold_line(t.company.name);
  if (!text::trim_unicode_space(t.company.ruc).empty()) {
    b.line(fmt::format("{}: {}", text::tax_id_label(t.company.ruc), t.company.ruc));
  }
  if (present_text(t.company.address)) b.line(*t.company.address);
  b.set_align(0);
  b.separator();
  b.set_align(1);
  bold_line(t.title);
  b.line(t.number);
  b.set_align(0);
  b.separator();
  b.line("Fecha: " + t.date_text);
  b.line("Cliente: " + t.client);
  b.separator();
  for (const auto& line : t.lines) {
    // Two units of "Pan" for 5 in all print "2x Pan" on the left and "$5.00" on the right. The
    // unit price is left to the HTML ticket.
    b.line_left_right(ticket_quantity(line.quantity) + "x " + line.name, dollars(line.total));
  }
  b.separator();
  // Each figure as it prints: a subtotal that reads as the total is not repeated.
  const std::int64_t subtotal = money::to_cents(t.subtotal).value_or(0);
  // Compared in cents, not as doubles, whose tiny differences would print the same figure twice. A
  // subtotal of 10.00 under a total of 11.50 is shown; 10.00 under 10.00 is not. An amount that
  // cannot be turned into cents counts as 0 and hides the line.
  if (subtotal > 0 && subtotal != money::to_cents(t.total).value_or(0)) {
    b.line_left_right("Subtotal", dollars(t.subtotal));
  }
  // IVA and discount follow what would be printed, so a leftover fraction below a cent gives no
  // "$0.00" line. The total below has no such test and is always there.
  if (prints_above_zero(t.iva)) b.line_left_right("IVA", dollars(t.iva));
  if (prints_above_zero(t.discount)) b.line_left_right("Descuento", "-" + dollars(t.discount));
  b.set_bold(1);
  b.line_left_right("TOTAL", dollars(t.total));
  b.set_bold(0);
  if (present_text(t.notes)) {
    b.separator();
    b.line(*t.notes);
  }
  b.separator();
  b.set_align(1);
  bold_line("Gracias por su compra!");
  b.cut();
  // finish is called on a moved builder, so this must stay the last use of it.
  return std::move(b).finish();
}

// Shows more than the paper does: unit prices, and a subtotal and IVA even when they are zero or
// repeat the total. Quantities always carry two decimals, so 3 reads "3.00" here and "3" on the
// receipt.
std::string build_document_ticket_html(const DocumentTicket& t) {
  using text::html_escape;
  std::string logo;
  if (t.logo_enabled) {
    // A page can load its image from a web address, so the wider choice of document_logo_source
    // applies here, where the printed ticket needs embedded data.
    if (auto src = document_logo_source(t.company.logo_url)) {
      logo = fmt::format(R"(<div class="center"><img src="{}" alt="Logo" style="max-width:120px;max-height:60px"></div>)",
                         html_escape(*src));
    }
  }
  std::string rows;
  for (const auto& line : t.lines) {
    rows += fmt::format(R"(<tr><td class="d">{}</td><td class="r">{}</td><td class="r">{}</td><td class="r">{}</td></tr>)",
                        html_escape(line.name), money::format_decimal(line.quantity, 2), dollars(line.unit_price),
                        dollars(line.total));
  }
  // The extra class follows "tot" directly and so needs its leading space, as " bold" has below.
  // Labels and values are not escaped: they are fixed texts and formatted amounts.
  const auto total_row = [](std::string_view label, const std::string& value, std::string_view extra = "") {
    return fmt::format(R"(<div class="tot{}"><span>{}</span><span>{}</span></div>)", extra, label, value);
  };
  std::string totals = total_row("Subtotal", dollars(t.subtotal)) + total_row("IVA", dollars(t.iva));
  if (prints_above_zero(t.discount)) totals += total_row("Descuento", "-" + dollars(t.discount));
  totals += total_row("TOTAL", dollars(t.total), " bold");
  std::string notes;
  // The rule of dashes belongs to the notes and goes away with them when they are blank.
  if (present_text(t.notes)) {
    notes = fmt::format(R"(<div class="sep">{}</div><div class="note">{}</div>)", std::string(32, '-'),
                        html_escape(*t.notes));
  }
  // The title appears three times, as the page's title, the heading and the closing line, and is
  // not escaped because quotation_ticket and return_ticket fill it from fixed texts. Company,
  // client, number and date come from stored data and are escaped. A missing phone or address
  // leaves an empty line.
  return fmt::format(
      R"(<!DOCTYPE html><html lang="es"><head><meta charset="UTF-8"><title>{title}</title><style>{style}</style>)"
      R"(</head><body>{logo}<div class="center bold">{name}</div><div class="center">{label}: {ruc}</div>)"
      R"(<div class="center">{phone}</div><div class="center">{address}</div><div class="sep"></div>)"
      R"(<div class="center bold">{title}</div><div class="center">{number}</div><div class="sep"></div>)"
      R"(<div>Cliente: {client}</div><div>Fecha: {date}</div><div class="sep"></div>)"
      R"(<table><thead><tr><th class="d">Descripcion</th><th class="r">Cant.</th><th class="r">P.U.</th>)"
      R"(<th class="r">Total</th></tr></thead><tbody>{rows}</tbody></table><div class="sep"></div>{totals}{notes})"
      R"(<div class="sep"></div><div class="center">{title}</div></body></html>)",
      fmt::arg("title", t.title), fmt::arg("style", kTicketStyle), fmt::arg("logo", logo),
      fmt::arg("name", html_escape(t.company.name)), fmt::arg("label", text::tax_id_label(t.company.ruc)),
      fmt::arg("ruc", html_escape(t.company.ruc)), fmt::arg("phone", html_escape(t.company.phone.value_or(""))),
      fmt::arg("address", html_escape(t.company.address.value_or(""))), fmt::arg("number", html_escape(t.number)),
      fmt::arg("client", html_escape(t.client)), fmt::arg("date", html_escape(t.date_text)), fmt::arg("rows", rows),
      fmt::arg("totals", totals), fmt::arg("notes", notes));
}

}  // namespace mq::quotation_return_screens
