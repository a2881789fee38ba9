// The connected edition's restaurant orders pull: the requests, the stages
// and the summary. The pages themselves are applied by the page appliers.
#include <string>
#include <utility>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/sync/pull_orders/inbox.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_orders/page_applier.hpp"
#include "commands/sync/pull_transport/pull_transport.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::pull_orders {
namespace {

// Reaching this limit ends the pending stage normally, whereas reaching the main stage's page
// limit ends the run with an error.
constexpr int kPendingPageLimit = 3;

// The token and address stay fixed for the whole run. The scope here is only the starting one:
// run_once copies it, and the stages replace that copy as pages are applied.
struct RunStart {
  std::string token;
  std::string base_url;
  OrdersPullScope scope;
};

// Reads token, address and scope under one lock, so that no other holder of the lock can change
// one of them between the reads. A missing token ends the run before any request is sent.
Result<RunStart> start_run(db::Database& db) {
  auto guard = db.lock();
  auto token = TRY(auth::read_cloud_access_token(guard.conn()));
  if (!token) return Error{"Sin sesión en la nube para bajar órdenes."};
  // The trailing slashes are removed below because the paths appended later begin with one; a base
  // ending in "//" loses both.
  std::string base = TRY(cloud::resolve_cloud_base_url(guard.conn()));
  while (base.ends_with('/')) base.pop_back();
  OrdersPullScope scope = TRY(load_orders_pull_scope(guard.conn()));
  return RunStart{std::move(*token), std::move(base), std::move(scope)};
}

// Warehouses 3 and 12 become "3,12". For an empty list the URL builders leave the parameter out
// instead of sending it blank, because an empty list means all warehouses.
std::string joined_warehouses(const OrdersPullScope& scope) {
  std::string out;
  for (const auto& id : scope.warehouse_texts) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

// A stored "v2:abc" goes out as "abc". Text without the prefix comes back unchanged, which
// pending_url needs because it does not test for the prefix first.
std::string without_v2(const std::string& cursor) { return cursor.starts_with("v2:") ? cursor.substr(3) : cursor; }

// The main stage's cursor: an opaque token as `cursor` (with its timestamp
// equivalent as `since` when one is kept), an older timestamp as `since`.
Result<std::string> main_url(db::Database& db, const RunStart& run, const OrdersPullScope& scope) {
  std::string url = run.base_url + "/pull/restaurant-orders";
  pull_transport::append_form_pair(url, "schema_version", "1");
  pull_transport::append_form_pair(url, "cursor_version", "2");
  pull_transport::append_form_pair(url, "per_page", "100");
  pull_transport::append_form_pair(url, "empresa_id", std::to_string(scope.empresa_id));
  if (scope.cursor && scope.cursor->starts_with("v2:")) {
    pull_transport::append_form_pair(url, "cursor", without_v2(*scope.cursor));
    std::optional<std::string> since;
    {
      auto guard = db.lock();
      // The checkpoint only helps the cloud; the cursor alone is enough.
      const auto stored = db::query_value<std::string>(guard.conn(), "Error leyendo el cursor anterior de órdenes",
                                                       "SELECT value FROM app_meta WHERE key=?1",
                                                       "orders_legacy_cursor:" + scope.scope_key);
      // A failed read and a missing row both leave `since` empty, and the request then goes out
      // with the cursor alone.
      if (stored.ok()) since = *stored;
    }
    if (since) pull_transport::append_form_pair(url, "since", *since);
  } else if (scope.cursor) {
    pull_transport::append_form_pair(url, "since", *scope.cursor);
  }
  if (!scope.warehouse_texts.empty()) pull_transport::append_form_pair(url, "warehouse_ids", joined_warehouses(scope));
  return url;
}

// Asks the same path as the main stage, but with pending_only and the separate pending cursor. No
// page size is sent, and without a stored pending cursor no cursor is sent either.
std::string pending_url(const RunStart& run, const OrdersPullScope& scope) {
  std::string url = run.base_url + "/pull/restaurant-orders";
  pull_transport::append_form_pair(url, "schema_version", "1");
  pull_transport::append_form_pair(url, "cursor_version", "2");
  pull_transport::append_form_pair(url, "pending_only", "1");
  pull_transport::append_form_pair(url, "empresa_id", std::to_string(scope.empresa_id));
  if (scope.pending_cursor) pull_transport::append_form_pair(url, "cursor", without_v2(*scope.pending_cursor));
  if (!scope.warehouse_texts.empty()) pull_transport::append_form_pair(url, "warehouse_ids", joined_warehouses(scope));
  return url;
}

// Uses the token read at the start of the run. An HTTP status such as 404 or 422 is not a failed
// send, so callers test `ok()` first and the status afterwards.
cloud::HttpResult get(const RunStart& run, std::string url) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + run.token}};
  return cloud::shared_http_client().send(request);
}

