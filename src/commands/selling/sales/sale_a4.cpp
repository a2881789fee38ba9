// The sale's A4 document: one self-contained HTML page with the company
// header, the buyer, the lines in the standard or the weight layout and the
// totals. Every stored text is escaped.
#include <fmt/format.h>

#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/money/money.hpp"
#include "core/text/html_escape.hpp"
#include "core/text/tax_id_label.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "db/weight_format.hpp"

namespace mq::sales {
namespace {

// Builds the page as one string, top to bottom, from three reads on the same connection: the
// sale's header, the company and the lines. The view check comes before them, so a refused sale is
// never read. A missing company falls back to defaults, while a missing header or a failed read of
// the lines ends in an error and no page. The weight setting is read once and steers the title,
// the column heads and the line rows together.
struct SaleA4Company {
  std::string name = "Empresa";
  std::string ruc;
  std::string phone;
  std::string email;
  std::string address;
  std::optional<std::string> logo_url;
};
constexpr auto json_record(const SaleA4Company*) { return json::record_of<SaleA4Company>("SaleA4Company"); }

// Ends in a space so that a WHERE or an ORDER BY can be appended. COALESCE passes over NULL only:
// an empty legal_name is taken as it is. logo_url stays NULL when there is none.
constexpr std::string_view kSaleA4CompanyColumns =
    "SELECT COALESCE(legal_name, commercial_name, 'Empresa') AS name, COALESCE(ruc, '') AS ruc, "
    "COALESCE(phone, '') AS phone, COALESCE(email, '') AS email, COALESCE(address, '') AS address, logo_url "
    "FROM companies ";

// The signed-in company, else the first one; the header still prints
// "Empresa" when neither can be read.
SaleA4Company read_sale_a4_company(db::Conn& c) {
  auto signed_in = db::read_record<SaleA4Company>(
      c, std::string(kSaleA4CompanyColumns) + "WHERE remote_id = (SELECT empresa_id FROM auth_session WHERE id = 1)",
      {});
  // Without a session row the subquery is NULL and matches no company, so that case, like a failed
  // read, goes on to the lowest remote_id.
  if (signed_in.ok() && *signed_in) return std::move(**signed_in);
  auto first = db::read_record<SaleA4Company>(c, std::string(kSaleA4CompanyColumns) + "ORDER BY remote_id ASC LIMIT 1",
                                              {});
  if (first.ok() && *first) return std::move(**first);
  return SaleA4Company{};
}

constexpr std::string_view kSaleA4Style =
    "@page{size:A4;margin:12mm}*{box-sizing:border-box;font-family:Arial,sans-serif}body{margin:0;padding:20px;"
    "font-size:12px;color:#000}#page{width:95%;margin:0 auto}hr{border:none;height:1px;background:#ccc;margin:10px 0}"
    "table{border-collapse:collapse;width:100%;table-layout:auto}td,th{border:1px solid #000;padding:4px;"
    "vertical-align:top}th{background:#f3f3f3;text-align:center}.head td{border:none}.meta td{font-size:11px}"
    ".meta-head{background:#eee;font-weight:bold;width:45%}.items th,.items td{font-size:11px}.r{text-align:right}"
    ".title{font-size:16px;font-weight:bold}.terms{margin-top:15px;border:1px solid #000;padding:8px}";

// Both heads have seven columns, the width the total rows are built for; a column added here needs
// a wider colspan there.
constexpr std::string_view kSaleA4StandardHead =
    "<th>Codigo</th><th>Descripcion</th><th>Cant.</th><th>P.Unit</th><th>Desc.</th><th>IVA</th><th>Total</th>";
constexpr std::string_view kSaleA4WeightHead =
    "<th>PESO</th><th>CANT</th><th>COD</th><th>DESCRIPCION</th><th>V. UNIT.</th><th>DTO %</th><th>V. TOTAL</th>";

// The empty cell spans five columns, then label and figure take one each: 5 + 1 + 1 = 7, which
// puts the figure under the last column. The label goes in unescaped, so pass fixed text only.
std::string sale_a4_total_row(std::string_view label, double amount, bool bold_amount) {
  const std::string figure = "$" + money::format_money(amount);
  return fmt::format("<tr><td colspan=\"5\"></td><td class=\"r\"><b>{}</b></td><td class=\"r\">{}</td></tr>\n",
                     label, bold_amount ? "<b>" + figure + "</b>" : figure);
}

}  // namespace

Result<std::string> render_sale_a4_html(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  TRY(require_sale_in_view(ctx, c, sale_local_id));
  auto header_read = read_sale_a4_header(c, sale_local_id);
  // A failed read and an absent sale give the same answer; the database's own message is dropped
  // here, unlike for the lines below.
  if (!header_read.ok() || !*header_read) return Error{"Venta no encontrada"};
  const SaleA4Header header = std::move(**header_read);
  const SaleA4Company company = read_sale_a4_company(c);

  std::string logo;
  // A logo_url of blanks counts as no logo, which leaves its cell empty instead of showing a
  // broken image.
  if (company.logo_url && !text::trim_unicode_space(*company.logo_url).empty()) {
    logo = fmt::format("<img src=\"{}\" alt=\"Logo\" style=\"max-width:100%;max-height:75px;object-fit:contain\">",
                       text::html_escape(*company.logo_url));
  }
  const bool weight = db::is_weight_format_enabled(ctx, c);
  auto rows = read_sale_a4_rows(c, sale_local_id, weight);
  if (!rows.ok()) return Error{"Error preparando detalle: " + rows.error().message};

  // Receipt type "01" wins over the weight layout: such a sale is headed FACTURA even when its
  // lines print by weight.
  std::string title = header.receipt_type == "01" ? "FACTURA" : weight ? "COMPROBANTE DE ENTREGA" : "NOTA DE VENTA";
  const std::string number = text::html_escape(header.document_ref);
  title = text::html_escape(title);

  std::string html;
  // Only a size guess to spare reallocations: 10 rows reserve 4096 + 2560 = 6656 bytes, and a
  // longer page still grows.
  html.reserve(4096 + rows->size() * 256);
  html += "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"UTF-8\">\n";
  // The style goes in as an argument, so its single braces are left alone; the print rule is part
  // of the format string and needs its braces doubled.
  html += fmt::format("<title>{} {}</title>\n<style>\n{}\n@media print{{body{{padding:8px}}}}\n</style>\n</head>\n",
                      title, number, kSaleA4Style);
  html += "<body>\n<div id=\"page\">\n<table class=\"head\"><tr><td style=\"width:60%\">";
  html += fmt::format("<span class=\"title\">{} {}</span><br><br>", title, number);
  html += fmt::format("<b>{}:</b> {}<br><b>Razon Social:</b> {}<br><b>Direccion:</b> {}<br><b>Telefono:</b> "
                      "{}<br><b>Correo:</b> {}",
                      text::tax_id_label(company.ruc), text::html_escape(company.ruc), text::html_escape(company.name),
                      text::html_escape(company.address), text::html_escape(company.phone),
                      text::html_escape(company.email));
  html += "</td><td style=\"width:40%;text-align:center;vertical-align:middle\">" + logo + "</td></tr></table>\n";
  html += "<hr>\n<table class=\"meta\"><tr><td style=\"width:55%\">";
  html += fmt::format("<b>Cliente:</b> {}<br><b>Fecha:</b> {}", text::html_escape(header.client_name),
                      text::html_escape(header.date));
  html += "</td><td style=\"width:45%\"><table>";
  html += fmt::format("<tr><td class=\"meta-head\">Documento</td><td>{}</td></tr>", number);
  html += "<tr><td class=\"meta-head\">Estado</td><td>Emitido local</td></tr></table></td></tr></table>\n<br>\n";
  html += "<table class=\"items\">\n<thead><tr>";
  html += weight ? kSaleA4WeightHead : kSaleA4StandardHead;
  html += "</tr></thead>\n<tbody>";
  // The rows are finished markup and go in as they are, so their stored texts must be escaped
  // where the rows are built.
  for (const std::string& row : *rows) html += row;
  html += "</tbody>\n<tfoot>\n";
  html += sale_a4_total_row("Subtotal", header.sub_total, false);
  html += sale_a4_total_row("IVA", header.tax_net, false);
  html += sale_a4_total_row("Descuento", header.discount, false);
  html += sale_a4_total_row("Total", header.grand_total, true);
  html += sale_a4_total_row("Pagado", header.paid_amount, false);
  html += "</tfoot>\n</table>\n";
  html += fmt::format("<div class=\"terms\"><b>Notas:</b><br>{}</div>\n",
                      text::html_escape(header.notes.value_or("")));
  html += "</div>\n</body>\n</html>\n";
  return html;
}

}  // namespace mq::sales
