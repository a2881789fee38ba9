// The pieces every HTML receipt shares: the escape, a label and value row,
// and the A4 document frame with the company header.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::printer {

// The company data printed at the top of an A4 document; never absent.
struct CompanyPrintHeader {
  std::string name = "Empresa";
  std::string ruc;
  std::string address;
  std::string phone;
  std::string logo_url;  // a data URL or the address of an image
};

// & < > and the double quote become entities, the ampersand first so an
// inserted entity is never escaped again. The apostrophe is kept: the pieces
// only quote attributes with double quotes.
std::string ticket_html_escape(std::string_view text);

// <div class="pr"><span>label</span><span>value</span></div>, both escaped.
std::string html_label_value_row(std::string_view label, std::string_view value);

// The signed-in company, else the first company, else "Empresa" with the
// other texts empty; a row that does not fit moves on to the next step. A
// failed read refuses: "Error leyendo la empresa: …".
Result<CompanyPrintHeader> load_company_print_header(db::Conn& c);

// The whole A4 document: title, company header and logo around the body,
// which is inserted unchanged (it is already HTML).
std::string a4_company_header_html(std::string_view title, const CompanyPrintHeader& header,
                                   std::string_view body_html);

}  // namespace mq::printer
