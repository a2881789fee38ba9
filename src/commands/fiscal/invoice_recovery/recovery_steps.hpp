// The steps of the recovery that only the unit's own files share: the
// canonical amount texts the proofs compare, the identity snapshot and
// attempt evidence that an absence answer must still match when it is
// applied, the release of a document the SRI does not hold, the fate of a
// number after a sequential conflict, the exchanges with the cloud and the
// proof of a prior access key. Callers hold the document's fiscal lock and,
// where a step takes a connection, the database lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/time/clock.hpp"

namespace mq::db {
class Guard;
}

namespace mq::invoice_recovery {

inline constexpr std::string_view kCannotAskSri = "No pudimos consultar al SRI ahora. Inténtalo más tarde.";

// ---- Amounts and attempt times -----------------------------------------------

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

// At least one day between the later of the attempt times present and `at`;
// false without a time or with one that does not read as RFC 3339.
bool aged_past_attempts(const std::optional<std::string>& last_attempt,
                        const std::optional<std::string>& durable_attempt, time::TimePoint at);

// ---- The identity snapshot and the absence record ----------------------------

// {"total", "buyer"}: the stored grand total to two decimals and the sale's
// buyer identification.
Result<json::Json> load_current_content(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                        std::string_view local_id);

// "fiscal_recovery_identity:{empresa_id}:{table}:{local_id}".
std::string recovery_identity_key(std::int64_t empresa_id, FiscalTable table, std::string_view local_id);

// The stored recovery identity of the caller's company, none without one.
// Errors: the database's own text; kCannotAskSri for a value that is not JSON.
Result<std::optional<json::Json>> read_recovery_identity(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                                         std::string_view local_id);

// JSON equality whatever the order the object keys were written in.
bool same_json_value(const json::Json& a, const json::Json& b);

// The absence record still holds: same identity, same attempts, a day old,
// and no trace of an authorisation. kCannotAskSri otherwise.
Result<void> load_fiscal_attempt_evidence(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                          std::string_view local_id, const json::Json& record);

// Keeps the number (reserved again outside "cloud" mode), clears the doubt,
// the attempts and the queue and attempt markers, all or nothing, once the
// absence record is confirmed. Runs in a savepoint inside the caller's
// transaction (the application of the stored answer).
Result<void> release_absent_document(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                     std::string_view local_id, const json::Json& record);

// ---- Number descriptions, authorised XML and access keys ---------------------

// The "ruc_adicional_id" of a number description when it is an integer that
// fits 64 bits; none means the company's own issuer.
std::optional<std::int64_t> identity_ruc_adicional(const json::Json& identity);

// Captured values of an authorised XML ("parent/child" → text as written,
// and "details": the number of lines), for Sales a `factura`, otherwise a
// `notaCredito`. None for anything oversized, malformed or ambiguous.
using AuthorisedXmlValues = std::map<std::string, std::string>;
std::optional<AuthorisedXmlValues> read_authorised_xml(std::string_view xml, FiscalTable table);

// The 49-digit access key names the identity's date, type, environment,
// series and number under the issuer RUC, and its check digit holds.
bool access_key_matches_identity(std::string_view access_key, const json::Json& identity,
                                 std::string_view issuer_ruc);

// The 13-digit RUC of the identity's issuer; kCannotAskSri on any failure.
Result<std::string> load_issuer_ruc(db::Conn& c, const json::Json& identity);

// ---- The fate of a number ------------------------------------------------------

// Gives up a number the SRI holds for another document and reserves a new
// one: true, or false once the document was renumbered three times (nothing
// changes). Any failure is logged and answered with one support sentence.
Result<bool> retire_fiscal_number(const RequestCtx& ctx, db::Guard& g, FiscalTable table, std::string_view local_id,
                                  const json::Json& number);

// No doubt, key, authorisation, details or state of an SRI exchange, and no
// unapplied fiscal answer.
Result<bool> document_has_no_fiscal_trace(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                          std::string_view local_id);

// ---- Exchanges with the cloud --------------------------------------------------

// Asks which document the SRI holds under the request's number
// ("/invoice/key-status"): the answer's `data` (null without one). Errors:
// kCannotAskSri, or "Esta versión de la nube aún no permite esta consulta."
// for a cloud without the path. Holds no lock.
Result<json::Json> post_key_status(std::string_view base_url, std::string_view token, const json::Json& request);

// What the SRI holds under an access key ("/invoice/status" with `ambiente`,
// `clave_acceso`, `device_id`): the `data` object of a readable fiscal
// answer. Errors as post_key_status. Holds no lock.
Result<json::Json> post_status_by_key(std::string_view base_url, std::string_view token, const json::Json& body);

// ---- The proof of a prior access key -------------------------------------------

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
Result<PriorKeyResult> recover_prior_access_key(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                                std::string_view local_id, std::string_view base_url,
                                                std::string_view token, const json::Json& identity,
                                                const json::Json& entry);

}  // namespace mq::invoice_recovery
