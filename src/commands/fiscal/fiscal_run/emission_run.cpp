// The guarded emission of one document, with the queue's bracket in
// automatic mode and one retry after a renumbering.
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/fiscal_run/guard.hpp"
#include "commands/fiscal/fiscal_run/queue_bracket.hpp"
#include "core/db/database.hpp"

namespace mq::fiscal_run {

namespace {

FiscalOperation emission_of(FiscalTable table) {
  return table == FiscalTable::Sales ? FiscalOperation::InvoiceEmission : FiscalOperation::CreditNoteEmission;
}

FiscalOperation status_of(FiscalTable table) {
  return table == FiscalTable::Sales ? FiscalOperation::InvoiceStatus : FiscalOperation::CreditNoteStatus;
}

FiscalOutcome auto_skipped() { return json::Json{{"auto_skipped", true}}; }

// The queue's checks before an automatic attempt: a skip answer, or the
// counted attempt's snapshot.
Result<std::optional<FiscalQueueSnapshot>> open_automatic_attempt(const RequestCtx& ctx, db::Database& db,
                                                                  FiscalTable table, std::string_view local_id) {
  using Snapshot = std::optional<FiscalQueueSnapshot>;
  {
    auto g = db.lock();
    const bool due = TRY(next_fiscal_queue_due(ctx, g.conn(), table, local_id));
    if (!due) {
      TRY(schedule_fiscal_retry(ctx, g.conn(), table, local_id));
      return Snapshot{};
    }
  }
  {
    auto g = db.lock();
    if (!TRY(automatic_emission_allowed(ctx, g.conn(), table, local_id))) return Snapshot{};
  }
  auto g = db.lock();
  return Snapshot{TRY(begin_fiscal_queue_attempt(ctx, g, table, local_id))};
}

FiscalOutcome emit_with_retry(const std::optional<std::string>& requested_date, std::atomic<bool>& request_sent,
                              const EmissionStep& emit) {
  FiscalOutcome answer = emit(EmissionAttempt{requested_date, true, &request_sent});
  if (answer.ok() || answer.error().message != kRetryRenumbered) return answer;
  answer = emit(EmissionAttempt{std::nullopt, false, &request_sent});
  if (answer.ok() && answer->is_object()) {
    (*answer)["recovery_message"] = "Otra computadora ya usó ese número. Usamos uno nuevo.";
  }
  return answer;
}

}  // namespace

FiscalOutcome run_document_emission(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                    std::string_view local_id, std::optional<std::string> requested_date,
                                    EmissionMode mode, bool& ran_here, const EmissionStep& emit) {
  const FiscalOperationKind kind{emission_of(table), requested_date};
  return run_fiscal_operation(ctx, db, table, local_id, kind, [&]() -> FiscalOutcome {
    ran_here = true;
    std::optional<FiscalQueueSnapshot> snapshot;
    if (mode == EmissionMode::Automatic) {
      snapshot = TRY(open_automatic_attempt(ctx, db, table, local_id));
      if (!snapshot) return auto_skipped();
    }
    std::atomic<bool> request_sent{false};
    FiscalOutcome answer = emit_with_retry(requested_date, request_sent, emit);
    if (!snapshot) return answer;
    auto g = db.lock();
    auto closed = finish_fiscal_queue_attempt(ctx, g, table, local_id, *snapshot, answer, request_sent);
    // A failed close replaces a value but never hides the emission's own error.
    if (!closed.ok() && answer.ok()) return std::move(closed).error();
    return answer;
  });
}

FiscalOutcome run_invoice_emission(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                   std::optional<std::string> requested_date, EmissionMode mode, bool& ran_here,
                                   const EmissionStep& emit) {
  return run_document_emission(ctx, db, FiscalTable::Sales, local_id, std::move(requested_date), mode, ran_here,
                               emit);
}

FiscalOutcome run_document_status_check(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                        std::string_view local_id, const std::function<FiscalOutcome()>& body) {
  return run_fiscal_operation(ctx, db, table, local_id, FiscalOperationKind{status_of(table), {}}, body);
}

FiscalOutcome run_invoice_status_check(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                       const std::function<FiscalOutcome()>& body) {
  return run_document_status_check(ctx, db, FiscalTable::Sales, local_id, body);
}

}  // namespace mq::fiscal_run
