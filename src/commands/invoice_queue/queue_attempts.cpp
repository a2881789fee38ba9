// The bracket of one automatic attempt, the retry scheduler, the first slots
// and the stop.
#include <fmt/format.h>

#include <chrono>

#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/invoice_queue/invoice_queue.hpp"
#include "commands/invoice_queue/queue_keys.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::invoice_queue {

namespace {

using std::chrono::seconds;

constexpr seconds kUnsentRetry{1800};
constexpr seconds kSeedHorizon{1740};
constexpr seconds kSeedStep{60};
constexpr std::size_t kRetriesPerPass = 10;
constexpr std::int64_t kAttemptLimit = 10;

// The back-off after counted attempt n; none from the tenth on.
std::optional<seconds> automatic_attempt_delay(std::int64_t n) {
  if (n < 2) return seconds{1800};
  if (n == 2) return seconds{3600};
  if (n == 3) return seconds{7200};
  if (n == 4) return seconds{14400};
  if (n == 5) return seconds{28800};
  if (n < kAttemptLimit) return seconds{86400};
  return std::nullopt;
}

Result<FiscalTable> validated_table(std::string_view table) {
  const auto named = fiscal_receipts::fiscal_table_named(table);
  if (!named) return Error{std::string(kInvalidFiscalTable)};
  return *named;
}

std::string time_after(time::TimePoint now, seconds delay) { return time::to_rfc3339(now + delay); }

// Marker "1" and no next attempt; inside the caller's transaction when there is one.
Result<void> write_auto_stop(const RequestCtx& ctx, db::Guard& g, FiscalTable table, std::string_view local_id) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto tx = TRY(g.savepoint("fiscal_auto_stop"));
  TRY(db::execute(c, "", kMetaUpsert, auto_stop_key(empresa_id, table, local_id), "1", time::now_rfc3339()));
  const std::string clear = fmt::format(
      "UPDATE {} SET sri_next_attempt_at = NULL WHERE local_id = ?1 AND empresa_id = ?2", fiscal_table_sql(table));
  TRY(db::execute(c, "", clear, local_id, empresa_id));
  TRY(tx.commit());
  return success();
}

// Gives the document its first slot: next time and seed marker together.
Result<void> seed_first_slot(const RequestCtx& ctx, db::Guard& g, FiscalTable table, std::string_view local_id,
                             const std::string& slot) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto tx = TRY(g.savepoint("fiscal_queue_seed"));
  const std::string update = fmt::format(
      "UPDATE {} SET sri_next_attempt_at = ?2 WHERE local_id = ?1 AND empresa_id = ?3", fiscal_table_sql(table));
  TRY(db::execute(c, "", update, local_id, slot, empresa_id));
  TRY(db::execute(c, "", kMetaUpsert, queue_seed_key(empresa_id, table, local_id), slot, time::now_rfc3339()));
  TRY(tx.commit());
  return success();
}

}  // namespace

Result<std::vector<FiscalRetryItem>> due_fiscal_retries(const RequestCtx& ctx, db::Guard& g,
                                                        const std::optional<std::string>& device_id,
                                                        time::TimePoint now) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  time::TimePoint cursor = now + kSeedHorizon;
  // Slots already handed out and not yet taken push new ones later.
  for (const auto& e : TRY(list_fiscal_queue(ctx, c, device_id, {}))) {
    if (e.attempts != 0) continue;
    const auto table = *fiscal_receipts::fiscal_table_named(e.table);
    const bool seeded = TRY(db::query_exists(c, "", "SELECT 1 FROM app_meta WHERE key = ?1 AND value = ?2",
                                             queue_seed_key(empresa_id, table, e.local_id), e.sri_next_attempt_at));
    const auto slot = e.sri_next_attempt_at ? time::parse_rfc3339(*e.sri_next_attempt_at) : std::nullopt;
    if (seeded && fiscal_queue_entry_eligible(e) && !e.recent_attempt && slot) cursor = std::max(cursor, *slot);
  }
  std::vector<FiscalRetryItem> due;
  std::size_t seeded = 0;
  for (const auto& e : TRY(list_fiscal_queue(ctx, c, device_id, {}))) {
    if (!fiscal_queue_entry_eligible(e) || e.recent_attempt) continue;
    const auto next = e.sri_next_attempt_at ? time::parse_rfc3339(*e.sri_next_attempt_at) : std::nullopt;
    if (next) {
      if (*next <= now && due.size() < kRetriesPerPass) due.push_back({e.table, e.local_id, e.sri_state, {}});
      continue;
    }
    if (seeded >= kRetriesPerPass) continue;
    cursor += kSeedStep;
    TRY(seed_first_slot(ctx, g, *fiscal_receipts::fiscal_table_named(e.table), e.local_id, time::to_rfc3339(cursor)));
    ++seeded;
  }
  return due;
}

Result<void> schedule_fiscal_retry(const RequestCtx& ctx, db::Conn& c, std::string_view table_name,
                                   std::string_view local_id) {
  const FiscalTable table = TRY(validated_table(table_name));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const time::TimePoint now = time::now();
  // The program's clock, not SQLite's, decides what has passed.
  const std::string update = fmt::format(
      "UPDATE {} SET sri_next_attempt_at = ?3 WHERE local_id = ?1 AND empresa_id = ?2 AND sri_state = 'PENDIENTE' "
      "AND COALESCE(sri_attempts,0) < 10 AND NOT EXISTS(SELECT 1 FROM app_meta WHERE key = ?4) "
      "AND (sri_next_attempt_at IS NULL OR julianday(sri_next_attempt_at) IS NULL "
      "OR julianday(sri_next_attempt_at) <= julianday(?5))",
      fiscal_table_sql(table));
  TRY(db::execute(c, "", update, local_id, empresa_id, time_after(now, kUnsentRetry),
                  auto_stop_key(empresa_id, table, local_id), time::to_rfc3339(now)));
  return success();
}

