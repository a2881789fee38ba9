// Fiscal answers of the cloud e-invoicing service: how an answer is read, how
// it is kept (committed to `fiscal_response_receipts` before it touches its
// document, so a failed application never loses it) and applied in storage
// order, and the guards that stop a fiscal write after a change of company,
// database file, device identity or document; the fiscal settings read from
// `app_meta` and the invoice queue's markers, which a settled answer clears.
// The emission, status and recovery paths call these holding the database
// lock and the document's fiscal lock; no command of its own.
//
// Documents are invoices (table "sales") and credit notes (table
// "sale_returns_local"); any other table name is refused before it reaches SQL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fiscal/fiscal_receipts/fiscal_table.hpp"  // the table mapping other fiscal units share
#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Guard;
}  // namespace mq::db

namespace mq::fiscal_receipts {

// Stored in `fiscal_response_receipts.emission`: 1 for the answer to a
// signing, 0 for a status or recovery answer.
enum class FiscalAnswerKind { Status = 0, Emission = 1 };

// ---- Reading an answer -----------------------------------------------------

// The whole parsed answer when its `data` object names a state the system can
// act on and every typed key is a string or null; otherwise the Spanish
// refusal saying the local state was not confirmed. Nothing is written.
Result<json::Json> parse_fiscal_response(std::string_view text, FiscalAnswerKind kind);

// Whether `data` holds fiscal evidence: an authorisation state of the
// evidence list, or else a reception state of it (trimmed, upper-cased).
bool classify_fiscal_response(const json::Json& data);

// "ANULADA", "ANULADO", "ANULADA NC", "ANULADO N/C", "PENDIENTE DE ANULAR",
// after trimming and upper-casing; exact matches only.
bool is_annulled_sri_state(std::string_view state);

// The stored state of an answer: the authorisation decides ("AUTORIZADO";
// "PPR", "EN PROCESO", "PROCESANDO", "PROCESANDOSE" as "EN PROCESO"; "NO
// AUTORIZADO"), else the reception ("DEVUELTA"; "RECIBIDA"/"RECIBIDO" as
// "RECIBIDA"), else "PENDIENTE". Both texts are trimmed and upper-cased: a
// padded " AUTORIZADO " is the authorisation it says, so a document is never
// left unauthorised (and re-emitted) on that account.
std::string normalize_sri_state(std::string_view estado_recepcion, std::optional<std::string_view> estado_autorizacion);

// One SRI message as a line: a non-blank string as it is; an object as its
// `identificador`, `mensaje`, ": " `informacionAdicional` and " (" `tipo` ")",
// each when present; "" for anything else.
std::string sri_message_text(const json::Json& item);

// The answer's SRI messages on one line joined by " · ": the messages of a
// `mensajes` array (sri_message_text), else a non-blank `mensaje`, else a
// non-blank `infofactura`; `fallback` when none.
std::string join_sri_messages(const json::Json& data, std::string_view fallback);

// Whether a `mensajes` item says the SRI already holds the access key
// (identificador 43, "CLAVE ACCESO REGISTRADA"): a reception refused only
// because the document is there.
bool answer_says_key_registered(const json::Json& data);

// 49 ASCII digits whose last is the modulo-11 check digit of the 48 before
// it (weights 2 to 7 from the right; 11 gives 0, 10 gives 1).
bool access_key_check_digit_holds(std::string_view key);

// The trimmed texts of the `claveAcceso` elements an authorised XML holds,
// written plainly or escaped inside the authorisation, in order.
std::vector<std::string> authorised_xml_access_keys(std::string_view xml);

// The environment an access key names (its 24th character: 1 test, 2
// production), once trimmed; none unless it is 49 bytes long. The key is not
// otherwise checked.
std::optional<int> access_key_environment(std::string_view clave_acceso);

// ---- The context of one fiscal operation -----------------------------------

struct FiscalContext {
  std::string local_id;
  std::string database_file;  // the connection's main file when made; "" for none
  std::string device_id;      // app_meta "device_id" when made
  std::string document_table; // "sales" or "sale_returns_local"
  std::int64_t empresa_id = 0;
  bool sync_required = false;  // receipts stored under it write the document's outbox event
};

// Makes the context of a document: the caller's company (above zero), the
// connection's file, the stored device id (created when missing, and it must
// then read back the same), after checking the document exists. Writes only
// a missing device id.
Result<FiscalContext> load_fiscal_context(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                          std::string_view local_id);

// Run immediately before every fiscal write: the company, the database file
// and the device id are still the context's and the document still exists.
Result<void> check_fiscal_context(const RequestCtx& ctx, const FiscalContext& fiscal, db::Conn& c);

// The context's company is above zero and is the caller's, and its file is
// the connection's. Reads nothing else, writes nothing.
Result<void> ensure_fiscal_profile_unchanged(const RequestCtx& ctx, const FiscalContext& fiscal, db::Conn& c);

// A live document of the company; a return also needs its live sale.
Result<void> ensure_fiscal_document_exists(db::Conn& c, std::string_view document_table, std::string_view local_id,
                                           std::int64_t empresa_id);

// Whether the caller's company holds an unapplied receipt of the document. A
// database failure is the engine's own text.
Result<bool> has_pending_fiscal_receipt(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                        std::string_view local_id);

// The `app_meta` value when present and not blank, else `fallback` ("sync_mode"
// "cloud": the cloud numbers the documents; "fe_enabled"). A database failure
// is the engine's text: the setting decides what is sent.
Result<std::string> get_meta_value_fiscal(db::Conn& c, std::string_view key, std::string fallback);

// ---- The invoice queue's markers ---------------------------------------------

// The `app_meta` keys of a document's automatic emission, each
// "<kind>:{empresa_id}:{table}:{local_id}": the stop ("fiscal_auto_stop"), the
// counted attempt ("fiscal_queue_phase") and the first slot
// ("fiscal_queue_seed"). Written to storage: the forms must not change, or
// markers outlive their document.
std::string auto_stop_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id);
std::string queue_phase_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id);
std::string queue_seed_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id);

