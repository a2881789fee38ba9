// The status check of a return's credit note: the invoice's check on the
// return's row, under the note's own fiscal lock.
#include "commands/fiscal/credit_note/operations.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/selling/returns/returns.hpp"

namespace mq::credit_note {

Result<json::Json> run_credit_note_status_check(const RequestCtx& ctx, db::Database& db, std::string_view local_id) {
  return fiscal_run::run_document_status_check(ctx, db, fiscal_receipts::FiscalTable::SaleReturns, local_id,
                                               [&]() -> fiscal_run::FiscalOutcome {
                                                 return invoice::check_document_status_body(
                                                     ctx, db, fiscal_receipts::FiscalTable::SaleReturns, local_id);
                                               });
}

Result<json::Json> check_credit_note_status(const RequestCtx& ctx, db::Database& db, std::string returnLocalId) {
  TRY(returns::require_return_in_view(ctx, db, returnLocalId));
  return run_credit_note_status_check(ctx, db, returnLocalId);
}

}  // namespace mq::credit_note
