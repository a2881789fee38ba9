// The product reconciliation step against the fake cloud's listing and id
// routes, with a small store standing in for the persistent run: the local
// classification, the guarded deletions and the products written are real.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/pull_reconcile/operations.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"

namespace mq::testing {
namespace {

using pull_reconcile::ReconcileListing;
using pull_reconcile::ReconcileRun;

// The run as the store would keep it, in memory.
struct StandInStore {
  // Handed back by start_run as save_id_page last left it, so its cursor and count carry over from
  // one pull to the next.
  ReconcileRun run;
  bool started = false;
  std::set<std::int64_t> ids;
  // The version (updated_at) each synced, live product had when the run began. A product is
  // deleted only while it still has that version.
  std::map<std::int64_t, std::optional<std::string>> candidates;
  // One entry per record_retry call, in call order. The list {0} pushes the whole scope back
  // instead of single products.
  std::vector<std::vector<std::int64_t>> retries;
  int discards = 0;
  std::size_t batch_size = 500;
  // Which call of apply_repair_batch to refuse, counted from 0 over the whole test. Left empty, it
  // equals no call number and nothing is refused.
  std::optional<std::size_t> refused_batch;
  std::size_t repair_calls = 0;
};

// Runs the step with its store operations replaced by lambdas. Those that need state capture the
// store by reference or the fixture by this, so a test changes what they do by setting a member
// after SetUp.
class ReconcileStepTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
    // Unless this flag is exactly '1' the step ends without asking the cloud for a listing.
    sql("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('initial_products_done','1','x')");
    auto& s = store;
    steps.catalog_reconcile_pending = [this](db::Conn&, const cloud::SyncSession&) -> Result<bool> {
      return evidence_asks;
    };
    // The snapshot is taken on the first call alone. Later calls return the stored run with its
    // cursor until discard_run or complete_run clears started, which is what lets a later pull
    // resume.
    steps.start_run = [&s](db::Conn& c, std::int64_t empresa, std::string_view key,
                           std::string_view) -> Result<ReconcileRun> {
      if (!s.started) {
        s.started = true;
        s.run = ReconcileRun{"run-1", std::string(key), empresa, 0, 0, false};
        for (const auto& row : rows(c, "SELECT remote_id, IFNULL(updated_at, '') FROM products_local WHERE "
                                       "empresa_id = 9 AND sync_status = 'synced' AND deleted_at IS NULL")) {
          // The columns arrive joined by '|', so "3|v1" splits into id 3 and version v1. IFNULL
          // has turned an absent updated_at into an empty version.
          const auto bar = row.find('|');
          s.candidates[std::stoll(row.substr(0, bar))] = row.substr(bar + 1);
        }
      }
      return s.run;
    };
    // This operation and the next always agree, so no test here meets a run replaced by another
    // pull or a wait still running; reconcile_store_test.cpp covers both on the real tables.
    steps.ensure_run_unchanged = [](db::Conn&, const ReconcileRun&) -> Result<void> { return success(); };
    steps.retry_due_at = [](db::Conn&, const ReconcileRun&, std::int64_t) -> Result<bool> { return true; };
    // Looks at ids and has_more alone, with none of the store's checks on order, count or last_id.
    // Ids {1, 5, 6} leave after_id 6 and id_count 3; an empty page leaves the cursor where it was.
    steps.save_id_page = [&s](db::Conn&, const ReconcileRun& run, const json::Json& page,
                              std::string_view) -> Result<ReconcileRun> {
      if (!page.contains("ids")) return Error{"Página de IDs inválida."};
      ReconcileRun next = run;
      for (const auto& id : page.at("ids")) {
        s.ids.insert(id.get<std::int64_t>());
        next.after_id = id.get<std::int64_t>();
        ++next.id_count;
      }
      next.scan_complete = !page.at("has_more").get<bool>();
      s.run = next;
      return next;
    };
    steps.record_retry = [&s](db::Conn&, const ReconcileRun&, const std::vector<std::int64_t>& ids,
                              std::int64_t) -> Result<void> {
      s.retries.push_back(ids);
      return success();
    };
    steps.list_ids = [&s](db::Conn&, const ReconcileRun& run) -> Result<ReconcileListing> {
      return ReconcileListing{s.ids, run.after_id, run.id_count, run.scan_complete, s.candidates};
    };
    // Clearing started makes the next start_run begin again at cursor 0. The counter lets a test
    // tell a run given up from one that was kept.
    steps.discard_run = [&s](db::Conn&, const ReconcileRun&) -> Result<void> {
      ++s.discards;
      s.started = false;
      s.ids.clear();
      return success();
    };
    // Cuts missing into slices of batch_size, at most four per call: with batch_size 1, {5, 6}
    // becomes {5} and {6}. The min keeps the last slice from running past the end.
    steps.load_due_retries = [&s](db::Conn&, const ReconcileRun&, const std::vector<std::int64_t>& missing,
                                  std::int64_t) -> Result<std::vector<std::vector<std::int64_t>>> {
      std::vector<std::vector<std::int64_t>> batches;
      for (std::size_t i = 0; i < missing.size() && batches.size() < 4; i += s.batch_size) {
        batches.emplace_back(missing.begin() + static_cast<std::ptrdiff_t>(i),
                             missing.begin() + static_cast<std::ptrdiff_t>(std::min(missing.size(), i + s.batch_size)));
      }
      return batches;
    };
    steps.apply_repair_batch = [&s](db::Conn& c, const json::Json& answer, const std::vector<std::int64_t>&,
                                    std::int64_t empresa, std::string_view now, const ReconcileRun&,
                                    const std::vector<std::int64_t>&) -> Result<std::int64_t> {
      // The counter moves on every call, refused or not: with refused_batch 0 the first batch
      // fails, and the second is number 1 and goes through. The refusal comes before any product
      // is written.
      if (s.refused_batch == s.repair_calls++) return Error{"Colisión de empresa en reparación; no se modificó la tanda."};
      std::int64_t written = 0;
      for (const auto& product : answer.at("products")) {
        TRY(pull_sync::upsert_pulled_product(c, product, empresa, now));
        ++written;
      }
      return written;
    };
    steps.complete_run = [&s](db::Conn& c, const ReconcileRun& run, const ReconcileListing& listing,
                              std::string_view now) -> Result<std::int64_t> {
      // The real count, which also stores the completion time when it reaches 0. While anything is
      // left the run stays started, so the next pull goes on with it.
      const auto left = TRY(pull_reconcile::count_unreconciled_products(c, listing, run.empresa_id, std::string(now)));
      if (left == 0) s.started = false;
      return left;
    };
  }

