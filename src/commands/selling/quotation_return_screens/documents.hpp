// The printed documents of quotations and returns, for the unit alone: the
// company block, the logo rule, the ticket both as ESC/POS and as HTML, and
// the two A4 documents. The builders are pure; the readers never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/quotation_return_screens/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
}
namespace mq::escpos {
struct PrintGeometry;
}

namespace mq::quotation_return_screens {

// The company as a return document and both tickets show it: the legal name
// first. Never fails: the session's company, else the first one, else
// "Empresa".
struct CompanyDocHeader {
  std::string name = "Empresa";
  std::string ruc;
  std::optional<std::string> phone;
  std::optional<std::string> address;
  std::optional<std::string> logo_url;
};
constexpr auto json_record(const CompanyDocHeader*) { return json::record_of<CompanyDocHeader>("CompanyDocHeader"); }
CompanyDocHeader load_company_doc_header(db::Conn& c);

// The company as the quotation document shows it: the commercial name first.
struct QuotationA4Company {
  std::string display_name = "Empresa";
  std::string ruc;
  std::optional<std::string> legal_name;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> address;
  std::optional<std::string> logo_url;
};
constexpr auto json_record(const QuotationA4Company*) {
  return json::record_of<QuotationA4Company>("QuotationA4Company");
}
QuotationA4Company load_quotation_a4_company(db::Conn& c);

// Off only for a stored integer 0 in the settings row; on when it cannot be
// read.
bool document_logo_enabled(db::Conn& c);

// The stored logo as an image source a document may carry: a base64 data URL
// of a PNG, JPEG or GIF, or an http(s) address, trimmed; none otherwise.
std::optional<std::string> document_logo_source(const std::optional<std::string>& stored);

// "NOTA DE CREDITO" for the kind "01" exactly, else "DEVOLUCION"; with their
// accents on the A4 document.
std::string return_document_title(std::string_view doc_mod_kind, bool accented);

struct DocumentTicketLine {
  std::string name;
  double quantity = 0;
  double unit_price = 0;
  double total = 0;
};

// What a quotation or return ticket shows, already worded.
struct DocumentTicket {
  std::string title;
  std::string number;
  std::string client;
  std::string date_text;
  std::vector<DocumentTicketLine> lines;
  double subtotal = 0;
  double iva = 0;
  double discount = 0;
  double total = 0;
  std::optional<std::string> notes;
  CompanyDocHeader company;
  bool logo_enabled = true;
};

DocumentTicket quotation_ticket(const QuotationDetail& q, CompanyDocHeader company, bool logo_enabled,
                                std::string date_text);
DocumentTicket return_ticket(const SaleReturnDetail& r, CompanyDocHeader company, bool logo_enabled,
                             std::string date_text);

// The ticket in the current printer character set, ending with the cut.
std::vector<std::uint8_t> build_document_ticket_escpos(const DocumentTicket& t, const escpos::PrintGeometry& geometry);
// The same ticket as a narrow page; every stored text is escaped.
std::string build_document_ticket_html(const DocumentTicket& t);

std::string quotation_a4_html(const QuotationDetail& q, const QuotationA4Company& company, bool logo_enabled,
                              std::string_view date_text);
std::string sale_return_a4_html(const SaleReturnDetail& r, const CompanyDocHeader& company,
                                std::string_view date_text);

// The documents read on the connection the caller holds, the date in the
// company's zone; the loaders' errors are answered unchanged.
Result<DocumentTicket> load_quotation_ticket(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
Result<DocumentTicket> load_sale_return_ticket(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
Result<std::string> quotation_a4_html_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);
Result<std::string> sale_return_a4_html_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

}  // namespace mq::quotation_return_screens
