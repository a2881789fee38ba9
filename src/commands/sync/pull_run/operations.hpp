// The pull run's own declarations: the page command's operations, the page
// loops and the steps of other units they run, which a test or a benchmark
// may replace.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/pull_attestation/pull_attestation.hpp"
#include "commands/sync/pull_product_page/pull_product_page.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_reconcile/pull_reconcile.hpp"
#include "commands/sync/pull_run/pull_run.hpp"
#include "commands/sync/pull_sales_page/pull_sales_page.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_window_scan/pull_window_scan.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "sync_run/sync_run.hpp"

namespace mq {
class RequestCtx;
}
namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::pull_run {


// The run through the pull gate: a call made while a run is under way gets
// the result of the next run, which covers it.
Result<sync_run::PullProgress> pull_changes(const RequestCtx& ctx, db::Database& db, std::optional<bool> force);

// Removes the window attempt of the current company, so the next run neither
// waits for its retry nor continues its count. Takes no gate.
Result<void> reset_pull_recovery(const RequestCtx& ctx, db::Database& db);

// The pauses after a page that has more; settings, so tests and benchmarks
// can shorten them.
struct PullPagePauses {
  std::chrono::milliseconds product{150};
  std::chrono::milliseconds sales{250};
};
void set_pull_page_pauses(PullPagePauses pauses);
PullPagePauses pull_page_pauses();

// What the run lends the page loops.
struct PageLoopInputs {
  std::string token;
  std::string base_url;
  cloud::HttpClient client;
  cloud::SyncSession session;
};

// The steps of the page loops that live in other units: the real functions
// by default; a test or a benchmark puts its own in place of some.
struct PageLoopSteps {
  Result<pull_product_page::ProductPageOutcome> (*apply_product_page)(
      db::Conn&, const json::Json&, std::int64_t, std::int64_t, std::string_view,
      const pull_product_page::ProductPageContext&) = &pull_product_page::apply_product_page;
  Result<pull_sales_page::SalesPageOutcome> (*check_sales_page)(db::Conn&, const json::Json&,
                                                                const std::optional<std::string>&,
                                                                std::string_view) = &pull_sales_page::check_sales_page;
  Result<bool> (*product_scope_incomplete)(db::Conn&) = &pull_sync::product_scope_incomplete;
  Result<std::optional<std::string>> (*save_catalog_evidence)(
      db::Conn&, const cloud::SyncSession&, std::int64_t, std::string_view) = &pull_readiness::save_catalog_evidence;
  Result<std::int64_t> (*read_stock_revision)(db::Conn&) = &pull_sync::read_channel_stock_revision;
};
// The steps a run takes.
inline constexpr PageLoopSteps kPageLoopSteps{};

struct ProductPagesOutcome {
  std::int64_t applied = 0;
  std::int64_t total = 0;
  std::int64_t pending = 0;
};

// All products in keyset pages of 500 from the stored last_product_sync_id,
// at most 200 pages a run. Without a warehouse the local catalogue is left
// alone: (0, 0, 0) and no request.
Result<ProductPagesOutcome> pull_product_pages(db::Database& db, const PageLoopInputs& in, bool no_warehouse,
                                               const PageLoopSteps& steps = kPageLoopSteps);

// The sales made elsewhere, 50 a page, from the stored sales cursor; the
// count applied.
Result<std::int64_t> pull_sales_pages(db::Database& db, const PageLoopInputs& in,
                                      const PageLoopSteps& steps = kPageLoopSteps);

// The steps of a run: the window's and the loops', and the run's own that
// live in other units, the real functions by default.
struct PullRunSteps {
  pull_window_scan::WindowScanSteps window;
  PageLoopSteps pages;
  Result<void> (*ensure_product_pull_scope)(db::Conn&) = &pull_sync::ensure_product_pull_scope;
  Result<std::optional<std::string>> (*read_evidence_cursor)(db::Conn&, const cloud::SyncSession&) =
      &pull_readiness::read_catalog_evidence_device;
  Result<bool> (*product_scope_incomplete)(db::Conn&) = &pull_sync::product_scope_incomplete;
  Result<bool> (*catalog_evidence_current_now)(db::Conn&) = &pull_sync::catalog_evidence_current_now;
  Result<bool> (*load_attestation_state)(db::Conn&, std::string_view) = &pull_attestation::load_attestation_state;
  Result<void> (*reconcile_products)(const std::string&, const std::string&, db::Database&, const cloud::HttpClient&,
                                     const cloud::SyncSession&) = &pull_reconcile::reconcile_products;
};
// The steps of every run of the program; a test or a benchmark runs its own.
inline constexpr PullRunSteps kPullRunSteps{};

// The run itself, with the steps given; only through the gate.
Result<sync_run::PullProgress> run_pull(db::Database& db, bool force, const PullRunSteps& steps);

// Called at the start of every run, inside the gate, until reset with an
// empty function: how a test holds a run.
void for_test_set_run_hook(std::function<void()> hook);

}  // namespace mq::pull_run
