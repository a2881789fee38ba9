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
class Guard;
}  // namespace mq::db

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
// (may_have_reached) a changed fingerprint is refused and nothing is stored.
Result<void> save_recovery_identity(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                    std::string_view local_id, const json::Json& payload, bool may_have_reached);

// {"total", "buyer"}: the stored grand total to two decimals and the sale's
// buyer identification.
Result<json::Json> load_current_content(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                        std::string_view local_id);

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

}  // namespace mq::invoice_recovery
