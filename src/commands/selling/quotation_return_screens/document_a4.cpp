// The A4 documents of quotations and returns: a quotation as a commercial
// offer, a return as a plain bordered credit document.
#include <fmt/format.h>

#include "commands/selling/quotation_return_screens/documents.hpp"
#include "core/money/money.hpp"
#include "core/text/html_escape.hpp"
#include "core/text/tax_id_label.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::quotation_return_screens {
namespace {

using text::html_escape;

// Blank text counts as absent: nullopt, "" and "  " all give false, while " x " gives true. The
// builders below use it to leave out a whole line instead of printing a label with nothing after
// it.
bool a4_present(const std::optional<std::string>& text) {
  return text && !text::trim_unicode_space(*text).empty();
}

// The amount's dollar sign comes first, so callers that show a deduction put the minus in front of
// the result: a discount of 5 reads "-$5.00".
std::string a4_dollars(double amount) {
  // Appended, not "$" + text: g++ 12 warns falsely on that form once inlined.
  std::string out = "$";
  out += money::format_money(amount);
  return out;
}

// The pieces of one labelled line joined by a bar, or nothing when none.
std::string a4_contact_block(std::string_view css_class, std::vector<std::string> parts) {
  // Empty pieces are skipped and the bar is added only once something has been joined. A phone
  // without an email therefore gives no dangling bar. The pieces go in as they are, so they must
  // already be HTML, as a4_labelled makes them.
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += " &nbsp;|&nbsp; ";
    joined += part;
  }
  if (joined.empty()) return "";
  return fmt::format(R"(<div class="{}">{}</div>)", css_class, joined);
}

// The label is written as markup and must be a fixed text; only the value is escaped. A blank
// value gives an empty string, which a4_contact_block then skips.
std::string a4_labelled(std::string_view label, const std::optional<std::string>& value) {
  if (!a4_present(value)) return "";
  return fmt::format("<b>{}</b> {}", label, html_escape(*value));
}

// The eight cells follow the order of the headings in quotation_a4_html, and their col- classes
// are the ones that set the widths there. Adding or moving a column means changing the row, the
// heading and the style together.
std::string quotation_a4_row(std::size_t number, const QuotationLine& line) {
  // The code is trimmed before it is shown, and a missing or blank one becomes a dash so the cell
  // is not empty.
  const std::string code = a4_present(line.product_code)
                               ? html_escape(text::trim_unicode_space(*line.product_code))
                               : std::string("-");
  // The product name falls back to "Producto" only when it is null; an empty name stays empty. A
  // discount of 2.5 prints as "-$2.50", and one of 0 as a plain "$0.00" without a minus.
  return fmt::format(
      R"(<tr><td class="col-num">{}</td><td class="col-code mono">{}</td><td class="col-desc">{}</td>)"
      R"(<td class="col-qty r">{}</td><td class="col-price r">{}</td><td class="col-disc r">{}</td>)"
      R"(<td class="col-tax r">{}</td><td class="col-total r bold">{}</td></tr>)",
      number, code, html_escape(line.product_name.value_or("Producto")), money::format_decimal(line.quantity, 2),
      a4_dollars(line.unit_price), line.discount > 0 ? "-" + a4_dollars(line.discount) : std::string("$0.00"),
      a4_dollars(line.tax_net), a4_dollars(line.total));
}

