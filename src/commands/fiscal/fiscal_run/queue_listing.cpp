// The invoice queue's listing of pending documents, their count by
// condition, and the tests an automatic emission makes of one document with
// it.
#include <fmt/format.h>

#include <array>
#include <chrono>

#include "cloud/device_id.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/fiscal_run/queue_bracket.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "db/queue_condition.hpp"

namespace mq::fiscal_run {

namespace {

// What the queue reads of a pending document; its attempt marker and its
// stop marker (key prefixes ?4 and ?5) are looked up by key inside the
// statement, so a long queue costs one statement per table.
constexpr std::string_view kQueueEntryColumns =
    "d.local_id AS local_id, d.sri_state AS sri_state, d.sri_secuencial AS sri_secuencial, "
    "d.sri_secuencial_reserved AS sri_secuencial_reserved, d.clave_acceso AS clave_acceso, "
    "d.sri_transmit_uncertain AS sri_transmit_uncertain, COALESCE(d.sri_attempts,0) AS sri_attempts, "
    "d.sri_next_attempt_at AS sri_next_attempt_at, d.sri_last_attempt_at AS sri_last_attempt_at, "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?4 || d.local_id) AS attempt_marked, "
    "EXISTS(SELECT 1 FROM app_meta WHERE key = ?5 || d.local_id) AS stop_marked";

struct QueueEntryColumns {
  std::string local_id;
  std::optional<std::string> sri_state;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::int64_t> sri_secuencial_reserved;
  std::optional<std::string> clave_acceso;
  std::optional<std::int64_t> sri_transmit_uncertain;
  std::int64_t sri_attempts = 0;
  std::optional<std::string> sri_next_attempt_at;
  std::optional<std::string> sri_last_attempt_at;
  bool attempt_marked = false;
  bool stop_marked = false;
};

// A marked document's row: its queue columns, the condition its columns give
// and whether an answer waits to be applied to it.
struct MarkedDocumentColumns : QueueEntryColumns {
  std::int64_t queue_condition = 0;
  bool unapplied_answer = false;
};

constexpr auto json_record(const QueueEntryColumns*) { return json::record_of<QueueEntryColumns>("QueueEntryColumns"); }
constexpr auto json_record(const MarkedDocumentColumns*) {
  using R = MarkedDocumentColumns;
  return json::record_extending<R, QueueEntryColumns>("MarkedDocumentColumns", json::member<&R::queue_condition>(),
                                                      json::member<&R::unapplied_answer>());
}

// The pending documents of the company (?1), of this device (?2) in "cloud"
// mode: a credit note goes with its sale.
constexpr std::string_view kPendingOfSales =
    "d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.receipt_type = '01' "
    "AND (?2 IS NULL OR d.origin_device_id = ?2) AND d.sri_state = 'PENDIENTE'";
constexpr std::string_view kPendingOfCreditNotes =
    "d.empresa_id = ?1 AND d.deleted_at IS NULL AND d.doc_mod_kind = '01' "
    "AND (?2 IS NULL OR EXISTS(SELECT 1 FROM sales s WHERE s.local_id = d.sale_local_id "
    "AND s.empresa_id = d.empresa_id AND s.origin_device_id = ?2)) AND d.sri_state = 'PENDIENTE'";

// Which pending documents a listing gives: one document (?3) is read by its
// key, the numbered ones through their own index.
std::string pending_listing_sql(FiscalTable table, const FiscalQueueFilter& filter) {
  const std::string_view sql_table = fiscal_receipts::fiscal_table_sql(table);
  return fmt::format(
      "SELECT {} FROM {} d WHERE {} AND {}{} "
      "AND NOT EXISTS(SELECT 1 FROM fiscal_response_receipts r WHERE r.empresa_id = d.empresa_id "
      "AND r.document_table = '{}' AND r.local_id = d.local_id AND r.applied_at IS NULL) "
      "ORDER BY d.date, d.local_id",
      kQueueEntryColumns, sql_table, table == FiscalTable::Sales ? kPendingOfSales : kPendingOfCreditNotes,
      filter.local_id ? "d.local_id = ?3" : "(?3 IS NULL OR d.local_id = ?3)",
      filter.numbered_only ? " AND d.sri_secuencial IS NOT NULL" : "", sql_table);
}

// The pending documents of each condition as their own columns tell it,
// one index range each (the indexes hold db::kQueueConditionSql).
std::string condition_counts_sql(FiscalTable table) {
  const std::string count = fmt::format("(SELECT COUNT(*) FROM {} d WHERE {} AND ({}) = {{}})",
                                        fiscal_receipts::fiscal_table_sql(table),
                                        table == FiscalTable::Sales ? kPendingOfSales : kPendingOfCreditNotes,
                                        db::kQueueConditionSql);
  return fmt::format("SELECT {}, {}, {}", fmt::format(fmt::runtime(count), 0), fmt::format(fmt::runtime(count), 1),
                     fmt::format(fmt::runtime(count), 2));
}

// The pending documents whose condition their columns do not tell alone:
// those with an attempt or stop marker (keys from ?4 up to ?6, from ?5 up to
// ?7) or an unapplied answer. Each with its queue columns, the condition its
// columns give, and whether it has an unapplied answer. The markers and
// answers lead the join: there are few of them.
std::string marked_documents_sql(FiscalTable table) {
  const std::string_view sql_table = fiscal_receipts::fiscal_table_sql(table);
  return fmt::format(
      "WITH marked(local_id) AS ("
      "SELECT substr(key, length(?4) + 1) FROM app_meta WHERE key >= ?4 AND key < ?6 "
      "UNION SELECT substr(key, length(?5) + 1) FROM app_meta WHERE key >= ?5 AND key < ?7 "
      "UNION SELECT r.local_id FROM fiscal_response_receipts r WHERE r.empresa_id = ?1 "
      "AND r.document_table = '{0}' AND r.applied_at IS NULL) "
      "SELECT {1}, ({2}) AS queue_condition, EXISTS(SELECT 1 FROM fiscal_response_receipts r "
      "WHERE r.empresa_id = d.empresa_id AND r.document_table = '{0}' AND r.local_id = d.local_id "
      "AND r.applied_at IS NULL) AS unapplied_answer "
      "FROM marked CROSS JOIN {0} d ON d.local_id = marked.local_id WHERE {3}",
      sql_table, kQueueEntryColumns, db::kQueueConditionSql,
      table == FiscalTable::Sales ? kPendingOfSales : kPendingOfCreditNotes);
}

// The first key after every key that starts with `prefix` (which ends in
// ':'), so the keys of one kind of marker are a range of app_meta's key.
std::string after_prefix(std::string prefix) {
  ++prefix.back();
  return prefix;
}

constexpr auto kRecentAttempt = std::chrono::seconds(300);

struct MarkerPrefixes {
  std::string attempt;
  std::string stop;
};

MarkerPrefixes marker_prefixes(std::int64_t empresa_id, FiscalTable table) {
  const auto kind = table == FiscalTable::Sales ? fe_numbering::FiscalDocument::Invoice
                                                : fe_numbering::FiscalDocument::CreditNote;
  return {fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id, fe_numbering::attempt_document_key(kind, "")),
          fiscal_receipts::auto_stop_key(empresa_id, table, "")};
}

