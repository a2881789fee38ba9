// The reconcile store's own declarations: the stored run read back, the
// listing page check, and the row and retry deletions its steps share.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/sync/pull_reconcile_store/pull_reconcile_store.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::pull_reconcile_store {

// The stored run of the company, if any.
Result<std::optional<ReconcileRun>> read_reconcile_run(db::Conn& c, std::int64_t empresa_id);

// Checks one id page against the scan state (its ids, `after_id` as the
// cursor, `complete`) and adds it; answers the page's `has_more`.
Result<bool> accept_product_id_page(ReconcileListing& state, const json::Json& page);

// The run's rows, inside the caller's transaction.
Result<void> delete_reconcile_run_rows(db::Conn& c, const ReconcileRun& run);

// Inside the caller's transaction.
Result<void> delete_reconcile_retry(db::Conn& c, const ReconcileRun& run, const std::vector<std::int64_t>& ids);
Result<void> delete_scope_reconcile_retries(db::Conn& c, const ReconcileRun& run);

// The retries of `ids` and the scope-wide one, inside the caller's
// transaction.
Result<void> clear_repair_retries(const ReconcileRun& run, const std::vector<std::int64_t>& ids, db::Conn& c);

}  // namespace mq::pull_reconcile_store
