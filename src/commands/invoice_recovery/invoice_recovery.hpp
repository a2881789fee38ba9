// What settles a fiscal document whose transmission ended in doubt or whose
// number another desktop took: the canonical amount texts the proofs compare,
// the identity snapshot and attempt evidence that an absence answer must
// still match when it is applied, the release of a document the SRI does not
// hold, and the fate of a number after a sequential conflict. Callers hold
// the document's fiscal lock and the database lock.
#pragma once

#include <chrono>
#include <cstdint>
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

// The answer an emission gives after a sequential conflict: the text of
// {"can_retry", "error_code", "message", "uncertain"}. Never fails.
std::string check_fiscal_number_retirement(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                           std::string_view local_id, bool uncertain);

// No doubt, key, authorisation, details or state of an SRI exchange, and no
// unapplied fiscal answer.
Result<bool> document_has_no_fiscal_trace(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                          std::string_view local_id);

}  // namespace mq::invoice_recovery
