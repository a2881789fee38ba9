// The invoice queue's listing of pending documents and the tests an
// automatic emission makes of one document with it.
#include <fmt/format.h>

#include <chrono>

#include "cloud/device_id.hpp"
#include "commands/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal_run/queue_bracket.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::fiscal_run {

namespace {

// The attempt marker and the stop marker are looked up by key inside the
// statement, so a long queue costs one statement per table.
constexpr std::string_view kListPendingSales =
    "SELECT d.local_id, d.sri_state, d.sri_secuencial, d.sri_secuencial_reserved, d.clave_acceso, "
    "d.sri_transmit_uncertain, COALESCE(d.sri_attempts,0), d.sri_next_attempt_at, d.sri_last_attempt_at, "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?4 || d.local_id), "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?5 || d.local_id) "
    "FROM sales d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.receipt_type = '01' "
    "AND (?2 IS NULL OR d.origin_device_id = ?2) AND d.sri_state = 'PENDIENTE' "
    "AND (?3 IS NULL OR d.local_id = ?3) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sales' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id";

// Must return the same columns in the same order as the sales statement, since list_pending_of
// reads both by position. The device filter goes through the sale the note belongs to: with a
// device given, a note whose sale is not found for that company and device is left out.
constexpr std::string_view kListPendingCreditNotes =
    "SELECT d.local_id, d.sri_state, d.sri_secuencial, d.sri_secuencial_reserved, d.clave_acceso, "
    "d.sri_transmit_uncertain, COALESCE(d.sri_attempts,0), d.sri_next_attempt_at, d.sri_last_attempt_at, "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?4 || d.local_id), "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?5 || d.local_id) "
    "FROM sale_returns_local d WHERE d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' "
    "AND (?2 IS NULL OR EXISTS(SELECT 1 FROM sales s WHERE s.local_id = d.sale_local_id "
    "AND s.empresa_id = d.empresa_id AND s.origin_device_id = ?2)) AND d.sri_state = 'PENDIENTE' "
    "AND (?3 IS NULL OR d.local_id = ?3) "
    "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
    "AND r.document_table = 'sale_returns_local' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
    "ORDER BY d.date, d.local_id";

// Compared strictly: at 12:05:00 an attempt made at 12:00:01 is recent, one made at 12:00:00 is
// not.
constexpr auto kRecentAttempt = std::chrono::seconds(300);

// Appends one table's pending documents to `out`. An empty device_id or local_id is bound as NULL,
// which switches off its condition in the statement.
Result<void> list_pending_of(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                             const std::optional<std::string>& device_id, const std::optional<std::string>& local_id,
                             time::TimePoint now, std::vector<FiscalQueueEntry>& out) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const auto kind = table == FiscalTable::Sales ? fe_numbering::FiscalDocument::Invoice
                                                : fe_numbering::FiscalDocument::CreditNote;
  // Both keys are built with an empty local id, and the statement appends each row's own id. This
  // holds only while the id is the last part of the key; a form with anything after it would find
  // no marker.
  const std::string marker_prefix =
      fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id, fe_numbering::attempt_document_key(kind, ""));
  const std::string stop_prefix = fiscal_receipts::auto_stop_key(empresa_id, table, "");
  auto st = c.prepare(table == FiscalTable::Sales ? kListPendingSales : kListPendingCreditNotes);
  if (!st.ok()) return std::move(st).error();
  st->bind(1, empresa_id).bind(2, device_id).bind(3, local_id).bind(4, marker_prefix).bind(5, stop_prefix);
  while (true) {
    const bool row = TRY(st->step());
    if (!row) break;
    // The column numbers follow the SELECT, not the order of these arguments, so a change to
    // either statement's columns must be carried over here and to the reads below.
    fe_numbering::SriEvidence evidence{st->opt_int64(5), st->opt_int64(2), st->opt_int64(3), st->opt_text(4),
                                       st->opt_text(1)};
    const std::optional<std::string> last_attempt = st->opt_text(8);
    const bool marker = st->int64(9) != 0;
    FiscalQueueEntry e;
    e.local_id = st->text(0);
    e.sri_state = st->text(1);
    e.sri_next_attempt_at = st->opt_text(7);
    e.table = table;
    e.attempts = st->int64(6);
    e.numbered = evidence.secuencial.has_value();
    // One trace is enough: the attempt marker, the uncertain flag at 1, or a recorded last
    // attempt, even one whose time cannot be parsed.
    e.attempted = marker || evidence.transmit_uncertain == 1 || last_attempt.has_value();
    const auto last = last_attempt ? time::parse_rfc3339(*last_attempt) : std::nullopt;
    // A marker counts as recent whatever its age. Without one, a missing or unreadable time is not
    // recent.
    e.recent_attempt = marker || (last && *last > now - kRecentAttempt);
    // Nine attempts still pass and the tenth stops the document; a stop marker does so at any
    // count.
    e.auto_stopped = e.attempts > 9 || st->int64(10) != 0;
    e.possibly_transmitted = fe_numbering::sri_state_needs_check(evidence, marker);
    out.push_back(std::move(e));
  }
  return success();
}

