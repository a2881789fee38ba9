// The reconciliation's own declarations: the guarded deletion and the store
// and evidence steps a test replaces.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sync/pull_reconcile/pull_reconcile.hpp"
#include "commands/sync/pull_reconcile_store/pull_reconcile_store.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db
namespace mq::cloud {
class HttpClient;
struct SyncSession;
}  // namespace mq::cloud

namespace mq::pull_reconcile {


using pull_reconcile_store::classify_local_products;
using pull_reconcile_store::count_unreconciled_products;
using pull_reconcile_store::ProductClassification;
using pull_reconcile_store::ReconcileListing;
using pull_reconcile_store::ReconcileRun;

// Soft-deletes the unlisted products that are still exactly as the run found
// them; all or nothing, in its own transaction. Answers how many.
Result<std::int64_t> soft_delete_unlisted_products(db::Conn& c, const ReconcileListing& listing,
                                                   const std::map<std::int64_t, std::optional<std::string>>& candidates,
                                                   std::int64_t empresa_id, const std::string& now);

// The store and evidence operations the step calls; the real ones unless a
// caller gives others.
struct ReconcileSteps {
  ReconcileSteps();
  std::function<Result<bool>(db::Conn&, const cloud::SyncSession&)> catalog_reconcile_pending;
  std::function<Result<ReconcileRun>(db::Conn&, std::int64_t, std::string_view, std::string_view)> start_run;
  std::function<Result<void>(db::Conn&, const ReconcileRun&)> ensure_run_unchanged;
  std::function<Result<bool>(db::Conn&, const ReconcileRun&, std::int64_t)> retry_due_at;
  std::function<Result<ReconcileRun>(db::Conn&, const ReconcileRun&, const json::Json&, std::string_view)> save_id_page;
  std::function<Result<void>(db::Conn&, const ReconcileRun&, const std::vector<std::int64_t>&, std::int64_t)>
      record_retry;
  std::function<Result<ReconcileListing>(db::Conn&, const ReconcileRun&)> list_ids;
  std::function<Result<void>(db::Conn&, const ReconcileRun&)> discard_run;
  std::function<Result<std::vector<std::vector<std::int64_t>>>(db::Conn&, const ReconcileRun&,
                                                               const std::vector<std::int64_t>&, std::int64_t)>
      load_due_retries;
  std::function<Result<std::int64_t>(db::Conn&, const json::Json&, const std::vector<std::int64_t>&, std::int64_t,
                                     std::string_view, const ReconcileRun&, const std::vector<std::int64_t>&)>
      apply_repair_batch;
  std::function<Result<std::int64_t>(db::Conn&, const ReconcileRun&, const ReconcileListing&, std::string_view)>
      complete_run;
};

// reconcile_products with the steps given.
Result<void> reconcile_products_with(const std::string& token, const std::string& base_url, db::Database& db,
                                     const cloud::HttpClient& client, const cloud::SyncSession& session,
                                     const ReconcileSteps& steps);

}  // namespace mq::pull_reconcile
