// The cloud's answers to a sync, applied to a signed-in company's database by
// the real appliers: the pull's pages (a keyset page of products, a page of
// sales made elsewhere, a "/pull" answer of the catalogue, a page of
// restaurant orders in the main and reconciliation stages) and the push's
// answer to a batch of reserved outbox events; and the pure readers of a
// pulled sale and the sales cursor. A page is written whole or refused
// having changed nothing, and each pushed event's result applied whole or
// not at all (the shared database checks every run); and the product
// reconciliation's listing pages (one a line, stored page by page into a
// run that then reads back whole) and its repair answers (a line of the ids
// asked, then the answer), each refused page or batch leaving the run and
// the catalogue as they were. The first byte chooses.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_orders/page_applier.hpp"
#include "commands/sync/outbox_push/operations.hpp"
#include "commands/sync/pull_delta/pull_delta.hpp"
#include "commands/sync/pull_product_page/pull_product_page.hpp"
#include "commands/sync/pull_reconcile_store/pull_reconcile_store.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_window_scan/pull_window_scan.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/fuzz_support.hpp"
#include "sync_outbox/outbox_batch.hpp"

namespace mq::fuzz {
namespace {

constexpr std::string_view kPageTime = "2026-06-01T10:00:00+00:00";
constexpr std::int64_t kCompany = CompanyDatabase::kCompanyId;

constexpr std::string_view kReservedUntil = "2026-06-01T10:05:00+00:00";

// The batch a push sent: one reserved event of each kind the answers teach
// something, their local records present where the type has one.
struct PushEvent {
  const char* id;
  const char* type;
  const char* entity;
  const char* payload;
};
constexpr PushEvent kPushed[] = {
    {"ev-1", "client.created", "cl-fuzz", R"({"local_id":"cl-fuzz","name":"Ana"})"},
    {"ev-2", "sale.created", "sale-fuzz", R"({"local_id":"sale-fuzz"})"},
    {"ev-3", "expense.created", "exp-fuzz", R"({"local_id":"exp-fuzz"})"},
    {"ev-4", "payment.created", "pay-fuzz", "{}"},
    {"ev-5", "category.created", "cat-fuzz", R"({"local_category_id":-5})"},
    {"ev-6", "order.updated", "ord-fuzz", "{}"},
    {"ev-7", "box.opened", "box-fuzz", "{}"},
    {"ev-8", "sale.sri_updated", "sale-fuzz", "{}"},
};

std::vector<sync_outbox::OutboxRow>& pushed_rows() {
  static std::vector<sync_outbox::OutboxRow> rows;
  return rows;
}

// The company takes restaurant orders and has the push's batch reserved.
void prepare_company(db::Conn& c) {
  auto granted = db::execute(c, "", "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('pos_restaurante', 1)");
  if (!granted.ok()) fail("permission: " + granted.error().message);
  auto device = db::query_value<std::string>(c, "", "SELECT value FROM app_meta WHERE key = 'device_id'");
  const std::string device_id = device.ok() && *device ? **device : "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  auto client = db::execute(c, "",
                            "INSERT INTO clients_local (local_id, empresa_id, name, sync_status, created_at, "
                            "updated_at) VALUES ('cl-fuzz', ?1, 'Ana', 'pending', 'x', 'x')",
                            kCompany);
  if (!client.ok()) fail("local client: " + client.error().message);
  for (const auto& event : kPushed) {
    sync_outbox::OutboxRow row{event.id, kCompany, device_id, event.entity, event.type,
                               crypto::sha256_hex(event.payload), event.payload};
    auto queued = db::execute(c, "",
                              "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, "
                              "occurred_at, payload_hash, payload_json, status, next_retry_at, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'pending', ?9, ?6, ?6)",
                              row.event_id, row.empresa_id, row.device_id, row.local_entity_id, row.type,
                              std::string(kPageTime), row.payload_hash, row.payload_json, std::string(kReservedUntil));
    if (!queued.ok()) fail("outbox row: " + queued.error().message);
    pushed_rows().push_back(std::move(row));
  }
}

// Each event's result in its own run: one that fails must have changed
// nothing of it.
void apply_push_answer(const json::Json& answer) {
  if (!answer.is_object() || !answer.contains("results") || !answer["results"].is_array()) return;
  const outbox_push::ConfirmationContext context{outbox_push::push_results_by_event(answer["results"]),
                                                 std::string(kPageTime), "https://nube.example/push"};
  for (const auto& event : pushed_rows()) {
    CompanyDatabase::shared().run([&](db::Database& database) {
      auto guard = database.lock();
      return outbox_push::confirm_push_result(guard.conn(), event, kReservedUntil, context).ok();
    });
  }
}

cloud::SyncSession session_of(db::Conn& c) {
  auto session = cloud::load_sync_session(c);
  if (!session.ok()) fail("no sync session: " + session.error().message);
  return std::move(session).value();
}

void apply_page(std::size_t which, const json::Json& page) {
  CompanyDatabase::shared().run([&](db::Database& database) {
    auto guard = database.lock();
    auto& c = guard.conn();
    const cloud::SyncSession session = session_of(c);
    switch (which) {
      case 0: {
        auto outcome = pull_product_page::apply_product_page(c, page, kCompany, 0, kPageTime, {session, {}});
        if (outcome.ok()) {
          const auto* products = page.is_object() && page.contains("products") ? &page["products"] : nullptr;
          require(products != nullptr && products->is_array() &&
                      outcome->applied <= static_cast<std::int64_t>(products->size()),
                  "a page applied more products than it holds");
        }
        return outcome.ok();
      }
      case 1:
        return pull_sales_page::check_sales_page(c, page, std::nullopt, kPageTime).ok();
      case 2: {
        auto cursors = pull_delta::read_pull_cursors(c);
        if (!cursors.ok()) fail("no pull cursors: " + cursors.error().message);
        pull_window_scan::PullChangesContext context;
        context.cursors = *cursors;
        context.session = &session;
        return pull_window_scan::apply_pull_changes(c, page, context).ok();
      }
      default: {
        auto scope = pull_orders::load_orders_pull_scope(c);
        if (!scope.ok()) fail("no orders scope: " + scope.error().message);
        if (which == 3) {
          return pull_orders::apply_orders_page(c, page, *scope, kPageTime, pull_orders::OrdersStage::Main).ok();
        }
        return pull_orders::apply_pending_orders_page(c, page, *scope, kPageTime).ok();
      }
    }
  });
}

namespace reconcile = pull_reconcile_store;
constexpr std::string_view kScopeKey = "5f2b1c0e8d7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1c";

reconcile::ReconcileRun start_run(db::Conn& c) {
  auto run = reconcile::start_reconcile_run(c, kCompany, kScopeKey, kPageTime);
  if (!run.ok()) fail("no reconcile run: " + run.error().message);
  return std::move(run).value();
}

// Each line of `text` that is not empty, in order.
template <class F>
void for_each_line(std::string_view text, F&& each) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end != 0 && !each(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// The pages a run accepted read back as its listing, whole; a refused page
// leaves the run where it was.
void apply_reconcile_pages(std::string_view pages) {
  CompanyDatabase::shared().run([&](db::Database& database) {
    auto guard = database.lock();
    auto& c = guard.conn();
    reconcile::ReconcileRun run = start_run(c);
    std::int64_t listed = 0;
    for_each_line(pages, [&](std::string_view line) {
      auto page = json::parse(line);
      if (!page.ok()) return false;
      auto next = reconcile::save_reconcile_id_page(c, run, *page, kPageTime);
      if (!next.ok()) {
        require(reconcile::ensure_reconcile_run_unchanged(c, run).ok(), "a refused listing page moved the run");
        return false;
      }
      const auto& ids = (*page)["ids"];
      listed += static_cast<std::int64_t>(ids.size());
      require(next->id_count == listed && next->after_id >= run.after_id, "a listing page counted otherwise");
      run = *next;
      if (!run.scan_complete) return true;
      auto listing = reconcile::list_reconcile_ids(c, run);
      require(listing.ok(), "a listing the run accepted does not read back");
      require(static_cast<std::int64_t>(listing->ids.size()) == listed && listing->complete,
              "a listing reads back otherwise than it was stored");
      (void)reconcile::classify_local_products(c, *listing, kCompany);
      return false;
    });
    return true;
  });
}

// What a repair may change, as text.
std::string catalogue_state(db::Conn& c) {
  auto state = db::query_value<std::string>(
      c, "",
      "SELECT COALESCE((SELECT group_concat(remote_id || ':' || COALESCE(empresa_id, '') || ':' || "
      "COALESCE(updated_at, '') || ':' || COALESCE(deleted_at, '') || ':' || COALESCE(sync_status, ''), ',') "
      "FROM products_local), '') || '|' || (SELECT COUNT(*) FROM desktop_product_reconcile_retries)");
  if (!state.ok() || !*state) fail("the catalogue cannot be read");
  return **state;
}

// The first line is the ids asked for (a JSON array), the rest the answer.
void apply_repair(std::string_view text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return;
  auto asked = json::parse(text.substr(0, end));
  auto answer = json::parse(text.substr(end + 1));
  if (!asked.ok() || !asked->is_array() || !answer.ok()) return;
  std::vector<std::int64_t> ids;
  for (const auto& id : *asked) {
    if (!id.is_number_integer()) return;
    ids.push_back(id.get<std::int64_t>());
  }
  CompanyDatabase::shared().run([&](db::Database& database) {
    auto guard = database.lock();
    auto& c = guard.conn();
    const reconcile::ReconcileRun run = start_run(c);
    const std::string before = catalogue_state(c);
    auto written = reconcile::apply_repair_batch(c, *answer, ids, kCompany, kPageTime, run, ids);
    if (!written.ok()) {
      require(catalogue_state(c) == before, "a refused repair changed the catalogue");
      return true;
    }
    require(*written >= 0 && static_cast<std::size_t>(*written) <= (*answer)["products"].size(),
            "a repair wrote more products than it holds");
    return true;
  });
}

void check_pure(std::string_view text) {
  (void)pull_sales_page::parse_cursor_time(text);
  auto cursor = pull_sales_page::parse_sales_cursor(text, kCompany);
  (void)cursor;
  auto parsed = json::parse(text);
  if (!parsed.ok()) return;
  if (auto id = pull_sales_page::check_pulled_sale_shape(*parsed, kCompany); id.ok()) {
    require(*id >= 1, "a pulled sale's remote id below 1 passed its shape check");
  }
  if (const auto number = pull_sales_page::read_fiscal_secuencial(*parsed); number) {
    const auto member = parsed->is_object() && parsed->contains("secuencial") ? (*parsed)["secuencial"] : json::Json();
    require(member.is_string(), "a sequential number read from something other than a text");
  }
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET_START(sync_answer_fuzz) {
  using namespace mq::fuzz;
  mq::time::for_test_set_now(*mq::time::parse_rfc3339(kPageTime) + std::chrono::seconds(5));
  CompanyDatabase::shared(prepare_company);
}

MQ_FUZZ_TARGET(sync_answer_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 9);
  if (choice.which == 5) {
    check_pure(choice.rest);
    return 0;
  }
  if (choice.which == 7) {
    apply_reconcile_pages(choice.rest);
    return 0;
  }
  if (choice.which == 8) {
    apply_repair(choice.rest);
    return 0;
  }
  auto page = mq::json::parse(choice.rest);
  if (!page.ok()) return 0;
  if (choice.which == 6) {
    apply_push_answer(*page);
  } else {
    apply_page(choice.which, *page);
  }
  return 0;
}