Result<json::Json> skip_automatic_emission(const RequestCtx& ctx, db::Conn& c, std::string_view table,
                                           std::string_view local_id, bool ran_here, Result<json::Json> result) {
  if (ran_here || !result.ok()) return result;
  TRY(schedule_fiscal_retry(ctx, c, table, local_id));
  return json::Json{{"auto_skipped", true}};
}

Result<FiscalQueueSnapshot> begin_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, std::string_view table_name,
                                                       std::string_view local_id) {
  const FiscalTable table = TRY(validated_table(table_name));
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto tx = TRY(g.savepoint("fiscal_queue_begin"));
  FiscalQueueSnapshot snapshot;
  {
    auto st = c.prepare(fmt::format("SELECT COALESCE(sri_attempts,0), sri_first_attempt_at, sri_next_attempt_at, "
                                    "infofactura FROM {} WHERE local_id = ?1",
                                    fiscal_table_sql(table)));
    if (!st.ok()) return std::move(st).error();
    st->bind(1, local_id);
    if (!TRY(st->step())) return Error{"Query returned no rows", ErrorKind::NotFound};
    snapshot = {st->int64(0), st->opt_text(1), st->opt_text(2), st->opt_text(3)};
  }
  const time::TimePoint now = time::now();
  const std::int64_t n = snapshot.attempts + 1;
  const auto delay = automatic_attempt_delay(n);
  const std::optional<std::string> next = delay ? std::optional<std::string>{time_after(now, *delay)} : std::nullopt;
  const std::string now_text = time::to_rfc3339(now);
  const std::string update = fmt::format(
      "UPDATE {} SET sri_attempts = ?2, sri_first_attempt_at = COALESCE(sri_first_attempt_at, ?3), "
      "sri_next_attempt_at = ?4 WHERE local_id = ?1 AND empresa_id = ?5",
      fiscal_table_sql(table));
  TRY(db::execute(c, "", update, local_id, n, now_text, next, empresa_id));
  TRY(db::execute(c, "", kMetaUpsert, queue_phase_key(empresa_id, table, local_id), "1", now_text));
  TRY(db::execute(c, "", "DELETE FROM app_meta WHERE key = ?1", queue_seed_key(empresa_id, table, local_id)));
  if (n > 9) {
    TRY(db::execute(c, "", kMetaUpsert, auto_stop_key(empresa_id, table, local_id), "attempt_limit", now_text));
  }
  TRY(tx.commit());
  return snapshot;
}

Result<void> finish_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, std::string_view table_name,
                                         std::string_view local_id, const FiscalQueueSnapshot& snapshot,
                                         const Result<json::Json>& result, bool request_sent) {
  const FiscalTable table = TRY(validated_table(table_name));
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  bool offline = false;
  bool definitive = false;
  if (result.ok()) {
    offline = is_connect_failed_answer(result.value());
  } else {
    offline = is_offline_text(result.error().message);
    definitive = is_definitive_fiscal_error(result.error().message);
  }
  auto tx = TRY(g.savepoint("fiscal_queue_finish"));
  if (offline || !request_sent || definitive) {
    const time::TimePoint now = time::now();
    const std::optional<std::string> next = request_sent || definitive
                                                ? snapshot.next_attempt_at
                                                : std::optional<std::string>{time_after(now, kUnsentRetry)};
    const std::string restore = fmt::format(
        "UPDATE {} SET sri_attempts = ?2, sri_first_attempt_at = ?3, sri_next_attempt_at = ?4, infofactura = ?6 "
        "WHERE local_id = ?1 AND empresa_id = ?5",
        fiscal_table_sql(table));
    TRY(db::execute(c, "", restore, local_id, snapshot.attempts, snapshot.first_attempt_at, next, empresa_id,
                    snapshot.infofactura));
    if (snapshot.attempts <= 9) {
      TRY(db::execute(c, "", "DELETE FROM app_meta WHERE key = ?1", auto_stop_key(empresa_id, table, local_id)));
    }
    if (definitive) TRY(write_auto_stop(ctx, g, table, local_id));
    TRY(tx.commit());
    return success();
  }
  const auto state = TRY(db::query_value<std::string>(
      c, "", fmt::format("SELECT COALESCE(sri_state,'') FROM {} WHERE local_id = ?1 AND empresa_id = ?2",
                         fiscal_table_sql(table)),
      local_id, empresa_id));
  if (state.value_or("") == "PENDIENTE") return success();
  TRY(fiscal_receipts::reset_fiscal_queue_markers(ctx, c, table_name, local_id));
  TRY(tx.commit());
  return success();
}

Result<void> stop_automatic_emission(const RequestCtx& ctx, db::Guard& g, std::string_view table_name,
                                     std::string_view local_id) {
  const FiscalTable table = TRY(validated_table(table_name));
  return write_auto_stop(ctx, g, table, local_id);
}

}  // namespace mq::invoice_queue
