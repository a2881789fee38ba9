// Every fiscal operation on one invoice or credit note runs here: one at a
// time per document in arrival order, bound to the session and profile in
// which it was requested, and shared by identical requests (same identity,
// same operation; a status check's identity leaves out the terminal) that
// arrive while it runs. The document's lock is taken before the database
// lock and never while holding it; the database lock is taken only for short
// steps and never across a cloud call or a wait.
//
// An automatic emission runs inside the invoice queue's bracket, so the
// queue's state of one document lives here too: its listing, the tests of
// eligibility, the retry after a skipped run and the stop. That state is
// three columns of each document row (sri_attempts, sri_first_attempt_at,
// sri_next_attempt_at) and the queue markers of fiscal_receipts.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::fiscal_receipts {
enum class FiscalTable;
}

namespace mq::fiscal_run {

using fiscal_receipts::FiscalTable;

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
Result<FiscalSession> open_fiscal_operation(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                            std::string_view local_id);

// The session captured now is still `session`: else kFiscalSessionChanged.
Result<void> verify_fiscal_session(const RequestCtx& ctx, db::Database& db, const FiscalSession& session);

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

// The guarded emission of an invoice (Sales) or a credit note (SaleReturns):
// in automatic mode bracketed by the invoice queue, with one retry after a
// renumbering. `ran_here` becomes true when this call itself runs the
// emission (not when it joined one).
FiscalOutcome run_document_emission(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                    std::string_view local_id, std::optional<std::string> requested_date,
                                    EmissionMode mode, bool& ran_here, const EmissionStep& emit);

FiscalOutcome run_invoice_emission(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                   std::optional<std::string> requested_date, EmissionMode mode, bool& ran_here,
                                   const EmissionStep& emit);

// The guarded status check of a document; `body` asks the cloud and stores the answer.
FiscalOutcome run_document_status_check(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                        std::string_view local_id, const std::function<FiscalOutcome()>& body);

FiscalOutcome run_invoice_status_check(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                       const std::function<FiscalOutcome()>& body);

// ---- The invoice queue's state of a document -------------------------------

struct FiscalQueueFilter {
  std::optional<FiscalTable> table;
  std::optional<std::string> local_id;  // applied only with a table
  // Only documents with a number: none other is ever eligible.
  bool numbered_only = false;
};

struct FiscalQueueEntry {
  std::string local_id;
  std::string sri_state;
  std::optional<std::string> sri_next_attempt_at;
  FiscalTable table{};
  std::int64_t attempts = 0;
  bool numbered = false;
  bool attempted = false;
  bool recent_attempt = false;
  bool auto_stopped = false;
  bool possibly_transmitted = false;
};

// Sent at least once with a definitive number, still "PENDIENTE", possibly
// at the SRI and not stopped: only such documents are retried.
bool fiscal_queue_entry_eligible(const FiscalQueueEntry& e);

// "cloud" sync mode limits the queue to this device's documents: its id, or
// cloud::current_device_id's error when it cannot be had. None otherwise.
Result<std::optional<std::string>> queue_device_filter(db::Conn& c);

// Pending documents of the caller's company, sales first, each by date then
// local_id; documents with an unapplied fiscal answer are left out. A
// database failure is the engine's own text.
Result<std::vector<FiscalQueueEntry>> list_fiscal_queue(const RequestCtx& ctx, db::Conn& c,
                                                        const std::optional<std::string>& device_id,
                                                        const FiscalQueueFilter& filter);

// The pending documents list_fiscal_queue gives, counted by condition:
// unsent (never attempted, or attempted and surely not at the SRI), review
// (stopped, or possibly at the SRI without a number) and confirming
// (possibly at the SRI with one). A database failure is the engine's own
// text.
struct FiscalQueueTally {
  std::int64_t unsent = 0;
  std::int64_t review = 0;
  std::int64_t confirming = 0;
};
Result<FiscalQueueTally> tally_fiscal_queue(const RequestCtx& ctx, db::Conn& c,
                                            const std::optional<std::string>& device_id);

// The queue would retry the document now: it is listed (for this device in
// "cloud" mode) and eligible.
Result<bool> automatic_emission_allowed(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                        std::string_view local_id);

// The close of an automatic emission command: the run's answer when this
// call ran it or it failed; else a retry is scheduled and {"auto_skipped": true}.
Result<json::Json> skip_automatic_emission(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                           std::string_view local_id, bool ran_here, Result<json::Json> result);

// Stops automatic emission of the document (marker "1", no next time), all or nothing.
Result<void> stop_automatic_emission(const RequestCtx& ctx, db::Guard& g, FiscalTable table,
                                     std::string_view local_id);

// "SEQUENTIAL_CONFLICT", "DATE_TOO_OLD", "INVALID_INVOICE_DATE" or
// "DATE_IN_FUTURE" as the "error_code" of a JSON text, or at its start
// followed by "::".
bool is_definitive_fiscal_error(std::string_view text);

// A fiscal step that failed for want of a connection: by its error text, or
// by the code of the answer it gave instead.
bool is_offline_text(std::string_view text);
bool is_connect_failed_answer(const json::Json& answer);

}  // namespace mq::fiscal_run