// Adds the counts and moves the alerts, but does not carry the page's warnings. A caller that
// wants those has to move them itself, as run_once does.
void add_page(OrdersPullResult& into, OrdersPullResult page) {
  into.orders += page.orders;
  into.skipped_local_edits += page.skipped_local_edits;
  for (auto& alert : page.new_orders) into.new_orders.push_back(std::move(alert));
}

// A page that is not an object, a missing key and a value of another kind, such as 1 or "true",
// all count as false.
bool is_true(const json::Json& page, const char* key) {
  const auto it = page.is_object() ? page.find(key) : page.end();
  return it != page.end() && it->is_boolean() && it->get<bool>();
}

// What ended the main stage: the cloud has no more pages (the pending stage
// follows), or it stopped early with a warning (it does not).
enum class MainEnd { Done, Stopped };

// Each round checks the scope, sends the request without holding the database lock, then applies
// the page and reloads the scope under the lock; the reloaded cursor forms the next request. The
// summary is filled through the reference page by page, so a Stopped end still hands over what
// earlier pages added.
Result<MainEnd> main_stage(db::Database& db, const RunStart& run, OrdersPullScope& scope, const OrdersRunSteps& steps,
                           OrdersPullResult& summary) {
  int pages = 0;
  while (true) {
    // The test comes before the request. With a limit of 2, two pages are asked for and a third
    // round ends in this error, while a second page that declares no more ends the stage normally.
    if (pages >= steps.page_limit) return Error{"Demasiadas páginas de órdenes; se continuará en el próximo ciclo."};
    ++pages;
    {
      // The block closes the lock before the request, so a slow answer does not keep the database
      // locked. The same held scope is later handed to the step that applies the answer.
      auto guard = db.lock();
      TRY(ensure_orders_scope_unchanged(scope, guard.conn()));
    }
    const auto sent = get(run, TRY(main_url(db, run, scope)));
    if (!sent.ok()) return Error{"Error al bajar órdenes: " + sent.failure().text};
    const auto& response = sent.value();
    // A 422 is read as a refused cursor only when one was held. Without one there is nothing to
    // reset, and it falls through to the plain HTTP error below. With the connected steps, the
    // false selects the main stage's cursor.
    if (response.status == 422 && scope.cursor) {
      TRY(steps.reset_cursors(db, scope, false));
      summary.warnings.emplace_back("ORDERS_CURSOR_RESET");
      return MainEnd::Stopped;
    }
    // A 404 is treated as a cloud without this pull: the lack of support is recorded and reported
    // as a warning, so the run still succeeds.
    if (response.status == 404) {
      TRY(steps.store_support(db, scope, false));
      summary.warnings.emplace_back("ORDERS_PULL_NO_DISPONIBLE");
      return MainEnd::Stopped;
    }
    if (!response.is_success()) {
      return Error{"Error HTTP " + std::to_string(response.status) + " al bajar órdenes"};
    }
    auto page = json::parse(response.body);
    if (!page.ok()) return Error{"Respuesta inválida: " + page.error().message};
    // A missing or non-boolean has_more reads as false here and ends the stage; the pending stage
    // is stricter and refuses such a page.
    const bool has_more = is_true(*page, "has_more");
    OrdersPullScope fresh;
    {
      // Applying and reloading share one lock, so the fresh scope shows the cursor as this page
      // left it.
      auto guard = db.lock();
      add_page(summary, TRY(steps.apply_main_page(guard, *page, scope, time::now_rfc3339())));
      fresh = TRY(load_orders_pull_scope(guard.conn()));
    }
    if (!has_more) {
      // The caller's scope has to move on as well. The pending stage compares it with the database
      // before its first request, and a cursor from before this page would fail that comparison.
      scope = std::move(fresh);
      return MainEnd::Done;
    }
    // More pages under a cursor that did not move would ask for the same
    // page for ever.
    if (fresh.cursor == scope.cursor) return Error{"La nube no avanzó la página de órdenes."};
    scope = std::move(fresh);
  }
}

