// Every fiscal operation on one invoice or credit note runs here: one at a
// time per document in arrival order, bound to the session and profile in
// which it was requested, and shared by identical requests (same identity,
// same operation) that arrive while it runs. The document's lock is taken
// before the database lock and never while holding it; the database lock is
// taken only for short steps and never across a cloud call or a wait.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::db {
class Database;
}

namespace mq::fiscal_run {

using sync_run::FiscalDocumentKey;
using sync_run::FiscalInflightKey;
using sync_run::FiscalOperation;
using sync_run::FiscalOperationKind;
using sync_run::FiscalOutcome;
using sync_run::FiscalSessionIdentity;

struct FiscalSession {
  FiscalDocumentKey document;
  FiscalSessionIdentity identity;
  bool operator==(const FiscalSession&) const = default;
};

inline constexpr std::string_view kFiscalSessionChanged =
    "Cambió la sesión o el perfil mientras esperaba la operación fiscal; vuelve a abrir el documento.";

// Validates the document's fiscal context and captures the session, before any wait.
Result<FiscalSession> open_fiscal_operation(const RequestCtx& ctx, db::Database& db, std::string_view document_table,
                                            std::string_view local_id);

// The session captured now is still `session`: else kFiscalSessionChanged.
Result<void> verify_fiscal_session(const RequestCtx& ctx, db::Database& db, const FiscalSession& session);

// Runs `operation` at most once, holding the document's lock, after the
// session check; an identical running request is joined instead. The
// session is checked again before the answer is handed back, and a change
// replaces even a success. `operation` takes the database lock itself.
FiscalOutcome run_fiscal_operation(const RequestCtx& ctx, db::Database& db, std::string_view document_table,
                                   std::string_view local_id, const FiscalOperationKind& kind,
                                   const std::function<FiscalOutcome()>& operation);

// One attempt of an emission step: the requested date only on the first.
struct EmissionAttempt {
  std::optional<std::string> requested_date;
  bool first_attempt = true;
  std::atomic<bool>* request_sent = nullptr;  // set by the step just before it sends
};
using EmissionStep = std::function<FiscalOutcome(const EmissionAttempt&)>;

enum class EmissionMode { Manual, Automatic };

// The emission step answers this to have the document emitted once more
// after it was given a new number.
inline constexpr std::string_view kRetryRenumbered = "D5_RETRY_RENUMBERED";

// The guarded emission of an invoice ("sales") or a credit note
// ("sale_returns_local"): in automatic mode bracketed by the invoice queue,
// with one retry after a renumbering. `ran_here` becomes true when this call
// itself runs the emission (not when it joined one).
FiscalOutcome run_document_emission(const RequestCtx& ctx, db::Database& db, std::string_view document_table,
                                    std::string_view local_id, std::optional<std::string> requested_date,
                                    EmissionMode mode, bool& ran_here, const EmissionStep& emit);

FiscalOutcome run_invoice_emission(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                   std::optional<std::string> requested_date, EmissionMode mode, bool& ran_here,
                                   const EmissionStep& emit);

// The guarded status check of a document; `body` asks the cloud and stores the answer.
FiscalOutcome run_document_status_check(const RequestCtx& ctx, db::Database& db, std::string_view document_table,
                                        std::string_view local_id, const std::function<FiscalOutcome()>& body);

FiscalOutcome run_invoice_status_check(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                       const std::function<FiscalOutcome()>& body);

}  // namespace mq::fiscal_run
