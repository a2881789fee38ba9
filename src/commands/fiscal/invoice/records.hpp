// The records of an emission the credit note shares with the invoice: the
// fiscal state a document had before a fiscal change, the detail lines and
// their totals, the issuer's profile and the request of one attempt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "sri_lines/sri_details/sri_details.hpp"

namespace mq::invoice {

// A sale's fiscal state as it was before a fiscal change; the emission keeps
// it as the state its outcome is judged against.
struct SaleFiscalIdentity {
  std::string sri_state;
  std::string date;
  std::optional<std::string> receipt_type;
  bool has_fiscal_trace = false;  // an answer of the SRI or the cloud touched it
  bool may_be_at_sri = false;     // a send may have reached the SRI unanswered
  bool cloud_sync_mode = false;   // the cloud numbers its documents
};

// What a return's credit note holds that decides how its emission may end.
struct CreditNoteFiscalIdentity {
  bool needs_check = false;       // a send may have reached the SRI unanswered
  bool has_fiscal_trace = false;  // an answer of the SRI or the cloud touched it
  bool cloud_mode = false;        // the cloud numbers its documents
};

// The `detalles` of an invoice request and the sums of its totals.
using InvoiceDetails = sri_lines::SriDetails;

// The issuer's profile as sent in local numbering: environment 1 and no
// texts when the issuer has no row.
struct IssuerProfile {
  std::int64_t ambiente = 1;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::string> dir_matriz;
  std::optional<std::string> mandatory_accounting;
};

struct InvoiceSignRequest {
  json::Json body;
  std::optional<std::string> doc_name;
  std::string url;    // the base address without trailing "/" and "/invoice/sign"
  std::string token;  // the cloud access token
};

}  // namespace mq::invoice
