#include <algorithm>
#include <mutex>
#include <utility>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/sync/pull_attestation/pull_attestation.hpp"
#include "commands/sync/pull_readiness/pull_readiness.hpp"
#include "commands/sync/pull_reconcile/pull_reconcile.hpp"
#include "commands/sync/pull_run/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_window_scan/pull_window_scan.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"

namespace mq::pull_run {
namespace {

constexpr const char* kNoWarehouseWarning = "NO_WAREHOUSE_ASSIGNED";

std::mutex g_hook_mutex;
std::function<void()> g_run_hook;

void call_run_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_run_hook;
  }
  if (hook) hook();
}

// What the preparation gathers for the later steps.
struct Prepared {
  std::string token;
  std::optional<std::string> last_pull_cursor;
  bool first_pull_done = false;
  bool products_done = false;
  std::string strategy;
  std::string device_id;
  cloud::SyncSession session;
  std::string base_url;
  std::optional<std::string> since;
  bool incremental = false;
};

Result<std::optional<std::string>> meta_value(db::Conn& c, std::string_view context, std::string_view key) {
  return db::query_value<std::string>(c, context, "SELECT value FROM app_meta WHERE key = ?1", std::string(key));
}

// The first lock: token, scope, cursors and flags, device, session, base.
// Answers none when there is no token (the result is already stored).
Result<std::optional<Prepared>> prepare_first(db::Conn& c, const PullRunSteps& steps) {
  auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) {
    // Nothing else was done: a result that cannot be stored is the answer.
    TRY(pull_sync::save_pull_result(c, 0, std::string("NO_CLOUD_TOKEN")));
    return std::optional<Prepared>{};
  }
  Prepared p;
  p.token = std::move(*token);
  TRY(steps.ensure_product_pull_scope(c));
  p.last_pull_cursor = TRY(meta_value(c, "No se pudo leer el cursor del pull", "last_pull_cursor"));
  p.first_pull_done = TRY(meta_value(c, "No se pudo leer el estado del pull", "initial_pull_done")) == "1";
  p.products_done =
      TRY(meta_value(c, "No se pudo leer el estado del pull de productos", "initial_products_done")) == "1";
  p.strategy = TRY(meta_value(c, "No se pudo leer la estrategia del pull", "desktop_sync_strategy"))
                   .value_or("legacy_full_v1");
  p.device_id = TRY(cloud::current_device_id(c));
  p.session = TRY(cloud::load_sync_session(c));
  p.base_url = TRY(cloud::resolve_cloud_base_url(c));
  return std::optional<Prepared>{std::move(p)};
}

Result<std::optional<std::string>> choose_since(db::Conn& c, const Prepared& p, const PullRunSteps& steps) {
  const auto evidence = TRY(steps.read_evidence_cursor(c, p.session));
  return pull_sync::select_pull_since(c, evidence, p.last_pull_cursor, p.first_pull_done);
}

Result<bool> readiness(db::Conn& c, const PullRunSteps& steps) {
  if (TRY(steps.product_scope_incomplete(c))) return false;
  if (!TRY(steps.catalog_evidence_current_now(c))) return false;
  return steps.load_attestation_state(c, time::now_rfc3339());
}

Result<Prepared> prepare_steps(db::Database& db, Prepared p, const PullRunSteps& steps) {
  {
    auto guard = db.lock();
    p.since = TRY(choose_since(guard.conn(), p, steps));
  }
  bool ready = false;
  {
    auto guard = db.lock();
    ready = TRY(readiness(guard.conn(), steps));
  }
  p.incremental = p.strategy == "incremental_v2" && ready && p.products_done;
  return p;
}

// The local catalogue's size, shown as the pull's total.
Result<std::int64_t> local_product_count(db::Database& db) {
  auto guard = db.lock();
  const auto count = TRY(db::query_value<std::int64_t>(
      guard.conn(), "Error contando los productos",
      "SELECT COUNT(*) FROM products_local WHERE empresa_id=(SELECT empresa_id FROM auth_session WHERE id=1) "
      "AND deleted_at IS NULL"));
  return count.value_or(0);
}

}  // namespace

