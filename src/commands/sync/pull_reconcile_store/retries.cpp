/*
 * Stores when a failed reconciliation may be tried again, per product and, under product id 0, for
 * the whole scope. Each recorded failure raises the attempt count, which sets the next wait and
 * shrinks the batches the product is asked in, so that a product that makes requests fail ends up
 * alone. Rows belong to a company and scope, not to a run id.
 */
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "commands/sync/pull_reconcile_store/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_reconcile_store {
namespace {

// One product's retry row, values as SQLite converts them.
struct ReconcileRetryRow {
  std::int64_t product_id = 0;
  std::int64_t next_attempt_at = 0;
  std::int64_t last_attempt_at = 0;
  std::int64_t attempts = 0;
};
constexpr auto json_record(const ReconcileRetryRow*) { return json::record_of<ReconcileRetryRow>("ReconcileRetryRow"); }

constexpr std::size_t kMaxRetryIds = 500;
constexpr std::size_t kMaxDueBatches = 4;

// Either the scope-wide 0 alone, or 1 to 500 distinct ids above 0.
bool valid_retry_ids(const std::vector<std::int64_t>& ids) {
  if (ids.empty() || ids.size() > kMaxRetryIds) return false;
  if (ids.size() == 1 && ids.front() == 0) return true;
  std::set<std::int64_t> seen;
  for (const auto id : ids) {
    if (id <= 0 || !seen.insert(id).second) return false;
  }
  return true;
}

// 500 for an id that never failed, halved with every failure up to nine.
std::size_t batch_size_for(std::int64_t attempts) {
  const auto shift = std::clamp<std::int64_t>(attempts, 0, 9);
  return std::max<std::size_t>(kMaxRetryIds >> shift, 1);
}

}  // namespace

Result<void> record_reconcile_retry(db::Conn& c, const ReconcileRun& run, const std::vector<std::int64_t>& ids,
                                    std::int64_t now_unix) {
  if (!valid_retry_ids(ids) || now_unix < 0) return Error{"Reintento de reconciliación inválido."};
  auto tx = TRY(db::savepoint_in(c, "reconcile_retry"));
  TRY(ensure_reconcile_run_unchanged(c, run));
  for (const auto id : ids) {
    const std::int64_t previous =
        TRY(db::query_value<std::int64_t>(c, "Error leyendo los reintentos del producto",
                                          "SELECT attempts FROM desktop_product_reconcile_retries WHERE empresa_id=?1 "
                                          "AND scope_key=?2 AND product_id=?3",
                                          run.empresa_id, run.scope_key, id))
            .value_or(0);
    // Company, scope and product make the key differ for each id in the batch.
    const std::string key = std::to_string(run.empresa_id) + ":" + run.scope_key + ":" + std::to_string(id);
    // The delay index stops at 4, so a product with 7 earlier failures uses the same index as one
    // with 4.
    const auto index = static_cast<std::int32_t>(std::clamp<std::int64_t>(previous, 0, 4));
    const std::int64_t delay = pull_sync::reconcile_retry_delay(index, key);
    // Must come before now_unix + delay is computed below, as that sum could overflow.
    if (now_unix > std::numeric_limits<std::int64_t>::max() - delay) {
      return Error{"Fecha de reintento fuera de rango."};
    }
    const std::int64_t attempts = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    // REPLACE needs a unique key on company, scope and product to overwrite the earlier row;
    // without one, each failure would add another.
    TRY(db::execute(c, "Error guardando el reintento del producto",
                    "INSERT OR REPLACE INTO desktop_product_reconcile_retries"
                    "(empresa_id,scope_key,product_id,attempts,next_attempt_at,last_attempt_at) "
                    "VALUES(?1,?2,?3,?4,?5,?6)",
                    run.empresa_id, run.scope_key, id, attempts, now_unix + delay, now_unix));
  }
  return tx.commit("Error guardando el reintento de conciliación");
}

Result<bool> reconcile_retry_due_at(db::Conn& c, const ReconcileRun& run, std::int64_t now_unix) {
  // Looks at the scope-wide row only. No row means due, and so does the exact second of
  // next_attempt_at.
  TRY(ensure_reconcile_run_unchanged(c, run));
  const auto next = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo el próximo reintento",
      "SELECT next_attempt_at FROM desktop_product_reconcile_retries WHERE empresa_id=?1 AND scope_key=?2 AND "
      "product_id=0",
      run.empresa_id, run.scope_key));
  return !next || now_unix >= *next;
}

Result<std::vector<std::vector<std::int64_t>>> load_due_reconcile_retries(db::Conn& c, const ReconcileRun& run,
                                                                         const std::vector<std::int64_t>& missing,
                                                                         std::int64_t now_unix) {
  std::vector<std::vector<std::int64_t>> batches;
  // A scope-wide wait holds back every product, whatever its own row says. The result is then
  // empty, just as when no product is due.
  if (!TRY(reconcile_retry_due_at(c, run, now_unix))) return batches;

  std::map<std::int64_t, ReconcileRetryRow> rows;
  for (auto& row : TRY((db::read_records<ReconcileRetryRow, db::ColumnKinds::Converted>(
           c,
           "SELECT product_id,next_attempt_at,last_attempt_at,attempts FROM desktop_product_reconcile_retries WHERE "
           "empresa_id=?1 AND scope_key=?2 AND product_id>0",
           {run.empresa_id, run.scope_key})))) {
    rows[row.product_id] = row;
  }

  // (last failure, id, attempts); a product that never failed sorts first.
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> due;
  // The missing list decides what is asked: a retry row for an id outside it is ignored, and one
  // still waiting is skipped.
  for (const auto id : missing) {
    const auto row = rows.find(id);
    if (row == rows.end()) {
      due.emplace_back(-1, id, 0);
    } else if (row->second.next_attempt_at <= now_unix) {
      due.emplace_back(row->second.last_attempt_at, id, row->second.attempts);
    }
  }
  std::sort(due.begin(), due.end());

  std::size_t current_size = 0;
  for (const auto& [last, id, attempts] : due) {
    const std::size_t size = batch_size_for(attempts);
    // Ids share a batch only while their size is the same and it has room. With 1200 new ids and
    // one that failed once, the batches hold 500, 500, 200 and 1; a fifth would end the loop,
    // leaving the rest for a later call.
    if (batches.empty() || size != current_size || batches.back().size() >= current_size) {
      if (batches.size() == kMaxDueBatches) break;
      batches.emplace_back();
      current_size = size;
    }
    batches.back().push_back(id);
  }
  return batches;
}

Result<void> delete_reconcile_retry(db::Conn& c, const ReconcileRun& run, const std::vector<std::int64_t>& ids) {
  // An id without a row is no error. There is no savepoint here, so callers that need all or
  // nothing open one.
  TRY(ensure_reconcile_run_unchanged(c, run));
  for (const auto id : ids) {
    TRY(db::execute(c, "Error borrando el reintento del producto",
                    "DELETE FROM desktop_product_reconcile_retries WHERE empresa_id=?1 AND scope_key=?2 AND "
                    "product_id=?3",
                    run.empresa_id, run.scope_key, id));
  }
  return success();
}

Result<void> delete_scope_reconcile_retries(db::Conn& c, const ReconcileRun& run) {
  TRY(db::execute(
      c, "Error borrando los reintentos del recorrido",
      "DELETE FROM desktop_product_reconcile_retries WHERE empresa_id=?1 AND scope_key=?2",
      run.empresa_id, run.scope_key));
  return success();
}

}  // namespace mq::pull_reconcile_store