// "fiscal_unmatched_answer:{empresa_id}:{table}:{local_id}": the document's
// last answer named another document (value: both keys, as JSON); cleared
// by the next answer applied to it.
std::string unmatched_answer_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id);
// "fiscal_unmatched_answer:{empresa_id}:": every such marker of the company starts so.
std::string unmatched_answer_prefix(std::int64_t empresa_id);

// Writes a marker's value with the time it was written, over an older one.
// A database failure is the engine's own text.
Result<void> write_queue_marker(db::Conn& c, std::string_view key, std::string_view value,
                                std::string_view written_at);

// Deletes the document's three queue markers (phase, seed, auto-stop) of the
// caller's company and clears its next attempt; with a phase marker also the
// attempt count and first attempt time, without one only for a final state.
// Opens no transaction: runs inside the caller's. A database failure is the
// engine's own text.
Result<void> reset_fiscal_queue_markers(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                        std::string_view local_id);

// ---- Answers that report a document absent at the SRI ----------------------

// What the recovery knows about the document's last fiscal attempt decides
// whether an absence answer may be applied. Both run inside the application's
// transaction, on the receipt's table and document, with the stored answer.
class FiscalAbsencePath {
 public:
  virtual ~FiscalAbsencePath() = default;
  // Succeeds when the answer's evidence agrees with the document's recorded
  // attempt; kNoConfirmedAbsence when it cannot be confirmed now. Writes nothing.
  virtual Result<void> load_fiscal_attempt_evidence(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                                    std::string_view local_id, const json::Json& answer) const = 0;
  // Releases the document the SRI does not hold.
  virtual Result<void> apply_absent_fiscal_outcome(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                                   std::string_view local_id, const json::Json& answer) const = 0;
};

inline constexpr std::string_view kNoConfirmedAbsence = "No pudimos consultar al SRI ahora. Inténtalo más tarde.";

// The path in use until the recovery's own evidence is available: no absence
// can be confirmed, so the receipt is settled and the document left as it is.
const FiscalAbsencePath& unconfirmed_absence_path();

// ---- Durable receipts -------------------------------------------------------

// Commits the answer (the `data` object of a read answer) as a receipt, then
// applies it in a transaction of its own; answers the document's `sri_state`
// afterwards. Refused inside an open transaction, so the receipt is durable
// before anything depends on it. When the application fails the receipt stays
// pending and the error says it must not be emitted again. `doc_name` is the
// number the caller emitted (emission answers), none for status answers.
Result<std::string> store_fiscal_response_receipt(const RequestCtx& ctx, db::Guard& g, const FiscalContext& fiscal,
                                                  const json::Json& answer, FiscalAnswerKind kind,
                                                  std::optional<std::string> doc_name,
                                                  const FiscalAbsencePath& absence = unconfirmed_absence_path());

// Applies one pending receipt, all or nothing, in a savepoint of its own; a
// missing or already applied receipt succeeds without effect. An older
// pending receipt of the same document is applied first or nothing is.
Result<void> apply_fiscal_response_receipt(const RequestCtx& ctx, db::Guard& g, std::string_view receipt_id,
                                           const FiscalAbsencePath& absence = unconfirmed_absence_path());

// A document whose kept answer was applied, with its state afterwards.
struct AppliedAnswer {
  FiscalTable table{};
  std::string local_id;
  std::string sri_state;
};

// The invoice queue's pass: up to 20 due pending receipts of the caller's
// company, the oldest of each document only. A receipt that fails is put off
// five minutes and the pass goes on. Answers the documents whose receipt was
// applied, in order, so the pass finishes them as it finishes a fresh answer.
Result<std::vector<AppliedAnswer>> retry_fiscal_receipts(const RequestCtx& ctx, db::Guard& g,
                                                         const FiscalAbsencePath& absence = unconfirmed_absence_path());

// Before a new fiscal step on the document: applies its pending receipts
// oldest first (at most 20) after checking the context, and fails while any
// remains.
Result<void> apply_pending_fiscal_receipts(const RequestCtx& ctx, db::Guard& g, const FiscalContext& fiscal,
                                           const FiscalAbsencePath& absence = unconfirmed_absence_path());

// Before a new fiscal step on the document: none when it has no unapplied
// receipt; otherwise its context, after its pending receipts were applied.
// Every error (the pending check's engine text included) is answered as is.
Result<std::optional<FiscalContext>> guard_pending_fiscal_receipts(
    const RequestCtx& ctx, db::Guard& g, std::string_view document_table, std::string_view local_id,
    const FiscalAbsencePath& absence = unconfirmed_absence_path());

}  // namespace mq::fiscal_receipts