// This text reaches the page as a format argument, not as part of the format string, so its braces
// stay single. The exact colour adjustment makes browsers print the backgrounds, without which the
// white text of the total row would be lost on paper. The pre-wrap of the notes keeps their line
// breaks, which HTML would fold into spaces.
constexpr std::string_view kQuotationA4Style =
    "@page{size:A4;margin:12mm}*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "body{font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,sans-serif;"
    "font-size:11px;color:#334155;background:#fff;line-height:1.45;margin:0}"
    "table{border-collapse:collapse}.header-table,.bottom-table{width:100%}"
    ".company-col,.bottom-left{width:58%;vertical-align:top}.doc-col,.bottom-right{width:42%;vertical-align:top}"
    ".company-logo{max-width:220px;max-height:75px;object-fit:contain}"
    ".company-name{font-size:16px;font-weight:800}"
    ".doc-card,.client-card{background:#f8fafc;border:1px solid #e2e8f0;border-radius:8px;padding:10px}"
    ".doc-card{text-align:right}.client-card{margin-top:12px}"
    ".doc-title{font-size:18px;font-weight:800;color:#0f2742}"
    ".doc-badge{display:inline-block;background:#e0f2fe;color:#0284c7;font-size:13px;font-weight:bold;"
    "padding:2px 8px;border-radius:4px}"
    ".status-pill{background:#fef3c7;color:#92400e;text-transform:uppercase;border-radius:999px;padding:1px 8px}"
    ".client-section-title,.items-table th{text-transform:uppercase;font-size:9.5px}"
    ".items-table{width:100%;margin-top:12px}.items-table th{background:#f1f5f9;border-bottom:2px solid #cbd5e1}"
    ".items-table td,.items-table th{padding:5px 6px}"
    ".col-num{width:4%;text-align:center}.col-code{width:14%}.col-desc{width:38%;font-weight:600}"
    ".col-qty{width:8%}.col-price{width:11%}.col-disc{width:9%}.col-tax{width:8%}.col-total{width:12%}"
    ".r{text-align:right}.bold{font-weight:bold}"
    ".mono{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,\"Liberation Mono\",monospace}"
    ".notes-body{white-space:pre-wrap}.terms-box{border-left:2px solid #0284c7;padding-left:8px;margin-top:8px}"
    ".text-danger{color:#dc2626}.totals-table{width:100%}"
    ".grand-row td{background:#0f2742;color:#fff;font-size:13px;font-weight:800}"
    ".doc-footer{margin-top:16px;border-top:1px solid #e2e8f0;font-size:9px;color:#94a3b8;display:flex;"
    "justify-content:space-between;padding-top:4px}";

constexpr std::string_view kReturnA4Style =
    "@page{size:A4;margin:14mm}*{box-sizing:border-box}body{font:12px Arial,sans-serif;color:#111}"
    ".header{display:flex;justify-content:space-between;border-bottom:2px solid #111;padding-bottom:10px}"
    "img{max-width:180px;max-height:75px}h1{font-size:19px;margin:0}"
    "table{width:100%;border-collapse:collapse;margin-top:14px}td,th{border:1px solid #777;padding:6px}"
    "th{background:#eee}.r{text-align:right}.totals{width:42%;margin-left:auto}"
    ".notes{margin-top:16px;border:1px solid #999;padding:10px;white-space:pre-wrap}";

}  // namespace

