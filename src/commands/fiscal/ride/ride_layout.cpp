// The RIDE's A4 HTML: issuer and authorisation header, buyer, lines,
// additional information, payment forms and totals; the access key as an
// inline Code 128 bar code.
#include <array>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "commands/fiscal/ride/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/money/money.hpp"
#include "core/text/html_escape.hpp"

namespace mq::ride {
namespace {

using text::html_escape;

// The 8mm page margin repeats the margin of RidePageSetup, so change both together. Side-by-side
// blocks are table cells whose widths add up to 100%, such as 49 and 51 in the header. The text is
// appended as it is and never goes through fmt, so its braces need no doubling.
constexpr std::string_view kRideStyle = R"(@page { size: A4; margin: 8mm; }
* { box-sizing: border-box; font-family: Arial, Helvetica, sans-serif; }
body { margin: 0; padding: 10px; font-size: 11px; color: #222; background: #fff; line-height: 1.25; }
.container { max-width: 200mm; margin: 0 auto; }
table { width: 100%; border-collapse: collapse; }
.card { border: 1px solid #444; border-radius: 6px; background: #fff; overflow: hidden; }
.card-header { background: #f0f0f0; border-bottom: 1px solid #444; padding: 6px 8px; font-weight: bold; font-size: 12px; color: #000; text-align: center; }
.card-body { padding: 8px; }
.header-grid { display: table; width: 100%; table-layout: fixed; margin-bottom: 8px; }
.col-left { display: table-cell; width: 49%; vertical-align: top; padding-right: 8px; }
.col-right { display: table-cell; width: 51%; vertical-align: top; }
.company-title { font-size: 13px; font-weight: bold; color: #000; margin: 0 0 4px 0; }
.company-body p { margin: 2px 0; font-size: 10.5px; color: #333; }
.invoice-row { display: table; width: 100%; margin: 2px 0; font-size: 10.5px; }
.invoice-row .k { display: table-cell; width: 46%; font-weight: bold; color: #000; }
.invoice-row .v { display: table-cell; width: 54%; color: #333; }
.auth-box { margin-top: 5px; border-top: 1px solid #444; padding-top: 5px; }
.mono { font-family: 'Courier New', monospace; font-size: 9.5px; font-weight: bold; word-break: break-all; letter-spacing: 0.5px; }
.barcode-box { margin-top: 6px; text-align: center; }
.buyer-card { margin-bottom: 8px; border: 1px solid #444; border-radius: 6px; padding: 6px 10px; font-size: 10.5px; }
.buyer-card p { margin: 2px 0; }
.items-table { border: 1px solid #444; border-radius: 6px; overflow: hidden; margin-bottom: 8px; }
.items-table th { background: #f0f0f0; border: 1px solid #444; padding: 5px; font-size: 10px; font-weight: bold; color: #000; text-align: center; }
.items-table td { border: 1px solid #444; padding: 4px 6px; font-size: 10px; color: #333; vertical-align: middle; }
.bottom-grid { display: table; width: 100%; table-layout: fixed; margin-top: 4px; }
.bottom-left { display: table-cell; width: 52%; vertical-align: top; padding-right: 8px; }
.bottom-right { display: table-cell; width: 48%; vertical-align: top; }
.info-card { border: 1px solid #444; border-radius: 6px; margin-bottom: 8px; font-size: 10px; }
.info-card .card-body { padding: 6px; }
.info-card p { margin: 2px 0; }
.totals-table { border: 1px solid #444; border-radius: 6px; overflow: hidden; }
.totals-table td { padding: 3px 6px; border: 1px solid #444; font-size: 10.5px; }
.totals-table td.label { width: 65%; font-weight: bold; color: #000; }
.totals-table td.val { width: 35%; text-align: right; color: #333; }
.totals-table tr.grand td { background: #f0f0f0; font-weight: bold; font-size: 11.5px; color: #000; }
)";

// Element widths of the Code 128 symbols 0 to 105 (bar first, 11 modules
// each); the stop symbol follows on its own.
constexpr std::array<std::string_view, 106> kCode128Widths = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};
// Seven elements and 13 modules, against six and 11 for the other symbols. The extra element makes
// the code end on a bar.
constexpr std::string_view kCode128Stop = "2331112";
// Blank modules left on each side of the bars, in the same unit as the bar widths.
constexpr int kCode128QuietModules = 10;

// Expands a width string into single modules, dark and light in turn: "212222" becomes two dark,
// one light, two dark, two light, two dark and two light, 11 in all. Each symbol of six elements
// ends on a space, so starting every call with a bar joins the symbols correctly.
void append_code128_modules(std::vector<bool>& modules, std::string_view widths) {
  bool bar = true;
  for (char w : widths) {
    modules.insert(modules.end(), static_cast<std::size_t>(w - '0'), bar);
    bar = !bar;
  }
}

// By the money rule; a negative amount prints its sign after the "$": $-1.50.
std::string ride_money(double x) { return fmt::format("${}", money::format_money(x)); }

// Escapes the value but not the label, so labels have to be fixed text of the program.
std::string ride_bold_paragraph(std::string_view label, std::string_view value) {
  return fmt::format("<p><b>{}</b> {}</p>", label, html_escape(value));
}

// The value is inserted as HTML, which lets callers wrap it in bold; escaping stored text is
// therefore up to them.
std::string ride_invoice_row(std::string_view label, std::string_view value_html, std::string_view style = {}) {
  const std::string open =
      style.empty() ? "<div class=\"invoice-row\">" : fmt::format("<div class=\"invoice-row\" style=\"{}\">", style);
  return fmt::format("{}<div class=\"k\">{}</div><div class=\"v\">{}</div></div>", open, label, value_html);
}

// Left column: logo, when there is one, and issuer card. Right column: document number,
// authorisation and access key. Stored texts are escaped as they are added; the document type and
// environment go in unescaped because load_ride_data sets them from fixed words.
std::string ride_header(const RideData& d) {
  std::string left;
  // Without a logo the whole 120px box is left out, so the issuer card moves up to the top of the
  // column.
  if (d.logo_url) {
    left += "<div style=\"height:120px;display:flex;align-items:center;justify-content:center;margin-bottom:8px;\">"
            "<img src=\"" + html_escape(*d.logo_url) +
            "\" alt=\"Logo\" style=\"width:80%;max-width:280px;max-height:115px;height:auto;object-fit:contain;"
            "display:block;margin:0 auto;\"></div>";
  }
  left += "<div class=\"card\"><div class=\"card-body company-body\"><div class=\"company-title\">" +
          html_escape(d.issuer_name) + "</div>";
  left += ride_bold_paragraph("Nombre Comercial:", d.issuer_commercial_name);
  left += ride_bold_paragraph("RUC:", d.issuer_ruc);
  left += ride_bold_paragraph("Dir. Matriz:", d.head_office_address);
  left += ride_bold_paragraph("Dir. Establecimiento:", d.branch_address);
  left += ride_bold_paragraph("Obligado a llevar contabilidad:", d.accounting_obligation);
  if (d.taxpayer_regime) {
    left += "<p style=\"margin:2px 0;\"><b>CONTRIBUYENTE RÉGIMEN:</b> " + html_escape(*d.taxpayer_regime) + "</p>";
  }
  left += "</div></div>";

  std::string right = "<div class=\"card\"><div class=\"card-header\">" + d.doc_type_label +
                      "</div><div class=\"card-body\">";
  right += ride_invoice_row("R.U.C.:", "<b>" + html_escape(d.issuer_ruc) + "</b>");
  right += ride_invoice_row("No.:", "<b>" + html_escape(d.doc_number) + "</b>");
  right += "<div class=\"auth-box\"><div style=\"font-weight:bold;margin-bottom:2px;\">NÚMERO DE AUTORIZACIÓN:</div>"
           "<div class=\"mono\">" + html_escape(d.authorization_number) + "</div></div>";
  right += ride_invoice_row("FECHA/HORA AUT.:", html_escape(d.authorization_datetime), "margin-top:4px;");
  right += ride_invoice_row("AMBIENTE:", d.environment_label);
  right += ride_invoice_row("EMISIÓN:", "NORMAL");
  // The bar code comes back as finished SVG markup and must not be escaped. The key is repeated
  // below it as text, and that copy is escaped. A key without digits leaves the bar code box
  // empty.
  right += "<div class=\"auth-box\"><div style=\"font-weight:bold;margin-bottom:2px;text-align:center;\">CLAVE DE "
           "ACCESO</div><div class=\"barcode-box\">" + code128_svg(d.access_key) +
           "</div><div class=\"mono\" style=\"text-align:center;margin-top:3px;\">" + html_escape(d.access_key) +
           "</div></div>";
  right += "</div></div>";
  return "<div class=\"header-grid\"><div class=\"col-left\">" + left + "</div><div class=\"col-right\">" + right +
         "</div></div>";
}

// The dash for the Guía Remisión is fixed text; the other values come from RideData and are
// escaped.
std::string ride_buyer(const RideData& d) {
  return "<div class=\"buyer-card\"><table style=\"width:100%;\"><tr><td style=\"width:60%;\"><b>Razón Social / "
         "Nombres:</b> " + html_escape(d.buyer_name) + "</td><td style=\"width:40%;\"><b>Identificación:</b> " +
         html_escape(d.buyer_id) + "</td></tr><tr><td><b>Fecha Emisión:</b> " + html_escape(d.emission_date) +
         "</td><td><b>Guía Remisión:</b> —</td></tr><tr><td colspan=\"2\"><b>Dirección:</b> " +
         html_escape(d.buyer_address) + "</td></tr></table></div>";
}

// Takes ready HTML: texts have to be escaped by the caller, while formatted numbers can be passed
// directly.
std::string ride_cell(std::string_view align, std::string_view html) {
  return fmt::format("<td style=\"text-align:{};\">{}</td>", align, html);
}

std::string ride_header_cell(std::string_view width, std::string_view label) {
  return fmt::format("<th style=\"width:{};\">{}</th>", width, label);
}

// The line's discount as a share of its base: 1.50 on a base of 10 gives 15. A base or discount
// within a millionth of zero answers 0, which avoids the division by zero for lines that have no
// base.
double ride_discount_percent(const RideLine& l) {
  if (std::fabs(l.line_base) < 0.000001 || std::fabs(l.discount) < 0.000001) return 0;
  return l.discount / l.line_base * 100;
}

// Draws one of two tables. In each branch the header cells and the row cells are listed separately
// and have to keep the same order and number, or the columns shift.
std::string ride_items(const RideData& d) {
  std::string head;
  std::string rows;
  if (d.weight_format) {
    head = ride_header_cell("10%", "PESO") + ride_header_cell("7%", "CANT") + ride_header_cell("13%", "COD") +
           ride_header_cell("37%", "DESCRIPCIÓN") + ride_header_cell("11%", "V. UNIT.") +
           ride_header_cell("8%", "DTO %") + ride_header_cell("11%", "V. TOTAL");
    for (const auto& l : d.lines) {
      // In the weight format the line's quantity is the weight and goes under PESO without
      // trailing zeros, while CANT is always 1.
      rows += "<tr>" + ride_cell("right", sales::format_decimal_trim_zero(l.quantity)) + ride_cell("center", "1") +
              ride_cell("center", html_escape(l.code)) + ride_cell("left", html_escape(l.description)) +
              ride_cell("right", ride_money(l.unit_price)) +
              ride_cell("right", money::format_decimal(ride_discount_percent(l), 2)) +
              ride_cell("right", ride_money(l.total)) + "</tr>";
    }
  } else {
    head = ride_header_cell("16%", "Cod. Principal") + ride_header_cell("10%", "Cant") +
           ride_header_cell("42%", "Descripción") + ride_header_cell("11%", "P. Unitario") +
           ride_header_cell("10%", "Descuento") + ride_header_cell("11%", "Total");
    for (const auto& l : d.lines) {
      // Here the quantity has two fixed decimals and the discount is an amount of money, not a
      // percentage as in the weight format.
      rows += "<tr>" + ride_cell("center", html_escape(l.code)) + ride_cell("center", fmt::format("{:.2f}", l.quantity)) +
              ride_cell("left", html_escape(l.description)) + ride_cell("right", ride_money(l.unit_price)) +
              ride_cell("right", ride_money(l.discount)) + ride_cell("right", ride_money(l.total)) + "</tr>";
    }
  }
  return "<table class=\"items-table\"><thead><tr>" + head + "</tr></thead><tbody>" + rows + "</tbody></table>";
}

// The grand flag adds the class that the style sheet shades and enlarges; the label is inserted
// unescaped.
std::string ride_total_row(std::string_view label, double value, bool grand = false) {
  return fmt::format("<tr{}><td class=\"label\">{}</td><td class=\"val\">{}</td></tr>", grand ? " class=\"grand\"" : "",
                     label, ride_money(value));
}

// Left: additional information and payment forms. Right: the totals, in the fixed order of the
// document, with all the subtotals ahead of the IVA rows.
std::string ride_bottom(const RideData& d) {
  constexpr std::string_view kInfoHeader =
      "<div class=\"card-header\" style=\"text-align:left;font-size:10.5px;padding:4px 8px;\">";
  std::string left = "<div class=\"info-card\">" + std::string(kInfoHeader) +
                     "Información Adicional</div><div class=\"card-body\">";
  left += ride_bold_paragraph("Dirección:", d.buyer_address);
  left += ride_bold_paragraph("Teléfono:", d.buyer_phone);
  left += ride_bold_paragraph("Email:", d.buyer_email);
  left += ride_bold_paragraph("Notas:", d.notes);
  left += "</div></div>";
  left += "<div class=\"info-card\">" + std::string(kInfoHeader) +
          "Formas de Pago</div><table style=\"width:100%;\"><thead><tr style=\"background:#fafafa;border-bottom:1px "
          "solid #444;font-size:9.5px;\"><th style=\"padding:3px 6px;text-align:left;\">Forma de Pago</th>"
          "<th style=\"padding:3px 6px;text-align:right;\">Total</th></tr></thead><tbody>";
  for (const auto& p : d.payments) {
    left += "<tr>" + ride_cell("left", html_escape(p.name)) + ride_cell("right", ride_money(p.amount)) + "</tr>";
  }
  left += "</tbody></table></div>";

  const auto& t = d.totals;
  std::string totals;
  // The rates are walked twice, here for subtotals and further down for IVA, so both blocks keep
  // the order in which ride_totals put them.
  for (const auto& r : t.rates) totals += ride_total_row(fmt::format("SUBTOTAL {}%:", r.rate), r.subtotal);
  totals += ride_total_row("SUBTOTAL NO OBJETO DE IVA:", 0);
  totals += ride_total_row("SUBTOTAL EXENTO DE IVA:", 0);
  totals += ride_total_row("SUBTOTAL SIN IMPUESTOS:", t.subtotal_without_taxes);
  totals += ride_total_row("TOTAL DESCUENTO:", t.total_discount);
  totals += ride_total_row("ICE:", 0);
  for (const auto& r : t.rates) {
    // Prints a row for each rate that has a vat, even one of zero: an added 15 % pair shows its
    // IVA row with a zero amount, while the 0 % rate shows none.
    if (r.vat) totals += ride_total_row(fmt::format("IVA {}%:", r.rate), *r.vat);
  }
  totals += ride_total_row("PROPINA:", 0);
  totals += ride_total_row("VALOR TOTAL:", t.grand_total, true);
  return "<div class=\"bottom-grid\"><div class=\"bottom-left\">" + left +
         "</div><div class=\"bottom-right\"><table class=\"totals-table\">" + totals + "</table></div></div>";
}

}  // namespace

// Encodes the digits two to a symbol, then adds check and stop symbols and draws the dark runs. A
// key of 49 digits takes a start, 24 pairs, a switch, a single digit and a check: 28 symbols of 11
// modules plus 13 for the stop, 321 modules in all.
std::string code128_svg(std::string_view access_key) {
  std::string digits;
  for (char ch : access_key) {
    // Characters other than digits are dropped, since a symbol here stands for a pair of digits. A
    // key with none gives an empty string and no SVG.
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  if (digits.empty()) return {};
  // Value 105 starts code set C, in which each value from 0 to 99 is a pair of digits.
  std::vector<int> values{105};
  std::size_t i = 0;
  for (; i + 1 < digits.size(); i += 2) values.push_back((digits[i] - '0') * 10 + (digits[i + 1] - '0'));
  if (i < digits.size()) {
    // An odd digit is left without a partner, so 100 switches to code set B, where a character's
    // value is its ASCII code less 32: '7' is 55 and becomes 23.
    values.push_back(100);
    values.push_back(digits[i] - 32);
  }
  // The start value counts once, and each later value is multiplied by its position. For "1234"
  // the values are 105, 12 and 34: 105 + 12 + 68 = 185, and 185 modulo 103 gives the check value
  // 82.
  long check = 105;
  for (std::size_t pos = 1; pos < values.size(); ++pos) check += static_cast<long>(values[pos]) * static_cast<long>(pos);
  values.push_back(static_cast<int>(check % 103));

  std::vector<bool> modules;
  // Each value is a valid index into the 106 entries: pairs reach 99, the switch is 100, the start
  // is 105 and the check is below 103.
  for (int v : values) append_code128_modules(modules, kCode128Widths[static_cast<std::size_t>(v)]);
  append_code128_modules(modules, kCode128Stop);

  std::string rects;
  // Adjacent dark modules are merged into one rectangle, so a wide bar is one shape with no seam
  // inside it. The index doubles as the x coordinate, in modules.
  for (std::size_t m = 0; m < modules.size();) {
    if (!modules[m]) {
      ++m;
      continue;
    }
    std::size_t end = m;
    while (end < modules.size() && modules[end]) ++end;
    rects += fmt::format("<rect x=\"{}\" y=\"0\" width=\"{}\" height=\"42\" fill=\"#000000\"/>", m, end - m);
    m = end;
  }
  // The quiet zone lies outside the drawn modules: scanners need the blank
  // margin the card border would otherwise touch.
  return fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"{} 0 {} 42\" preserveAspectRatio=\"none\" "
                     "style=\"width:100%;height:42px;display:block;\">{}</svg>",
                     -kCode128QuietModules, modules.size() + 2 * kCode128QuietModules, rects);
}

// Depends on nothing but its argument, so the same RideData gives the same HTML. Each section
// escapes its own values; the document number is escaped here because it also goes into the title.
std::string render_ride_html(const RideData& d) {
  std::string out = "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>RIDE - " +
                    d.doc_type_label + " " + html_escape(d.doc_number) + "</title><style>";
  out += kRideStyle;
  out += "</style></head><body><div class=\"container\">";
  out += "<!-- ENCABEZADO 2 COLUMNAS -->" + ride_header(d);
  out += "<!-- DATOS DEL COMPRADOR -->" + ride_buyer(d);
  out += "<!-- TABLA DE DETALLES -->" + ride_items(d);
  out += "<!-- PIE DE PÁGINA: INFO ADICIONAL + TOTALES -->" + ride_bottom(d);
  out += "</div></body></html>";
  return out;
}

}  // namespace mq::ride