  void sql(const std::string& text) {
    auto guard = database().lock();
    exec(guard.conn(), text);
  }
  std::vector<std::string> query(const std::string& text) {
    auto guard = database().lock();
    return rows(guard.conn(), text);
  }
  // All rows share the version 'v1', which start_run copies into the candidates; changing
  // updated_at afterwards is how a test plays an edit.
  void local_products(const std::vector<std::int64_t>& ids) {
    for (const auto id : ids) {
      sql("INSERT INTO products_local (remote_id, local_id, empresa_id, name, sync_status, updated_at) VALUES (" +
          std::to_string(id) + ", 'product-" + std::to_string(id) + "', 9, 'Local', 'synced', 'v1')");
    }
  }
  void listing(const std::vector<std::int64_t>& ids) {
    json::Json list = json::Json::array();
    for (const auto id : ids) list.push_back(id);
    cloud.script("GET", "/pull/product-ids", FakeReply::json(200, {{"ids", list}, {"has_more", false}}));
  }
  // The name differs from the 'Local' of local_products, so catalogue() tells a repaired product
  // from one left alone.
  static json::Json repaired(std::int64_t id) {
    return {{"id", id}, {"name", "Reparado"}, {"Unit_price", 1}, {"prices", json::Json::array()},
            {"warehouses", json::Json::array()}};
  }
  // The session is read under a lock that is released before the step runs, because the step is
  // handed the database itself and not a connection.
  std::string reconcile() {
    cloud::SyncSession session;
    {
      auto guard = database().lock();
      session = cloud::load_sync_session(guard.conn()).value();
    }
    const auto done = pull_reconcile::reconcile_products_with(kAccessToken, cloud.base_url(), database(),
                                                              cloud::shared_http_client(), session, steps);
    return done.ok() ? "ok" : done.error().message;
  }
  std::vector<std::string> catalogue() {
    return query("SELECT remote_id, name, IFNULL(deleted_at, '-') FROM products_local WHERE empresa_id = 9 "
                 "ORDER BY remote_id");
  }