namespace {

// The company column: logo, name, legal name, tax id, address and contacts.
std::string quotation_company_html(const QuotationA4Company& company, bool logo_enabled) {
  // The image needs both the switch and a stored value that document_logo_source accepts;
  // otherwise not even its wrapper is written. The source is escaped because it lands inside an
  // attribute.
  std::string logo;
  if (logo_enabled) {
    if (auto src = document_logo_source(company.logo_url)) {
      logo = fmt::format(R"(<div class="logo-wrapper"><img class="company-logo" src="{}" alt="Logo"></div>)",
                         html_escape(*src));
    }
  }
  std::string legal;
  // The legal name is shown only when it differs from the heading. load_quotation_a4_company uses
  // the legal name as the display name when the commercial one is null, so without this test it
  // would be printed twice. Blanks around the names are ignored, but case is not: "Uno" and "UNO"
  // give both lines.
  if (a4_present(company.legal_name) &&
      text::trim_unicode_space(*company.legal_name) != text::trim_unicode_space(company.display_name)) {
    legal = fmt::format(R"(<div class="company-legal"><b>Razón Social:</b> {}</div>)",
                        html_escape(*company.legal_name));
  }
  std::string identity;
  // The tax id is a plain string that the query fills with '' when null, so blank is the sign of a
  // missing one. The label is chosen from the number itself and disappears along with it.
  if (!text::trim_unicode_space(company.ruc).empty()) {
    identity = fmt::format(R"(<div class="company-meta"><b>{}:</b> {}</div>)", text::tax_id_label(company.ruc),
                           html_escape(company.ruc));
  }
  std::string address;
  if (a4_present(company.address)) {
    address = fmt::format(R"(<div class="company-meta">{}</div>)", a4_labelled("Dirección:", company.address));
  }
  // Phone and email share one line; with both blank the block is empty and adds no div to the
  // column.
  const std::string contact =
      a4_contact_block("company-meta", {a4_labelled("Tel:", company.phone), a4_labelled("Email:", company.email)});
  // Parts that do not apply are empty strings by now, so the column closes up without gaps. The
  // display name is the one part that is written in every case.
  return fmt::format(R"({}<div class="company-name">{}</div>{}{}{}{})", logo, html_escape(company.display_name),
                     legal, identity, address, contact);
}

// The client card's lines: name, tax id, address and contacts.
std::string quotation_client_html(const QuotationDetail& q) {
  // The client's name is printed even when empty, while the lines below it appear only when they
  // have text. The id's label is a fixed one here; the company's comes from tax_id_label.
  std::string client_identity;
  if (a4_present(q.client_dni)) {
    client_identity = fmt::format(R"(<div class="client-meta">{}</div>)", a4_labelled("RUC / C.I.:", q.client_dni));
  }
  std::string client_address;
  if (a4_present(q.client_address)) {
    client_address = fmt::format(R"(<div class="client-meta">{}</div>)", a4_labelled("Dirección:", q.client_address));
  }
  const std::string client_contact = a4_contact_block(
      "client-meta", {a4_labelled("Teléfono:", q.client_phone), a4_labelled("Email:", q.client_email)});
  return fmt::format(R"(<div class="client-name">{}</div>{}{}{})", html_escape(q.client_name), client_identity,
                     client_address, client_contact);
}

// The extra class is glued straight onto "tot-val", so it must bring its own leading space: "
// text-danger" gives "tot-val text-danger". Label and value are inserted without escaping, which
// fits the fixed labels and formatted amounts passed here.
std::string quotation_totals_row(std::string_view label, const std::string& value, std::string_view value_class = "") {
  return fmt::format(R"(<tr><td class="tot-label">{}</td><td class="tot-val{}">{}</td></tr>)", label, value_class,
                     value);
}

std::string quotation_totals_html(const QuotationDetail& q) {
  // The amounts are those of the record; nothing is added up again from the lines. Subtotal, IVA
  // and total always have a row, discount and shipping only above zero. With a subtotal of 100, a
  // discount of 10, IVA of 13.50 and no shipping, the rows are Subtotal, Descuento, IVA and TOTAL.
  std::string totals = quotation_totals_row("Subtotal:", a4_dollars(q.sub_total));
  if (q.discount > 0) totals += quotation_totals_row("Descuento:", "-" + a4_dollars(q.discount), " text-danger");
  totals += quotation_totals_row("IVA:", a4_dollars(q.tax_net));
  if (q.shipping > 0) totals += quotation_totals_row("Envío / Flete:", a4_dollars(q.shipping));
  // Written out instead of going through quotation_totals_row, because the class that colours it
  // belongs on the row and that helper only sets one on the value's cell.
  totals += fmt::format(R"(<tr class="grand-row"><td class="tot-label">TOTAL:</td><td class="tot-val">{}</td></tr>)",
                        a4_dollars(q.grand_total));
  return totals;
}

}  // namespace

