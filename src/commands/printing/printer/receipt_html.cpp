// The shared HTML pieces of the receipts and the A4 frame.
#include "commands/printing/printer/receipt_html.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/db/conn.hpp"
#include "core/text/tax_id_label.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. Text that is already escaped would be escaped twice, so callers pass it raw and
// only once. The single quote passes unchanged, hence attributes filled from this must use double
// quotes. UTF-8 letters pass intact, as their bytes never equal these ASCII characters.
std::string ticket_html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// The row for the 80 mm page, whose styles define the "pr" class. The A4 page has its own row in
// a4_row_html. Both texts are escaped here, so callers pass them raw.
std::string html_label_value_row(std::string_view label, std::string_view value) {
  return fmt::format("<div class=\"pr\"><span>{}</span><span>{}</span></div>", ticket_html_escape(label),
                     ticket_html_escape(value));
}

// The header's columns by name; declared here, as only this file reads it.
constexpr auto json_record(const CompanyPrintHeader*) {
  return json::record_of<CompanyPrintHeader>("CompanyPrintHeader");
}

namespace {

// None when the statement gives no row or a value of another storage class;
// a failed read is the error.
Result<std::optional<CompanyPrintHeader>> company_header_row(db::Conn& c, std::string_view sql) {
  auto rows = db::read_fitting_records<CompanyPrintHeader>(c, sql, {});
  if (!rows.ok()) return db::db_error("Error leyendo la empresa", rows.error());
  // An empty optional is a success that tells the caller to try its next source, whereas the error
  // above stops the search.
  if (rows->empty()) return std::optional<CompanyPrintHeader>{};
  return std::optional<CompanyPrintHeader>{std::move(rows->front())};
}

// Only ASCII whitespace counts as blank here; an empty text also gives npos and is blank.
bool blank_after_trim(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

Result<CompanyPrintHeader> load_company_print_header(db::Conn& c) {
  // Without a session or a company in it, the subquery is null, the comparison matches no row, and
  // the search moves on. TRY returns a failed read at once, so an error is not hidden behind
  // another company's data.
  if (auto signed_in = TRY(company_header_row(
          c, "SELECT COALESCE(commercial_name, legal_name, 'Empresa') AS name, COALESCE(ruc, '') AS ruc, "
             "COALESCE(address, '') AS address, COALESCE(phone, '') AS phone, COALESCE(logo_url, '') AS logo_url "
             "FROM companies WHERE remote_id = (SELECT empresa_id FROM auth_session WHERE id = 1)"))) {
    // The same order of sources as read_receipt_company, so tickets and A4 documents normally name
    // the same company. This header has no email, and a null logo becomes an empty text.
    return *signed_in;
  }
  if (auto first = TRY(company_header_row(
          c, "SELECT COALESCE(commercial_name, legal_name, 'Empresa') AS name, COALESCE(ruc, '') AS ruc, "
             "COALESCE(address, '') AS address, COALESCE(phone, '') AS phone, COALESCE(logo_url, '') AS logo_url "
             "FROM companies ORDER BY remote_id ASC LIMIT 1"))) {
    return *first;
  }
  return CompanyPrintHeader{};
}

// The title and the company's texts are escaped here, but body_html is inserted as it comes, so
// its builder must already have escaped every stored value in it.
std::string a4_company_header_html(std::string_view title, const CompanyPrintHeader& header,
                                   std::string_view body_html) {
  // A blank logo leaves out the image tag, since one with an empty source could show as a broken
  // picture. The right-hand block of the header stays, empty.
  const std::string logo = blank_after_trim(header.logo_url)
                               ? std::string()
                               : fmt::format("<img src=\"{}\" alt=\"Logo\">", ticket_html_escape(header.logo_url));
  // fmt reads single braces as placeholders, so those of the styles are doubled. Braces inside the
  // inserted values do no harm, because fmt does not parse its arguments. The eight placeholders
  // are filled by position, so the arguments must keep the order of the markup. The pre-wrap rule
  // of "notes" keeps the line breaks typed into a concept or a detail.
  return fmt::format(
      "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><style> "
      "@page{{size:A4;margin:18mm}}body{{font:14px Arial,sans-serif;color:#172033}}"
      "header{{display:flex;justify-content:space-between;border-bottom:2px solid #172033;padding-bottom:12px}}"
      "img{{max-width:180px;max-height:75px}}h1{{font-size:22px}}"
      ".box{{border:1px solid #94a3b8;border-radius:10px;padding:20px;margin-top:18px}}"
      ".row{{display:flex;justify-content:space-between;padding:8px 0;border-bottom:1px solid #e2e8f0}}"
      ".amount{{font-size:26px;font-weight:700;text-align:right;margin:20px 0}}.notes{{white-space:pre-wrap}} "
      "</style></head><body><header><div><h1>{}</h1><b>{}</b><br>{}: {}<br>{}<br>{}</div><div>{}</div></header>"
      "{}</body></html>",
      ticket_html_escape(title), ticket_html_escape(header.name), text::tax_id_label(header.ruc),
      ticket_html_escape(header.ruc), ticket_html_escape(header.address), ticket_html_escape(header.phone), logo,
      body_html);
}

}  // namespace mq::printer