  pull_reconcile::ReconcileSteps steps;
  StandInStore store;
  bool evidence_asks = false;
};

// Taken at its word, an empty answer would make both local products unlisted, so the step reports
// an error and drops the run. With no local product left to lose, the second call ends well.
TEST_F(ReconcileStepTest, AnEmptyListingDeletesNothing) {
  local_products({1, 2});
  listing({});
  EXPECT_EQ(reconcile(), "El listado está vacío; no autoriza bajas y se comprobará nuevamente en otro pull.");
  EXPECT_EQ(catalogue(), (std::vector<std::string>{"1|Local|-", "2|Local|-"}));
  EXPECT_EQ(store.discards, 1);
  sql("DELETE FROM products_local");
  EXPECT_EQ(reconcile(), "ok");
  // Even then no completion time is stored, so an empty catalogue does not close the daily gate.
  EXPECT_TRUE(query("SELECT value FROM app_meta WHERE key = 'last_products_reconcile_at:9'").empty());
}

TEST_F(ReconcileStepTest, OnlyProductsUnchangedSinceTheRunBeganAreDeleted) {
  local_products({1, 2, 3});
  // Product 3 is edited on this desktop while the listing is asked for.
  cloud.route("GET", "/pull/product-ids", [this](const RecordedRequest&) {
    // The handler runs after start_run has copied 'v1' for the three products and before the
    // listing is compared, so product 3 no longer matches its candidate.
    sql("UPDATE products_local SET updated_at = 'v2' WHERE remote_id = 3");
    return FakeReply::json(200, {{"ids", {1}}, {"has_more", false}});
  });
  EXPECT_EQ(reconcile(), "Quedan 1 productos por reconciliar; no se acreditó finalización.");
  const auto rows_now = catalogue();
  ASSERT_EQ(rows_now.size(), 3u);
  EXPECT_EQ(rows_now[0], "1|Local|-");
  // The deletion time depends on the clock, so the test only rules out the '-' of a live row.
  EXPECT_NE(rows_now[1], "2|Local|-") << "unchanged and unlisted: deleted";
  EXPECT_EQ(rows_now[2], "3|Local|-") << "edited after the run began: kept";
  EXPECT_EQ(store.discards, 1) << "nothing is missing, so the next walk lists afresh";
}

// Products 5 and 6 are missing locally and fit in one batch of 500. The answer brings 5 alone, so
// the listing that named 6 no longer describes the cloud: the run is dropped while 5 stays
// written.
TEST_F(ReconcileStepTest, ARepairAnswerWithFewerProductsDiscardsTheRunButKeepsThem) {
  local_products({1});
  listing({1, 5, 6});
  cloud.script("GET", "/pull/products", FakeReply::json(200, {{"products", json::Json::array({repaired(5)})}, {"has_more", false}}));
  EXPECT_EQ(reconcile(), "El catálogo remoto cambió; se renovará el listado sin perder productos reparados.");
  EXPECT_EQ(catalogue(), (std::vector<std::string>{"1|Local|-", "5|Reparado|-"}));
  EXPECT_EQ(store.discards, 1);
  const auto asked = cloud.requests("GET", "/pull/products");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("ids"), "5,6");
  EXPECT_EQ(asked[0].param("schema_version"), "1");
  EXPECT_EQ(asked[0].header("x-device-id").has_value(), true);
}

