// What settles a fiscal document whose transmission ended in doubt or whose
// number another desktop took: the identity snapshot saved before every
// transmission, the absence path the stored answers are applied with, the
// recovery of a document in doubt and of a sequential conflict, and the one
// builder of every e-invoicing request. Callers hold the document's fiscal
// lock; a step that takes the database lock says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::cloud {
struct HttpRequest;
}

namespace mq::fiscal_receipts {
enum class FiscalTable;
class FiscalAbsencePath;
}  // namespace mq::fiscal_receipts

namespace mq::invoice_recovery {

using fiscal_receipts::FiscalTable;

// The document key of the attempt marker: the local_id of a sale,
// "credit_note:" + local_id of a return.
std::string attempt_marker_id(FiscalTable table, std::string_view local_id);

// Saves, before a transmission, what the SRI may hold under the document's
// number: the payload's number fields and content fingerprint with its two
// proofs. While an earlier transmission may have reached the SRI
// (MayHaveReached) a changed fingerprint is refused and nothing is stored.
// Called holding the database lock.
enum class EarlierSend { CannotHaveReached, MayHaveReached };
Result<void> save_recovery_identity(const RequestCtx& ctx, db::Conn& c, FiscalTable table, std::string_view local_id,
                                    const json::Json& payload, EarlierSend earlier);

// {"content", "fields", "snapshot"}: what must not change while the SRI is
// asked. Called holding the database lock.
Result<json::Json> load_recovery_identity(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                          std::string_view local_id);

// The absence path the receipt application uses: this unit's evidence and release.
const fiscal_receipts::FiscalAbsencePath& recovery_absence_path();

// The "secuencial" of a number description as a signed 64-bit integer: an
// integer, or a string of digits with an optional sign; none otherwise.
std::optional<std::int64_t> identity_secuencial(const json::Json& identity);

// The answer an emission gives after a sequential conflict: the text of
// {"can_retry", "error_code", "message", "uncertain"}. Never fails.
std::string check_fiscal_number_retirement(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                           std::string_view local_id, bool uncertain);

// Every e-invoicing request (sign, status, e-mail, credit note, key status)
// starts here: a POST to `url` carrying the recovery protocol version
// header. The caller adds its token and body and sends it; a bad URL fails
// when sent.
cloud::HttpRequest invoice_recovery_request(std::string url);

// Settles a document without access key whose transmission may have reached
// the SRI: the recovered answer with "sri_state", or {"recovery_status":
// "ABSENT" | "RENUMBERED" | "WAIT", ...}. Called holding the document's
// fiscal lock, without the database lock.
Result<json::Json> recover_document_status(const RequestCtx& ctx, db::Database& db, FiscalTable table,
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
Result<SeriesRecovery> recover_series_sequence(const RequestCtx& ctx, db::Database& db, FiscalTable table,
                                               std::string_view local_id, const json::Json& payload,
                                               std::string_view conflict_body, const json::Json& snapshot);

}  // namespace mq::invoice_recovery