void for_test_set_run_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_run_hook = std::move(hook);
}

Result<sync_run::PullProgress> run_pull(db::Database& db, bool force, const PullRunSteps& steps) {
  call_run_hook();
  const auto wide = TRY(db::widen_writer_cache(db));
  std::optional<Prepared> first;
  {
    auto guard = db.lock();
    first = TRY(prepare_first(guard.conn(), steps));
  }
  sync_run::PullProgress progress;
  if (!first) {
    progress.warnings.emplace_back("NO_CLOUD_TOKEN");
    return progress;
  }
  const cloud::HttpClient client = cloud::shared_http_client();
  const Prepared p = TRY(prepare_steps(db, std::move(*first), steps));

  const pull_window_scan::WindowScanInputs scan_in{
      p.session, p.since, p.incremental, p.first_pull_done, force,
      {client, p.token, p.base_url, p.device_id, cloud::sync_session_to_json(p.session), false}};
  auto scan = TRY(pull_window_scan::scan_pull_window(db, scan_in, steps.window));
  progress.warnings = std::move(scan.warnings);
  progress.products = scan.products;
  progress.clients = scan.clients;
  const bool no_warehouse =
      std::find(progress.warnings.begin(), progress.warnings.end(), kNoWarehouseWarning) != progress.warnings.end();

  const PageLoopInputs loop_in{p.token, p.base_url, client, p.session};
  if (scan.complete && p.incremental && scan.server_incremental) {
    progress.products_total = TRY(local_product_count(db));
    progress.products_pending = 0;
  } else if (scan.complete) {
    const auto pages = TRY(pull_product_pages(db, loop_in, no_warehouse, steps.pages));
    progress.products += pages.applied;
    progress.products_total = pages.total;
    progress.products_pending = pages.pending;
  } else {
    progress.products_total = TRY(local_product_count(db));
    progress.products_pending = 1;
  }

  if (scan.complete && !no_warehouse) {
    const auto reconciled = steps.reconcile_products(p.token, p.base_url, db, client, p.session);
    if (!reconciled.ok()) {
      log::warn("app_lib::commands::pull_sync", "[reconcile-products] {}",
                redact::redact_text(reconciled.error().message));
      progress.warnings.emplace_back(
          "La reconciliación del catálogo sigue pendiente; se reintentará sin impedir ventas.");
    }
  }

  progress.sales = TRY(pull_sales_pages(db, loop_in, steps.pages));

  auto guard = db.lock();
  TRY(cloud::ensure_sync_session_unchanged(p.session, guard.conn()));
  const std::optional<std::string> first_warning =
      progress.warnings.empty() ? std::nullopt : std::optional<std::string>(progress.warnings.front());
  // The pulled rows are stored already: a result that is not is told
  // among the warnings, not answered as a failed pull.
  if (auto saved = pull_sync::save_pull_result(guard.conn(), progress.products, first_warning); !saved.ok()) {
    log::warn("app_lib::commands::pull_sync", "{}", saved.error().message);
    progress.warnings.push_back(saved.error().message);
  }
  return progress;
}

Result<sync_run::PullProgress> run_pull(db::Database& db, bool force) { return run_pull(db, force, kPullRunSteps); }

Result<sync_run::PullProgress> pull_changes(const RequestCtx&, db::Database& db, std::optional<bool> force) {
  const bool forced = force.value_or(false);
  return sync_run::pull_run_gate().run([&] { return run_pull(db, forced); });
}

Result<void> reset_pull_recovery(const RequestCtx&, db::Database& db) {
  auto guard = db.lock();
  const auto session = TRY(cloud::load_sync_session(guard.conn()));
  TRY(pull_sync::clear_pull_attempt(guard.conn(), session));
  log::info("app_lib::commands::pull_sync", "Pull recovery reset manually via reset_pull_recovery command");
  return success();
}

}  // namespace mq::pull_run
