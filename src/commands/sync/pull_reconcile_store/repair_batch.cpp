/*
 * Applies the server's answer to a request for specific products, restoring local copies or adding
 * absent ones. The answer is checked in full before the savepoint opens; then the products are
 * written and the retries cleared together, so a failed batch does not lose its retry state. The
 * result counts the products written, not those received.
 */
#include <set>

#include "commands/sync/pull_reconcile_store/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_reconcile_store {
namespace {

// The local copy of a product a repair batch may bring back.
struct RepairedProductRow {
  std::optional<std::int64_t> empresa_id;
  std::optional<std::string> sync_status;
  std::optional<std::string> deleted_at;
};
constexpr auto json_record(const RepairedProductRow*) {
  return json::record_of<RepairedProductRow>("RepairedProductRow");
}

// The answer holds exactly what was asked, at most once each.
Result<void> check_repair_answer(const json::Json& answer, const std::vector<std::int64_t>& ids,
                                 std::int64_t empresa_id) {
  // A set smaller than the list reveals duplicate requests. The answer may leave ids out: for 4, 7
  // and 9, an answer with 7 alone passes, while 7 twice or an unrequested 12 fails.
  const std::set<std::int64_t> requested(ids.begin(), ids.end());
  bool ids_valid = !ids.empty() && ids.size() <= 500 && requested.size() == ids.size() && empresa_id > 0;
  for (const auto id : ids) ids_valid = ids_valid && id > 0;
  if (!ids_valid) return Error{"La tanda de reparación no es válida."};
  if (!answer.is_object() || !answer.contains("products") || !answer.at("products").is_array()) {
    return Error{"Falta la lista de productos de reparación."};
  }
  if (!answer.contains("has_more") || !answer.at("has_more").is_boolean() || answer.at("has_more").get<bool>()) {
    return Error{"La respuesta de reparación por IDs no es terminal."};
  }
  std::set<std::int64_t> seen;
  for (const auto& product : answer.at("products")) {
    const auto id = product.is_object() && product.contains("id") ? json::exact_int64(product.at("id")) : std::nullopt;
    if (!id || requested.count(*id) == 0) return Error{"La reparación devolvió un producto que no se pidió."};
    if (!seen.insert(*id).second) return Error{"La reparación devolvió IDs duplicados."};
  }
  return success();
}

}  // namespace

Result<void> clear_repair_retries(const ReconcileRun& run, const std::vector<std::int64_t>& ids, db::Conn& c) {
  TRY(delete_reconcile_retry(c, run, ids));
  return delete_reconcile_retry(c, run, {0});
}

Result<std::int64_t> apply_repair_batch(db::Conn& c, const json::Json& answer, const std::vector<std::int64_t>& ids,
                                        std::int64_t empresa_id, std::string_view now, const ReconcileRun& run,
                                        const std::vector<std::int64_t>& clear_ids) {
  TRY(check_repair_answer(answer, ids, empresa_id));
  auto tx = TRY(db::savepoint_in(c, "reconcile_repair"));
  std::int64_t written = 0;
  for (const auto& product : answer.at("products")) {
    // Dereferenced without a test because check_repair_answer has already required an exact
    // integer id.
    const std::int64_t id = *json::exact_int64(product.at("id"));
    bool write = true;
    // Looks up by remote_id alone, so that a row of another company is found and stops the batch.
    // A row without a company stops it too; no row at all means a new product, which is written.
    const auto local = TRY((db::read_record<RepairedProductRow, db::ColumnKinds::Converted>(
        c, "SELECT empresa_id,sync_status,deleted_at FROM products_local WHERE remote_id=?1", {id})));
    if (local) {
      if (!local->empresa_id || *local->empresa_id != empresa_id) {
        return Error{"Colisión de empresa en reparación; no se modificó la tanda."};
      }
      // Only a product this desktop retired after a sync comes back; a live
      // one, or one with unsent changes, keeps what it has.
      write = local->sync_status == "synced" && local->deleted_at.has_value();
    }
    if (!write) continue;
    TRY(pull_sync::upsert_pulled_product(c, product, empresa_id, now));
    ++written;
  }
  // Also the check that the run is unchanged: the scope-wide 0 is deleted even when clear_ids is
  // empty, and that deletion compares the run first. It happens before the commit, so a changed
  // run stops the batch.
  TRY(clear_repair_retries(run, clear_ids, c));
  TRY(tx.commit("Error guardando la reparación"));
  return written;
}

}  // namespace mq::pull_reconcile_store
