// The answers of the sale-document commands, keys in the order the page
// reads them.
#pragma once

#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::sale_documents {

// A confirmed annulment; `local_warning` says when the sale could not be
// marked here afterwards.
struct AnnulSaleInvoiceResult {
  std::string message;
  bool local_state_persisted = false;
  std::optional<std::string> local_warning;
};
constexpr auto json_record(const AnnulSaleInvoiceResult*) {
  using json::field;
  using R = AnnulSaleInvoiceResult;
  return json::record_fields<R>("AnnulSaleInvoiceResult", field("message", &R::message),
                                field("local_state_persisted", &R::local_state_persisted),
                                field("local_warning", &R::local_warning));
}

// A sale's PDF for a terminal: the authorised invoice's RIDE
// (`official_ride`) or the sale's A4 document, in base64.
struct SaleA4Pdf {
  std::string pdf_base64;
  bool official_ride = false;
};
constexpr auto json_record(const SaleA4Pdf*) {
  using json::field;
  using R = SaleA4Pdf;
  return json::record_fields<R>("SaleA4Pdf", field("pdf_base64", &R::pdf_base64),
                                field("official_ride", &R::official_ride));
}

struct SaleXmlDocument {
  std::string xml_content;
  std::string filename;
};
constexpr auto json_record(const SaleXmlDocument*) {
  using json::field;
  using R = SaleXmlDocument;
  return json::record_fields<R>("SaleXmlDocument", field("xml_content", &R::xml_content),
                                field("filename", &R::filename));
}

struct SaleRidePdf {
  std::string pdf_base64;
};
constexpr auto json_record(const SaleRidePdf*) {
  using json::field;
  using R = SaleRidePdf;
  return json::record_fields<R>("SaleRidePdf", field("pdf_base64", &R::pdf_base64));
}

}  // namespace mq::sale_documents
