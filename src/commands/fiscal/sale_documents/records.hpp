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
  return json::record_of<AnnulSaleInvoiceResult>("AnnulSaleInvoiceResult");
}

// A sale's PDF for a terminal: the authorised invoice's RIDE
// (`official_ride`) or the sale's A4 document, in base64.
struct SaleA4Pdf {
  std::string pdf_base64;
  bool official_ride = false;
};
constexpr auto json_record(const SaleA4Pdf*) { return json::record_of<SaleA4Pdf>("SaleA4Pdf"); }

struct SaleXmlDocument {
  std::string xml_content;
  std::string filename;
};
constexpr auto json_record(const SaleXmlDocument*) { return json::record_of<SaleXmlDocument>("SaleXmlDocument"); }

struct SaleRidePdf {
  std::string pdf_base64;
};
constexpr auto json_record(const SaleRidePdf*) { return json::record_of<SaleRidePdf>("SaleRidePdf"); }

}  // namespace mq::sale_documents
