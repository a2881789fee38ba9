// The per-document guard every fiscal operation runs under.
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/fiscal_run/guard.hpp"
#include "core/db/database.hpp"

namespace mq::fiscal_run {

FiscalOutcome run_fiscal_operation(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                   std::string_view local_id, const FiscalOperationKind& kind,
                                   const std::function<FiscalOutcome()>& operation) {
  const FiscalSession session = TRY(open_fiscal_operation(ctx, db, table, local_id));
  FiscalInflightKey inflight{session.identity, kind};
  // A status answer is the document's alone: one user's checks share a
  // request from whichever terminal they come. An emission stays bound to
  // the terminal that asked for it.
  if (kind.operation == FiscalOperation::InvoiceStatus || kind.operation == FiscalOperation::CreditNoteStatus) {
    inflight.identity.terminal_device_id.reset();
  }
  auto run = sync_run::fiscal_lock_registry().run(session.document, inflight, [&]() -> FiscalOutcome {
    TRY(verify_fiscal_session(ctx, db, session));
    return operation();
  });
  switch (run.turn) {
    case async::DocumentTurn::Refused:
      return Error{"Hay demasiadas operaciones fiscales en espera para este comprobante; inténtalo de nuevo en "
                   "unos segundos.", ErrorKind::Busy};
    case async::DocumentTurn::Lost:
      return Error{"Se interrumpió la operación fiscal compartida; consulta su estado antes de reemitir."};
    case async::DocumentTurn::Led:
    case async::DocumentTurn::Joined:
      break;
  }
  // A change while it ran replaces even a success: the caller's view is gone.
  TRY(verify_fiscal_session(ctx, db, session));
  return std::move(*run.outcome);
}

}  // namespace mq::fiscal_run