// Works from its arguments alone: the caller has read the record, the company and the switch, and
// has formatted the date. Each fragment is turned into HTML before the final format, which inserts
// its arguments as they are, so a new field has to be escaped before it is passed there.
std::string quotation_a4_html(const QuotationDetail& q, const QuotationA4Company& company, bool logo_enabled,
                              std::string_view date_text) {
  const std::string company_html = quotation_company_html(company, logo_enabled);
  std::string seller;
  // A quotation with no recorded creator loses the whole seller row, label included.
  if (a4_present(q.created_by)) {
    seller = fmt::format(R"(<div class="meta-row"><span class="meta-label">Vendedor:</span> )"
                         R"(<span class="meta-val">{}</span></div>)",
                         html_escape(*q.created_by));
  }
  const std::string client_html = quotation_client_html(q);
  std::string rows;
  // Lines are numbered from 1 in their stored order. A quotation without lines still gives a full
  // page, with an empty table body and its totals.
  for (std::size_t i = 0; i < q.lines.size(); ++i) rows += quotation_a4_row(i + 1, q.lines[i]);
  const std::string totals = quotation_totals_html(q);
  std::string notes;
  // The notes are escaped but not trimmed, so their own spacing and line breaks reach the pre-wrap
  // block.
  if (a4_present(q.notes)) {
    notes = fmt::format(R"(<div class="notes-card"><div class="notes-title">Observaciones / Notas:</div>)"
                        R"(<div class="notes-body">{}</div></div>)",
                        html_escape(*q.notes));
  }
  // Number and date are escaped once here because each appears twice on the page: the number in
  // the title and the badge, the date in the card and the footer.
  const std::string doc = html_escape(q.doc);
  const std::string date = html_escape(date_text);
  // Named arguments let a value repeat and keep the markup readable. Any literal brace added to
  // this text would have to be doubled. The 15 days of validity are fixed wording in two places,
  // the card and the terms, and are not worked out from the date, so both must change together.
  return fmt::format(
      R"(<!DOCTYPE html><html lang="es"><head><meta charset="UTF-8"><title>COTIZACION {doc}</title>)"
      R"(<style>{style}</style></head><body><div class="page-container">)"
      R"(<table class="header-table"><tr><td class="company-col">{company})"
      R"(</td><td class="doc-col"><div class="doc-card">)"
      R"(<div class="doc-title">COTIZACIÓN</div><div class="doc-badge">{doc}</div>)"
      R"(<div class="meta-row"><span class="meta-label">Fecha de emisión:</span> <span class="meta-val">{date}</span></div>)"
      R"(<div class="meta-row"><span class="meta-label">Validez de oferta:</span> <span class="meta-val">15 días</span></div>)"
      R"({seller}<div class="meta-row"><span class="meta-label">Estado:</span> <span class="status-pill">Cotización</span></div>)"
      R"(</div></td></tr></table>)"
      R"(<div class="client-card"><div class="client-section-title">Datos del Cliente</div>)"
      R"({client}</div>)"
      R"(<table class="items-table"><thead><tr><th class="col-num">#</th><th class="col-code">Código</th>)"
      R"(<th class="col-desc">Descripción</th><th class="col-qty r">Cant.</th><th class="col-price r">P. Unit.</th>)"
      R"(<th class="col-disc r">Desc.</th><th class="col-tax r">IVA</th><th class="col-total r">Total</th></tr></thead>)"
      R"(<tbody>{rows}</tbody></table>)"
      R"(<table class="bottom-table"><tr><td class="bottom-left">{notes}<div class="terms-box">)"
      R"(<b>Condiciones comerciales:</b><ul>)"
      R"(<li>Precios expresados en Dólares de los Estados Unidos (USD) e incluyen impuestos de ley.</li>)"
      R"(<li>Cotización válida durante 15 días calendario a partir de su fecha de emisión.</li>)"
      R"(<li>Los productos y precios quedan sujetos a confirmación y disponibilidad de inventario.</li></ul></div></td>)"
      R"(<td class="bottom-right"><div class="totals-box"><table class="totals-table">{totals}</table></div></td></tr></table>)"
      R"(<div class="doc-footer"><span>Generado electrónicamente por Merquelia POS</span><span>Emisión: {date}</span></div>)"
      R"(</div></body></html>)",
      fmt::arg("doc", doc), fmt::arg("style", kQuotationA4Style), fmt::arg("company", company_html),
      fmt::arg("date", date), fmt::arg("seller", seller), fmt::arg("client", client_html), fmt::arg("rows", rows),
      fmt::arg("notes", notes), fmt::arg("totals", totals));
}

