// The accounting journal entry a pushed sale or payment carries: the entry
// this desktop keeps for it goes with the event, so the cloud books exactly
// that one. An event whose local accounting is inconsistent is held back
// with its reason and retried later, never sent without its entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"
#include "sync_outbox/journal_lines.hpp"
#include "sync_outbox/outbox_batch.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// Whether a company's type list names accounting: an element that is a
// string of exactly "contabilidad" in any ASCII letter case (untrimmed);
// other elements are skipped.
bool company_types_include_accounting(const json::Json& types);

// Whether the company (by remote id) keeps accounts: its permissions'
// "accounting_enabled" true, else its type list. Refusals are the reasons a
// sale is held ("No está disponible la empresa del evento contable." and
// the others of the company's configuration).
Result<bool> company_accounting_enabled(db::Conn& c, std::int64_t empresa_id);

struct LocalJournalEntry {
  std::string status;  // "ok" or "error"
  std::string date;
  std::vector<JournalLine> lines;  // empty for an "error" entry
  std::optional<std::string> error_reason;
};
// The newest entry of that transaction and type ("Pagos", "Ventas",
// "Ventas_Inventario") once the transaction is checked to be the company's;
// none without one.
Result<std::optional<LocalJournalEntry>> read_local_journal_entry(db::Conn& c, std::string_view transaction_local_id,
                                                                  std::string_view journal_type,
                                                                  std::int64_t empresa_id);

enum class JournalDecision { Send, Hold };

// For `sale.created` and `payment.created`: puts the local entry into the
// payload (in memory only: the row keeps its text and hash) and answers
// Send; with accounting off or no local entry the payload goes unchanged.
// When the entry cannot be prepared the event is reserved and rescheduled
// with the reason (Hold). Other types answer Send at once. Only a failure of
// the hold itself is an error. `now` is RFC 3339.
Result<JournalDecision> build_sale_journal_payload(db::Conn& c, OutboxRow& event, std::string_view now);

// Holds one event back: reserved for the push's lease, then rescheduled with
// `reason` while the reservation holds. Nothing happens to a row that is no
// longer due or changed. Errors are those of the reservation and the retry.
Result<void> defer_outbox_event(db::Conn& c, const OutboxRow& event, std::string_view reason, std::string_view now);

}  // namespace mq::sync_outbox
