// The stages of one invoice emission inside the unit: the checks under the
// fiscal lock, then the send and what its answer leaves on the sale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal_run/fiscal_run.hpp"
#include "commands/invoice/invoice.hpp"

namespace mq::invoice {

struct PreparedEmission {
  fiscal_receipts::FiscalContext fiscal;
  EmissionDateCheck check;
};

// Applies the sale's stored unapplied answers, checks its date and makes its
// fiscal context. Called holding the database lock.
Result<PreparedEmission> prepare_invoice_emission(const RequestCtx& ctx, db::Guard& g, std::string_view local_id,
                                                  std::optional<std::string_view> override_date);

// The emission step the fiscal run calls, at most twice per emission.
Result<json::Json> emit_invoice(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                const fiscal_run::EmissionAttempt& attempt);

// Everything the send needs, fixed before it leaves.
struct SentEmission {
  fiscal_receipts::FiscalContext fiscal;
  fiscal_run::FiscalSession session;
  SaleFiscalIdentity prior;  // the sale before this attempt wrote anything
  std::string local_id;
  InvoiceSignRequest request;
  json::Json recovery_snapshot;  // read back after the attempt record
  fe_numbering::FiscalDocument document = fe_numbering::FiscalDocument::Invoice;
};

// Posts the recorded attempt and settles the document by what comes back.
// Holds the database lock only for the short steps, never across the send.
// Only an invoice is followed by its automatic e-mail and, while the SRI
// still processes it, by its status check.
Result<json::Json> send_invoice_emission(const RequestCtx& ctx, db::Database& db, const SentEmission& sent,
                                         const fiscal_run::EmissionAttempt& attempt);

// A member of an answer when it is a string.
inline std::optional<std::string_view> string_member(const json::Json& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// A hook for the support reports of cloud answers; nothing is filed yet.
void classify_support_error(std::uint16_t status, std::string_view body);

}  // namespace mq::invoice