// Takes no logo switch, unlike the quotation: the logo appears whenever the stored value is one
// that document_logo_source accepts.
std::string sale_return_a4_html(const SaleReturnDetail& r, const CompanyDocHeader& company,
                                std::string_view date_text) {
  std::string logo;
  if (auto src = document_logo_source(company.logo_url)) {
    logo = fmt::format(R"(<br><img src="{}" alt="Logo">)", html_escape(*src));
  }
  std::string rows;
  // Five cells in the order of the headings below. A missing code leaves its cell empty, where the
  // quotation shows a dash, and the line's own IVA and discount have no column.
  for (const auto& line : r.lines) {
    rows += fmt::format(R"(<tr><td>{}</td><td>{}</td><td class="r">{}</td><td class="r">{}</td><td class="r">{}</td></tr>)",
                        html_escape(line.product_code.value_or("")), html_escape(line.product_name.value_or("Producto")),
                        money::format_decimal(line.quantity, 2), a4_dollars(line.unit_price), a4_dollars(line.total));
  }
  // The layout is fixed: a missing address, phone or note leaves its place blank instead of
  // removing it, and the four totals are always there, even a discount of zero. The title is not
  // escaped because return_document_title picks it from fixed texts; a kind of "01" heads the page
  // "NOTA DE CRÉDITO" and any other "DEVOLUCIÓN".
  return fmt::format(
      R"(<!DOCTYPE html><html lang="es"><head><meta charset="UTF-8"><style>{style}</style></head><body>)"
      R"(<div class="header"><div><h1>{title}</h1><b>{name}</b><br>{label}: {ruc}<br>{address}<br>{phone}</div>)"
      R"(<div>{logo}</div></div>)"
      R"(<p><b>Documento:</b> {doc}<br><b>Fecha:</b> {date}<br><b>Cliente:</b> {client}<br><b>Tipo:</b> {kind}</p>)"
      R"(<table><thead><tr><th>Código</th><th>Descripción</th><th>Cant.</th><th>P. unit.</th><th>Total</th></tr>)"
      R"(</thead><tbody>{rows}</tbody></table>)"
      R"(<table class="totals"><tr><td>Subtotal</td><td class="r">{sub}</td></tr><tr><td>IVA</td><td class="r">{iva}</td></tr>)"
      R"(<tr><td>Descuento</td><td class="r">{discount}</td></tr><tr><th>Total</th><th class="r">{total}</th></tr></table>)"
      R"(<div class="notes"><b>Notas:</b><br>{notes}</div></body></html>)",
      fmt::arg("style", kReturnA4Style), fmt::arg("title", return_document_title(r.doc_mod_kind, true)),
      fmt::arg("name", html_escape(company.name)), fmt::arg("label", text::tax_id_label(company.ruc)),
      fmt::arg("ruc", html_escape(company.ruc)), fmt::arg("address", html_escape(company.address.value_or(""))),
      fmt::arg("phone", html_escape(company.phone.value_or(""))), fmt::arg("logo", logo),
      fmt::arg("doc", html_escape(r.doc)), fmt::arg("date", html_escape(date_text)),
      fmt::arg("client", html_escape(r.client_name)), fmt::arg("kind", html_escape(r.type_return)),
      fmt::arg("rows", rows), fmt::arg("sub", a4_dollars(r.sub_total)), fmt::arg("iva", a4_dollars(r.tax_net)),
      fmt::arg("discount", a4_dollars(r.discount)), fmt::arg("total", a4_dollars(r.grand_total)),
      fmt::arg("notes", html_escape(r.notes.value_or(""))));
}

}  // namespace mq::quotation_return_screens