FiscalQueueEntry queue_entry_of(const QueueEntryColumns& row, FiscalTable table, time::TimePoint now) {
  fe_numbering::SriEvidence evidence{row.sri_transmit_uncertain, row.sri_secuencial, row.sri_secuencial_reserved,
                                     row.clave_acceso, row.sri_state};
  const std::optional<std::string>& last_attempt = row.sri_last_attempt_at;
  const bool marker = row.attempt_marked;
  FiscalQueueEntry e;
  e.local_id = row.local_id;
  e.sri_state = row.sri_state.value_or("");
  e.sri_next_attempt_at = row.sri_next_attempt_at;
  e.table = table;
  e.attempts = row.sri_attempts;
  e.numbered = evidence.secuencial.has_value();
  e.attempted = marker || evidence.transmit_uncertain == 1 || last_attempt.has_value();
  const auto last = last_attempt ? time::parse_rfc3339(*last_attempt) : std::nullopt;
  e.recent_attempt = marker || (last && *last > now - kRecentAttempt);
  e.auto_stopped = e.attempts > 9 || row.stop_marked;
  e.possibly_transmitted = fe_numbering::sri_state_needs_check(evidence, marker);
  return e;
}

constexpr std::string_view kQueueReadContext = "Error leyendo la cola de comprobantes";

Result<bool> queue_step(db::Stmt& st) {
  auto more = st.step();
  if (!more.ok()) return db::db_error(kQueueReadContext, more.error());
  return more;
}

Result<void> list_pending_of(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                             const std::optional<std::string>& device_id, const FiscalQueueFilter& filter,
                             time::TimePoint now, std::vector<FiscalQueueEntry>& out) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const MarkerPrefixes prefixes = marker_prefixes(empresa_id, table);
  auto st = c.prepare(pending_listing_sql(table, filter));
  if (!st.ok()) return db::db_error(kQueueReadContext, st.error());
  st->bind(1, empresa_id).bind(2, device_id).bind(3, filter.local_id).bind(4, prefixes.attempt);
  st->bind(5, prefixes.stop);
  const auto columns = TRY((db::RecordColumns<QueueEntryColumns, db::ColumnKinds::Converted>::of(*st)));
  while (true) {
    const bool row = TRY(queue_step(*st));
    if (!row) break;
    out.push_back(queue_entry_of(TRY(columns.read(*st)), table, now));
  }
  return success();
}

// The count's conditions, numbered as db::kQueueConditionSql numbers them.
enum class QueueCondition { Unsent = 0, Review = 1, Confirming = 2 };

QueueCondition queue_condition_of(const FiscalQueueEntry& e) {
  if (!e.attempted && e.sri_state == "PENDIENTE") return QueueCondition::Unsent;
  if (e.auto_stopped || (e.possibly_transmitted && !e.numbered)) return QueueCondition::Review;
  if (e.possibly_transmitted) return QueueCondition::Confirming;
  return QueueCondition::Unsent;
}