TEST_F(ReconcileStepTest, ARefusedBatchBacksOffOnlyItsOwnProducts) {
  local_products({1});
  listing({1, 5, 6});
  // One product per batch, so {5, 6} makes two requests and refusing call 0 touches product 5
  // alone.
  store.batch_size = 1;
  store.refused_batch = 0;
  cloud.route("GET", "/pull/products", [](const RecordedRequest& request) {
    // Answers with the very id asked for. stoll would read just the first number of a list, so
    // this relies on the batch size of 1.
    const auto id = std::stoll(request.param("ids").value_or("0"));
    return FakeReply::json(200, {{"products", json::Json::array({repaired(id)})}, {"has_more", false}});
  });
  EXPECT_EQ(reconcile(), "Quedan 1 productos por reconciliar; no se acreditó finalización.");
  EXPECT_EQ(cloud.requests("GET", "/pull/products").size(), 2u) << "the other batch is still asked for";
  EXPECT_EQ(store.retries, (std::vector<std::vector<std::int64_t>>{{5}}));
  EXPECT_EQ(catalogue(), (std::vector<std::string>{"1|Local|-", "6|Reparado|-"}));
  EXPECT_EQ(store.discards, 0) << "the missing product keeps its run for its retry";

  // Once everything is in place the completion is credited.
  store.refused_batch.reset();
  // The run was kept, so start_run hands it back with its listing. Product 5 is the one still
  // missing; it is written this time, which brings the count to 0.
  EXPECT_EQ(reconcile(), "ok");
  EXPECT_EQ(query("SELECT COUNT(*) FROM app_meta WHERE key = 'last_products_reconcile_at:9'"),
            std::vector<std::string>{"1"});
}

// A page here holds one id, the one after the cursor, and promises more, so the budget alone can
// end the walk: 200 pages move the cursor from 0 to 200.
TEST_F(ReconcileStepTest, ThePageBudgetKeepsTheStoredListingForTheNextPull) {
  cloud.route("GET", "/pull/product-ids", [](const RecordedRequest& request) {
    const auto after = std::stoll(request.param("after_id").value_or("0"));
    return FakeReply::json(200, {{"ids", {after + 1}}, {"has_more", true}});
  });
  EXPECT_EQ(reconcile(), "El presupuesto de páginas terminó; el próximo pull continuará el recorrido guardado.");
  auto asked = cloud.requests("GET", "/pull/product-ids");
  ASSERT_EQ(asked.size(), 200u);
  EXPECT_EQ(asked.front().param("after_id"), "0");
  EXPECT_EQ(asked.front().param("per_page"), "1000");
  EXPECT_EQ(store.run.after_id, 200);
  EXPECT_EQ(reconcile(), "El presupuesto de páginas terminó; el próximo pull continuará el recorrido guardado.");
  asked = cloud.requests("GET", "/pull/product-ids");
  // Index 200 is the first request of the second pull, which continues from the stored cursor
  // instead of 0.
  EXPECT_EQ(asked.at(200).param("after_id"), "200");
}

