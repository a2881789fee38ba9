// What settles a fiscal document whose transmission ended in doubt or whose
// number another desktop took: the canonical amount texts the proofs compare,
// the identity snapshot and attempt evidence that an absence answer must
// still match when it is applied, the release of a document the SRI does not
// hold, and the fate of a number after a sequential conflict. Callers hold
// the document's fiscal lock and the database lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::cloud {
struct HttpRequest;
}

namespace mq::fiscal_receipts {
class FiscalAbsencePath;
}

namespace mq::invoice_recovery {

inline constexpr std::string_view kCannotAskSri = "No pudimos consultar al SRI ahora. Inténtalo más tarde.";

// The normal form in which amounts compare as texts: "12.50" → "12.5",
// "12" and "012." → "12.", zero (also "-0.00") → "0.00"; none for a sign,
// a missing integer part or anything but digits and one point.
std::optional<std::string> canonical_amount(std::string_view text);

// The content object with "total", "subtotal" and "discount" texts put in
// canonical form where they have one; any other value is copied unchanged.
json::Json canonical_content(const json::Json& content);

// "totales" → field of an emission payload as a canonical amount: a string's
// text, any other value's JSON text.
std::optional<std::string> totals_amount(const json::Json& payload, std::string_view field);

// The document key of the attempt marker: the local_id of a sale,
// "credit_note:" + local_id otherwise.
std::string attempt_marker_id(std::string_view document_table, std::string_view local_id);

// At least one day between the later of the attempt times present and `at`;
// false without a time or with one that does not read as RFC 3339.
bool aged_past_attempts(const std::optional<std::string>& last_attempt,
                        const std::optional<std::string>& durable_attempt, time::TimePoint at);

// Saves, before a transmission, what the SRI may hold under the document's
// number: the payload's number fields and content fingerprint with its two
// proofs. While an earlier transmission may have reached the SRI
// (MayHaveReached) a changed fingerprint is refused and nothing is stored.
enum class EarlierSend { CannotHaveReached, MayHaveReached };
Result<void> save_recovery_identity(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                    std::string_view local_id, const json::Json& payload, EarlierSend earlier);

// {"total", "buyer"}: the stored grand total to two decimals and the sale's
// buyer identification.
Result<json::Json> load_current_content(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                        std::string_view local_id);

// "fiscal_recovery_identity:{empresa_id}:{table}:{local_id}", the table
// being "sales" or, for any other name, "sale_returns_local".
std::string recovery_identity_key(std::int64_t empresa_id, std::string_view document_table,
                                  std::string_view local_id);

// The stored recovery identity of the caller's company, none without one.
// Errors: the database's own text; kCannotAskSri for a value that is not JSON.
Result<std::optional<json::Json>> read_recovery_identity(const RequestCtx& ctx, db::Conn& c,
                                                         std::string_view document_table, std::string_view local_id);

// JSON equality whatever the order the object keys were written in.
bool same_json_value(const json::Json& a, const json::Json& b);

// {"content", "fields", "snapshot"}: what must not change while the SRI is asked.
Result<json::Json> load_recovery_identity(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                          std::string_view local_id);

// The absence record still holds: same identity, same attempts, a day old,
// and no trace of an authorisation. kCannotAskSri otherwise.
Result<void> load_fiscal_attempt_evidence(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                          std::string_view local_id, const json::Json& record);

// Keeps the number (reserved again outside "cloud" mode), clears the doubt,
// the attempts and the queue and attempt markers, all or nothing, once the
// absence record is confirmed. Runs in a savepoint inside the caller's
// transaction (the application of the stored answer).
Result<void> release_absent_document(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                     std::string_view local_id, const json::Json& record);

// The absence path the receipt application uses: this unit's evidence and release.
const fiscal_receipts::FiscalAbsencePath& recovery_absence_path();

// The "secuencial" of a number description as a signed 64-bit integer: an
// integer, or a string of digits with an optional sign; none otherwise.
std::optional<std::int64_t> identity_secuencial(const json::Json& identity);

// The "ruc_adicional_id" of a number description when it is an integer that
// fits 64 bits; none means the company's own issuer.
std::optional<std::int64_t> identity_ruc_adicional(const json::Json& identity);

// Captured values of an authorised XML ("parent/child" → text as written,
// and "details": the number of lines), for "sales" a `factura`, otherwise a
// `notaCredito`. None for anything oversized, malformed or ambiguous.
using AuthorisedXmlValues = std::map<std::string, std::string>;
std::optional<AuthorisedXmlValues> read_authorised_xml(std::string_view xml, std::string_view document_table);

// The 49-digit access key names the identity's date, type, environment,
// series and number under the issuer RUC, and its check digit holds.
bool access_key_matches_identity(std::string_view access_key, const json::Json& identity,
                                 std::string_view issuer_ruc);

// The 13-digit RUC of the identity's issuer; kCannotAskSri on any failure.
Result<std::string> load_issuer_ruc(db::Conn& c, const json::Json& identity);

// Gives up a number the SRI holds for another document and reserves a new
// one: true, or false once the document was renumbered three times (nothing
// changes). Any failure is logged and answered with one support sentence.
Result<bool> retire_fiscal_number(const RequestCtx& ctx, db::Guard& g, std::string_view document_table,
                                  std::string_view local_id, const json::Json& number);

// The answer an emission gives after a sequential conflict: the text of
// {"can_retry", "error_code", "message", "uncertain"}. Never fails.
std::string check_fiscal_number_retirement(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                           std::string_view local_id, bool uncertain);

// No doubt, key, authorisation, details or state of an SRI exchange, and no
// unapplied fiscal answer.
Result<bool> document_has_no_fiscal_trace(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                          std::string_view local_id);

// ---- Requests to the cloud's e-invoicing service ---------------------------

// Every e-invoicing request (sign, status, e-mail, credit note, key status)
// starts here: a POST to `url` carrying the recovery protocol version
// header. The caller adds its token and body and sends it; a bad URL fails
// when sent.
cloud::HttpRequest invoice_recovery_request(std::string url);

// Asks which document the SRI holds under the request's number
// ("/invoice/key-status"): the answer's `data` (null without one). Errors:
// kCannotAskSri, or "Esta versión de la nube aún no permite esta consulta."
// for a cloud without the path. Holds no lock.
Result<json::Json> post_key_status(std::string_view base_url, std::string_view token, const json::Json& request);

// What the SRI holds under an access key ("/invoice/status" with `ambiente`,
// `clave_acceso`, `device_id`): the `data` object of a readable fiscal
// answer. Errors as post_key_status. Holds no lock.
Result<json::Json> post_status_by_key(std::string_view base_url, std::string_view token, const json::Json& body);

// ---- Settling a document the SRI may hold -----------------------------------

enum class PriorKeyFinding { Recovered, OtherDocument, Inconclusive };

struct PriorKeyResult {
  PriorKeyFinding finding = PriorKeyFinding::Inconclusive;
  json::Json answer;  // the recovered answer; null otherwise
};

// Whether the document the key-status `entry` names under the number of
// `identity` (the key-status request) is this document, proven against the
// fingerprint saved before sending or the content stored now. Writes
// nothing; locks the database only for short reads, never across the
// request.
Result<PriorKeyResult> recover_prior_access_key(const RequestCtx& ctx, db::Database& db,
                                                std::string_view document_table, std::string_view local_id,
                                                std::string_view base_url, std::string_view token,
                                                const json::Json& identity, const json::Json& entry);

// Settles a document without access key whose transmission may have reached
// the SRI: the recovered answer with "sri_state", or {"recovery_status":
// "ABSENT" | "RENUMBERED" | "WAIT", ...}. Called holding the document's
// fiscal lock, without the database lock.
Result<json::Json> recover_document_status(const RequestCtx& ctx, db::Database& db, std::string_view document_table,
                                           std::string_view local_id);

enum class SeriesRecoveryOutcome { Recovered, Renumbered, NotApplicable };

struct SeriesRecovery {
  SeriesRecoveryOutcome outcome = SeriesRecoveryOutcome::NotApplicable;
  json::Json answer;  // the recovered answer with "sri_state"; null otherwise
};

// Settles the number of a document the cloud refused with a sequential
// conflict (`conflict_body`, the 409 answer's text) for the emission that
// sent `payload` after taking `snapshot` (load_recovery_identity). Called
// holding the document's fiscal lock, without the database lock.
Result<SeriesRecovery> recover_series_sequence(const RequestCtx& ctx, db::Database& db,
                                               std::string_view document_table, std::string_view local_id,
                                               const json::Json& payload, std::string_view conflict_body,
                                               const json::Json& snapshot);

}  // namespace mq::invoice_recovery