using ConditionCounts = std::array<std::int64_t, 3>;

// Every pending document counted by the condition its columns give, then
// the marked ones moved to their real condition, or out of the count when
// an answer waits to be applied to them.
Result<void> tally_pending_of(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                              const std::optional<std::string>& device_id, time::TimePoint now,
                              ConditionCounts& counts) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  {
    auto st = c.prepare(condition_counts_sql(table));
    if (!st.ok()) return db::db_error(kQueueReadContext, st.error());
    st->bind(1, empresa_id).bind(2, device_id);
    TRY(queue_step(*st));
    for (int k = 0; k < 3; ++k) counts[k] += st->int64(k);
  }
  const MarkerPrefixes prefixes = marker_prefixes(empresa_id, table);
  auto st = c.prepare(marked_documents_sql(table));
  if (!st.ok()) return db::db_error(kQueueReadContext, st.error());
  st->bind(1, empresa_id).bind(2, device_id).bind(4, prefixes.attempt).bind(5, prefixes.stop);
  st->bind(6, after_prefix(prefixes.attempt)).bind(7, after_prefix(prefixes.stop));
  const auto columns = TRY((db::RecordColumns<MarkedDocumentColumns, db::ColumnKinds::Converted>::of(*st)));
  while (true) {
    const bool row = TRY(queue_step(*st));
    if (!row) break;
    const MarkedDocumentColumns marked = TRY(columns.read(*st));
    --counts[static_cast<std::size_t>(marked.queue_condition)];
    if (marked.unapplied_answer) continue;
    ++counts[static_cast<std::size_t>(queue_condition_of(queue_entry_of(marked, table, now)))];
  }
  return success();
}

std::vector<FiscalQueueEntry> entries_of_document(std::vector<FiscalQueueEntry> all, FiscalTable table,
                                                  std::string_view local_id) {
  std::erase_if(all, [&](const FiscalQueueEntry& e) { return e.table != table || e.local_id != local_id; });
  return all;
}

}  // namespace

bool fiscal_queue_entry_eligible(const FiscalQueueEntry& e) {
  return e.attempted && e.sri_state == "PENDIENTE" && e.possibly_transmitted && e.numbered && !e.auto_stopped;
}

Result<std::optional<std::string>> queue_device_filter(db::Conn& c) {
  const std::string mode = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", ""));
  if (mode != "cloud") return std::optional<std::string>{};
  return std::optional<std::string>{TRY(cloud::current_device_id(c))};
}

Result<std::vector<FiscalQueueEntry>> list_fiscal_queue(const RequestCtx& ctx, db::Conn& c,
                                                        const std::optional<std::string>& device_id,
                                                        const FiscalQueueFilter& filter) {
  std::vector<FiscalQueueEntry> out;
  const time::TimePoint now = time::now();
  if (filter.table) {
    TRY(list_pending_of(ctx, c, *filter.table, device_id, filter, now, out));
    return out;
  }
  FiscalQueueFilter every_document;
  every_document.numbered_only = filter.numbered_only;
  TRY(list_pending_of(ctx, c, FiscalTable::Sales, device_id, every_document, now, out));
  TRY(list_pending_of(ctx, c, FiscalTable::SaleReturns, device_id, every_document, now, out));
  return out;
}

Result<FiscalQueueTally> tally_fiscal_queue(const RequestCtx& ctx, db::Conn& c,
                                            const std::optional<std::string>& device_id) {
  ConditionCounts counts{};
  const time::TimePoint now = time::now();
  TRY(tally_pending_of(ctx, c, FiscalTable::Sales, device_id, now, counts));
  TRY(tally_pending_of(ctx, c, FiscalTable::SaleReturns, device_id, now, counts));
  return FiscalQueueTally{counts[static_cast<std::size_t>(QueueCondition::Unsent)],
                          counts[static_cast<std::size_t>(QueueCondition::Review)],
                          counts[static_cast<std::size_t>(QueueCondition::Confirming)]};
}

Result<bool> automatic_emission_allowed(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                        std::string_view local_id) {
  const auto device = TRY(queue_device_filter(c));
  auto listed = TRY(list_fiscal_queue(ctx, c, device, {table, std::string(local_id)}));
  for (const auto& e : entries_of_document(std::move(listed), table, local_id)) {
    if (fiscal_queue_entry_eligible(e)) return true;
  }
  return false;
}

Result<bool> next_fiscal_queue_due(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                   std::string_view local_id) {
  auto listed = TRY(list_fiscal_queue(ctx, c, std::nullopt, {table, std::string(local_id)}));
  const time::TimePoint now = time::now();
  for (const auto& e : entries_of_document(std::move(listed), table, local_id)) {
    if (e.recent_attempt || !e.sri_next_attempt_at) continue;
    const auto next = time::parse_rfc3339(*e.sri_next_attempt_at);
    if (next && *next <= now) return true;
  }
  return false;
}

}  // namespace mq::fiscal_run