TEST_F(ReconcileStepTest, AFailedOrMalformedListingPushesTheWholeScopeBack) {
  const struct {
    const char* name;
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {"a list instead of a page", FakeReply::json(200, json::Json::array()),
       "La respuesta de la nube no es un objeto JSON."},
      {"a page without ids", FakeReply::json(200, json::Json::object()), "Página de IDs inválida."},
      {"a server error", FakeReply::json(503, json::Json::object()),
       "HTTP 503, servicio no disponible al pedir IDs de catálogo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A cloud of its own for each case, so no reply scripted earlier can answer. reconcile() does
    // not serve here because it asks the fixture's cloud.
    FakeCloud answering;
    answering.script("GET", "/pull/product-ids", c.reply);
    store.retries.clear();
    cloud::SyncSession session;
    {
      auto guard = database().lock();
      session = cloud::load_sync_session(guard.conn()).value();
    }
    const auto done = pull_reconcile::reconcile_products_with(kAccessToken, answering.base_url(), database(),
                                                              cloud::shared_http_client(), session, steps);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message, c.expected);
    EXPECT_EQ(store.retries, (std::vector<std::vector<std::int64_t>>{{0}}));
  }
}

TEST_F(ReconcileStepTest, TheDailyGateFollowsTheDeviceAndTheEvidence) {
  std::string device;
  {
    auto guard = database().lock();
    device = cloud::current_device_id(guard.conn()).value();
  }
  // Works out the device's interval apart from the step: 20 hours plus the byte sum modulo 241 in
  // minutes, so 20 to 24 hours. A sum of 500 leaves 500 - 482 = 18, hence 20 h 18 min.
  std::int64_t sum = 0;
  for (const unsigned char ch : device) sum += ch;
  const auto interval = std::chrono::hours(20) + std::chrono::minutes(sum % 241);
  const auto now = time::parse_rfc3339("2026-06-01T12:00:00+00:00").value();
  // The clock is frozen so that the one second between the first two cases is exact. The end of
  // the test releases it, or later tests in the process would run at this time.
  time::for_test_set_now(now);
  listing({});
  const auto last = [&](time::TimePoint at) {
    sql("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('last_products_reconcile_at:9','" +
        time::to_rfc3339(at) + "','x')");
  };
  const auto listed = [&] { return cloud.requests("GET", "/pull/product-ids").size(); };
  // The boundary counts as due: exactly one interval ago asks, one second less does not. A future
  // time holds the listing back, an unreadable one does not, and the evidence overrides a time
  // only a minute old.
  const struct {
    const char* name;
    std::optional<time::TimePoint> last_at;
    std::string stored_text;
    bool evidence;
    std::size_t more_requests;
  } cases[] = {
      {"one second before the interval ends", now - interval + std::chrono::seconds(1), "", false, 0},
      {"the interval over", now - interval, "", false, 1},
      {"a time in the future", now + std::chrono::hours(1), "", false, 0},
      {"the evidence asks for one", now - std::chrono::minutes(1), "", true, 1},
      {"a stored time that is no time", std::nullopt, "ayer", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.last_at) {
      last(*c.last_at);
    } else {
      sql("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('last_products_reconcile_at:9','" +
          c.stored_text + "','x')");
    }
    evidence_asks = c.evidence;
    const auto before = listed();
    reconcile();
    EXPECT_EQ(listed() - before, c.more_requests);
  }
  // The stored time is still 'ayer', which the last case showed to open the gate, so the lack of
  // requests comes from the flag alone.
  for (const char* not_done : {"1 ", "true", "01"}) {
    sql(std::string("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('initial_products_done','") +
        not_done + "','x')");
    const auto before = listed();
    EXPECT_EQ(reconcile(), "ok") << not_done;
    EXPECT_EQ(listed(), before) << not_done;
  }
  time::for_test_set_now(std::nullopt);
}

class ReconcileClassificationTest : public CloudCompanyFixture {};