// Follows the same rounds as the main stage under the pending cursor, and also checks access
// before each request. Counts and warnings go into a separate result that run_once merges. An
// error here ends the whole run, so the main stage's summary is not returned either.
Result<OrdersPullResult> pending_stage(db::Database& db, const RunStart& run, OrdersPullScope& scope,
                                       const OrdersRunSteps& steps) {
  OrdersPullResult stage;
  // `pages` is the number of the request being made, so with a limit of 3 the stage returns after
  // the third page has been applied, even if the cloud has more.
  for (int pages = 1;; ++pages) {
    {
      auto guard = db.lock();
      TRY(ensure_orders_scope_unchanged(scope, guard.conn()));
      TRY(steps.require_access(guard.conn()));
    }
    const auto sent = get(run, pending_url(run, scope));
    if (!sent.ok()) return Error{"Error reconciliando pendientes: " + sent.failure().text};
    const auto& response = sent.value();
    if (response.status == 422 && scope.pending_cursor) {
      TRY(steps.reset_cursors(db, scope, true));
      stage.warnings.emplace_back("ORDERS_CURSOR_RESET");
      return stage;
    }
    if (!response.is_success()) {
      return Error{"Error HTTP " + std::to_string(response.status) + " reconciliando pendientes"};
    }
    auto page = TRY(json::parse(response.body));
    // Without `reconciliation` set to true the answer is not taken as a page of pending orders.
    // Nothing in it is applied, and the main stage's results stand with a warning added.
    if (!is_true(page, "reconciliation")) {
      stage.warnings.emplace_back("ORDERS_PENDING_RECONCILIATION_UNSUPPORTED");
      return stage;
    }
    // The page is known to be an object here, since is_true answers true only for one.
    const auto more = page.find("has_more");
    if (more == page.end() || !more->is_boolean()) return Error{"Paginación de pendientes inválida."};
    const bool has_more = more->get<bool>();
    {
      auto guard = db.lock();
      add_page(stage, TRY(steps.apply_pending_page(guard, page, scope, time::now_rfc3339())));
      scope = TRY(load_orders_pull_scope(guard.conn()));
    }
    // The stored pending cursor lets the next run go on past the limit.
    if (!has_more || pages >= kPendingPageLimit) return stage;
  }
}

// Both stages work on one copy of the scope, so the pending stage starts from the scope the main
// stage left. A stopped main stage returns its summary without asking for pending orders.
Result<OrdersPullResult> run_once(db::Database& db, const OrdersRunSteps& steps) {
  const RunStart run = TRY(start_run(db));
  OrdersPullScope scope = run.scope;
  OrdersPullResult summary;
  if (TRY(main_stage(db, run, scope, steps, summary)) == MainEnd::Stopped) return summary;
  OrdersPullResult stage = TRY(pending_stage(db, run, scope, steps));
  for (auto& warning : stage.warnings) summary.warnings.push_back(std::move(warning));
  stage.warnings.clear();
  add_page(summary, std::move(stage));
  return summary;
}

}  // namespace

// Binds the run's steps to the real appliers and translates their boolean arguments into the enums
// those functions take. The page limit is not set here and stays as OrdersRunSteps declares it.
OrdersRunSteps connected_orders_run_steps() {
  OrdersRunSteps steps;
  steps.apply_main_page = [](db::Guard& guard, const json::Json& page, const OrdersPullScope& held,
                             std::string_view now) {
    return apply_orders_page(guard.conn(), page, held, now, OrdersStage::Main);
  };
  steps.apply_pending_page = [](db::Guard& guard, const json::Json& page, const OrdersPullScope& held,
                                std::string_view now) {
    return apply_pending_orders_page(guard.conn(), page, held, now);
  };
  steps.require_access = require_restaurant_order_access;
  steps.store_support = [](db::Database& db, const OrdersPullScope& held, bool supported) {
    return store_order_sync_support(db, held,
                                    supported ? OrderSyncSupport::Supported : OrderSyncSupport::Unsupported);
  };
  steps.reset_cursors = [](db::Database& db, const OrdersPullScope& held, bool pending_only) {
    return reset_orders_pull_cursors(db, held, pending_only ? OrdersStage::Reconciliation : OrdersStage::Main);
  };
  return steps;
}

// The gate passes JSON, so the summary is encoded inside the callback and decoded again for the
// caller. An error from the gate or the run is returned as it is.
Result<OrdersPullResult> run_restaurant_orders_pull(db::Database& db, const OrdersRunSteps& steps) {
  const auto answered = sync_run::pull_orders_gate().run([&]() -> Result<json::Json> {
    auto summary = TRY(run_once(db, steps));
    return json::encode(summary);
  });
  if (!answered.ok()) return answered.error();
  return json::decode<OrdersPullResult>(*answered);
}

}  // namespace mq::pull_orders
