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

#include "core/json/json_fwd.hpp"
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

// The company's run for the context key (64 hex digits): the stored one when
// its key is the same, else a new one with its snapshot of the candidates.
Result<ReconcileRun> start_reconcile_run(db::Conn& c, std::int64_t empresa_id, std::string_view scope_key,
                                         std::string_view now);
Result<void> ensure_reconcile_run_unchanged(db::Conn& c, const ReconcileRun& run);
// Stores one listing page; answers the run advanced past it.
Result<ReconcileRun> save_reconcile_id_page(db::Conn& c, const ReconcileRun& run, const json::Json& page,
                                            std::string_view now);
// The stored listing of a complete run, with its candidates.
Result<ReconcileListing> list_reconcile_ids(db::Conn& c, const ReconcileRun& run);
// Credits the run when nothing is left (the run is then gone); answers what
// is left.
Result<std::int64_t> complete_reconcile_run(db::Conn& c, const ReconcileRun& run, const ReconcileListing& listing,
                                            std::string_view now);
// Ends the run without crediting it; its retries stay.
Result<void> discard_reconcile_run(db::Conn& c, const ReconcileRun& run);

// Pushes back the retry of each id (0 alone: the whole scope); all or none.
Result<void> record_reconcile_retry(db::Conn& c, const ReconcileRun& run, const std::vector<std::int64_t>& ids,
                                    std::int64_t now_unix);
// Whether the run's scope-wide retry wait is over.
Result<bool> reconcile_retry_due_at(db::Conn& c, const ReconcileRun& run, std::int64_t now_unix);
// Up to four batches of the missing ids whose retry is due, never-failed ids
// first, smaller batches for ids that failed more.
Result<std::vector<std::vector<std::int64_t>>> load_due_reconcile_retries(db::Conn& c, const ReconcileRun& run,
                                                                         const std::vector<std::int64_t>& missing,
                                                                         std::int64_t now_unix);

// Writes a repair answer's products that the desktop lacks (or retired) and
// clears the retries of `clear_ids` and of the scope; answers how many were
// written. All or nothing.
Result<std::int64_t> apply_repair_batch(db::Conn& c, const json::Json& answer, const std::vector<std::int64_t>& ids,
                                        std::int64_t empresa_id, std::string_view now, const ReconcileRun& run,
                                        const std::vector<std::int64_t>& clear_ids);

// The local catalogue against a listing: listed products to download again,
// synced ones the cloud no longer lists, and listed ones held back by an
// unsent local change.
struct ProductClassification {
  std::vector<std::int64_t> missing;  // ascending
  std::vector<std::int64_t> to_delete;
  std::uint64_t held = 0;
};

// Read-only; refuses a listing that is not complete or holds no id.
Result<ProductClassification> classify_local_products(db::Conn& c, const ReconcileListing& listing,
                                                      std::int64_t empresa_id);

// What is left to reconcile; with nothing left, stores now as the company's
// last reconcile time. Inside the caller's transaction.
Result<std::int64_t> count_unreconciled_products(db::Conn& c, const ReconcileListing& listing,
                                                 std::int64_t empresa_id, const std::string& now);

}  // namespace mq::pull_reconcile_store