TEST_F(ReconcileClassificationTest, EachLocalRowFallsInOneGroupAndNothingLeftCreditsTheTime) {
  auto guard = database().lock();
  exec(guard.conn(), "DELETE FROM products_local");
  exec(guard.conn(),
       "INSERT INTO products_local (remote_id, local_id, empresa_id, name, sync_status, deleted_at, updated_at) VALUES "
       "(1, 'a', 9, 'listed, live', 'synced', NULL, 'v'), "
       "(2, 'b', 9, 'listed, deleted here', 'synced', 'x', 'v'), "
       "(3, 'c', 9, 'listed, pending', 'pending', NULL, 'v'), "
       "(4, 'd', 9, 'unlisted, pending', 'pending', NULL, 'v'), "
       "(5, 'e', 9, 'unlisted, live', 'synced', NULL, 'v'), "
       "(6, 'f', 9, 'unlisted, no candidate', 'synced', NULL, 'v'), "
       "(8, 'h', 8, 'another company', 'synced', NULL, 'v')");
  // In order: ids, cursor, count, completeness, candidates. Id 9 has no local row, 6 has no
  // candidate, and 8 is a candidate of another company that must stay out of the results.
  ReconcileListing listing{{1, 2, 3, 9}, 9, 4, true, {{1, "v"}, {5, "v"}, {8, "v"}}};
  const auto classified = pull_reconcile::classify_local_products(guard.conn(), listing, 9);
  ASSERT_TRUE(classified.ok()) << classified.error().message;
  // Product 2 is missing as much as 9 is: its local row is deleted while the cloud still lists it.
  EXPECT_EQ(classified.value().missing, (std::vector<std::int64_t>{2, 9}));
  auto to_delete = classified.value().to_delete;
  std::sort(to_delete.begin(), to_delete.end());
  EXPECT_EQ(to_delete, (std::vector<std::int64_t>{5, 6}));
  // This is product 3, listed but with a local change not yet sent. Product 4, pending and
  // unlisted, appears in none of the three results.
  EXPECT_EQ(classified.value().held, 1u);

  // Both 5 and 6 are unlisted, but only 5 has a candidate with the version it still carries.
  // Without a candidate nothing proves 6 unchanged, so it is kept.
  const auto deleted = pull_reconcile::soft_delete_unlisted_products(guard.conn(), listing, listing.candidates, 9, "ahora");
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(deleted.value(), 1);
  EXPECT_EQ(rows(guard.conn(), "SELECT remote_id FROM products_local WHERE deleted_at = 'ahora' AND updated_at = 'ahora'"),
            std::vector<std::string>{"5"});
  // Left are 2 and 9 missing, 6 unlisted and 3 held. While anything is left, no completion time is
  // written.
  EXPECT_EQ(pull_reconcile::count_unreconciled_products(guard.conn(), listing, 9, "ahora").value(), 4);
  EXPECT_TRUE(rows(guard.conn(), "SELECT 1 FROM app_meta WHERE key = 'last_products_reconcile_at:9'").empty());

  // One listing is complete but empty, the other filled but unfinished; either would make existing
  // products look unlisted.
  for (const auto& refused : {ReconcileListing{{}, 0, 0, true, {}}, ReconcileListing{{1}, 1, 1, false, {}}}) {
    EXPECT_EQ(pull_reconcile::classify_local_products(guard.conn(), refused, 9).error().message,
              "No hay un catálogo completo y no vacío para reconciliar.");
  }
  EXPECT_EQ(pull_reconcile::classify_local_products(guard.conn(), listing, 0).error().message,
            "Empresa de reconciliación inválida.");

  // Leaves company 9 one row, listed and synced. Company 8's row is still there and does not enter
  // the count.
  exec(guard.conn(), "DELETE FROM products_local WHERE empresa_id = 9 AND remote_id <> 1");
  const ReconcileListing settled{{1}, 1, 1, true, {}};
  EXPECT_EQ(pull_reconcile::count_unreconciled_products(guard.conn(), settled, 9, "2026-06-01T00:00:00+00:00").value(),
            0);
  EXPECT_EQ(rows(guard.conn(), "SELECT value, updated_at FROM app_meta WHERE key = 'last_products_reconcile_at:9'"),
            std::vector<std::string>{"2026-06-01T00:00:00+00:00|2026-06-01T00:00:00+00:00"});
}

}  // namespace
}  // namespace mq::testing