// Keeps only the entries of one document, so the callers' loops do not depend on how the listing
// was filtered.
std::vector<FiscalQueueEntry> entries_of_document(std::vector<FiscalQueueEntry> all, FiscalTable table,
                                                  std::string_view local_id) {
  std::erase_if(all, [&](const FiscalQueueEntry& e) { return e.table != table || e.local_id != local_id; });
  return all;
}

}  // namespace

// Every condition must hold. A document with no trace of an attempt is refused, so automatic
// emission carries on what was begun and does not start a first one.
bool fiscal_queue_entry_eligible(const FiscalQueueEntry& e) {
  return e.attempted && e.sri_state == "PENDIENTE" && e.possibly_transmitted && e.numbered && !e.auto_stopped;
}

// Only in cloud mode is the queue limited to this device; in any other mode the empty result lists
// the documents of all devices.
Result<std::optional<std::string>> queue_device_filter(db::Conn& c) {
  const std::string mode = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", ""));
  if (mode != "cloud") return std::optional<std::string>{};
  return std::optional<std::string>{TRY(cloud::current_device_id(c))};
}

// filter.local_id counts only together with filter.table. Without a table, sales come first and
// credit notes after them, each group ordered by date and not merged, and both are judged against
// the same `now`.
Result<std::vector<FiscalQueueEntry>> list_fiscal_queue(const RequestCtx& ctx, db::Conn& c,
                                                        const std::optional<std::string>& device_id,
                                                        const FiscalQueueFilter& filter) {
  std::vector<FiscalQueueEntry> out;
  const time::TimePoint now = time::now();
  if (filter.table) {
    TRY(list_pending_of(ctx, c, *filter.table, device_id, filter.local_id, now, out));
    return out;
  }
  TRY(list_pending_of(ctx, c, FiscalTable::Sales, device_id, std::nullopt, now, out));
  TRY(list_pending_of(ctx, c, FiscalTable::SaleReturns, device_id, std::nullopt, now, out));
  return out;
}

// A document that is not listed gives false, not an error: it may be no longer pending, belong to
// another device in cloud mode, or have a response receipt not yet applied.
Result<bool> automatic_emission_allowed(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                        std::string_view local_id) {
  const auto device = TRY(queue_device_filter(c));
  auto listed = TRY(list_fiscal_queue(ctx, c, device, {table, std::string(local_id)}));
  for (const auto& e : entries_of_document(std::move(listed), table, local_id)) {
    if (fiscal_queue_entry_eligible(e)) return true;
  }
  return false;
}

// Looks at the document whatever its device, and tests only its timing, not whether it is
// eligible.
Result<bool> next_fiscal_queue_due(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                   std::string_view local_id) {
  auto listed = TRY(list_fiscal_queue(ctx, c, std::nullopt, {table, std::string(local_id)}));
  const time::TimePoint now = time::now();
  for (const auto& e : entries_of_document(std::move(listed), table, local_id)) {
    // A recent attempt outweighs a due time: with the next attempt set for 10:00 and the last made
    // at 9:58, the answer at 10:00 is false. Had the last been at 9:50 with no marker, it would be
    // true, as the due moment itself counts. A missing or unreadable next time is not due.
    if (e.recent_attempt || !e.sri_next_attempt_at) continue;
    const auto next = time::parse_rfc3339(*e.sri_next_attempt_at);
    if (next && *next <= now) return true;
  }
  return false;
}

}  // namespace mq::fiscal_run
