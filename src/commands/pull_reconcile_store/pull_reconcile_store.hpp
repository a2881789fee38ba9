// The persistent reconcile run of the product reconciliation: the cloud's
// listed ids page by page, the candidates captured when the run began, the
// retry waits, the repair batches and the completion.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_reconcile_store {

// A company's run as its holder keeps it in memory; every store operation
// checks the stored run still equals it.
struct ReconcileRun {
  std::string run_id;
  std::string scope_key;
  std::int64_t empresa_id = 0;
  std::int64_t after_id = 0;
  std::int64_t id_count = 0;
  bool scan_complete = false;
};

// The cloud's complete list of the company's product ids as the run stored
// it, with the local products that were synced and not deleted when the run
// began (id to their updated_at then).
struct ReconcileListing {
  std::set<std::int64_t> ids;
  std::int64_t after_id = 0;
  std::int64_t id_count = 0;
  bool complete = false;
  std::map<std::int64_t, std::optional<std::string>> candidates;
};

// The company's run for the context key, resumed or begun.
Result<ReconcileRun> start_reconcile_run(db::Conn& c, std::int64_t empresa_id, std::string_view scope_key,
                                         std::string_view now);
Result<void> ensure_reconcile_run_unchanged(db::Conn& c, const ReconcileRun& run);
// Whether the run's scope-wide retry wait is over.
Result<bool> reconcile_retry_due_at(db::Conn& c, const ReconcileRun& run, std::int64_t now_unix);
// Stores one listing page; answers the run advanced past it.
Result<ReconcileRun> save_reconcile_id_page(db::Conn& c, const ReconcileRun& run, const json::Json& page,
                                            std::string_view now);
// Pushes back the retry of each id (0 alone: the whole scope).
Result<void> record_reconcile_retry(db::Conn& c, const ReconcileRun& run, const std::vector<std::int64_t>& ids,
                                    std::int64_t now_unix);
Result<ReconcileListing> list_reconcile_ids(db::Conn& c, const ReconcileRun& run);
Result<void> discard_reconcile_run(db::Conn& c, const ReconcileRun& run);
// Up to four batches of the missing ids whose retry is due.
Result<std::vector<std::vector<std::int64_t>>> load_due_reconcile_retries(db::Conn& c, const ReconcileRun& run,
                                                                         const std::vector<std::int64_t>& missing,
                                                                         std::int64_t now_unix);
// Writes a repair answer's products; answers how many.
Result<std::int64_t> apply_repair_batch(db::Conn& c, const json::Json& answer, const std::vector<std::int64_t>& ids,
                                        std::int64_t empresa_id, std::string_view now, const ReconcileRun& run,
                                        std::size_t batch);
// Credits the run when nothing is left; answers what is left.
Result<std::int64_t> complete_reconcile_run(db::Conn& c, const ReconcileRun& run, const ReconcileListing& listing,
                                            std::string_view now);

}  // namespace mq::pull_reconcile_store
