// The stored product reconciliation run: its life from start to conclusion,
// the id pages it accepts, the retry clock of each product and the repair
// batches, on the migrated database.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/pull_reconcile/operations.hpp"
#include "commands/sync/pull_reconcile_store/pull_reconcile_store.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

namespace store = pull_reconcile_store;
using store::ReconcileRun;

// Both keys are 64 hexadecimal digits, the form start_reconcile_run accepts; the capital B shows
// that upper case passes too.
const std::string kScopeA(64, 'a');
const std::string kScopeB(64, 'B');
constexpr const char* kRunStart = "2026-06-01T10:00:00Z";

// Gives a page the store accepts as long as the ids ascend from the cursor. The count comes from
// the list, but last_id is passed apart because an empty terminal page has to repeat the cursor,
// as in id_page({}, false, 12).
json::Json id_page(const std::vector<std::int64_t>& ids, bool has_more, std::int64_t last_id) {
  json::Json list = json::Json::array();
  for (const auto id : ids) list.push_back(id);
  return {{"reconcile", true}, {"ids", list}, {"has_more", has_more},
          {"count", static_cast<std::int64_t>(ids.size())}, {"last_id", last_id}};
}

json::Json repair_product(std::int64_t id) {
  return {{"id", id}, {"name", "Reparado"}, {"Unit_price", 1}, {"prices", json::Json::array()},
          {"warehouses", json::Json::array()}};
}

// has_more is false because a repair answer must be terminal; the refusal cases alter it by hand.
json::Json repair_answer(const std::vector<std::int64_t>& ids) {
  json::Json products = json::Json::array();
  for (const auto id : ids) products.push_back(repair_product(id));
  return {{"products", products}, {"has_more", false}};
}

// Calls the store directly for company 9. The helpers take the database lock for a single call. A
// test that calls the store itself holds its own guard in a block or at its very end, so no helper
// runs under it.
class ReconcileStoreTest : public CloudCompanyFixture {
 protected:
  void sql(const std::string& text) { exec(database(), text); }
  std::vector<std::string> query(const std::string& text) { return rows(database(), text); }
  // The 'v1' in updated_at is what a run copies as local_version. Status and deletion decide
  // whether the product joins the candidates: it must be synced and not deleted.
  void product(std::int64_t id, const std::string& status = "synced", bool deleted = false,
               std::int64_t empresa = 9) {
    sql("INSERT INTO products_local (remote_id, local_id, empresa_id, name, sync_status, updated_at, deleted_at) "
        "VALUES (" + std::to_string(id) + ", 'product-" + std::to_string(id) + "', " + std::to_string(empresa) +
        ", 'Local', '" + status + "', 'v1', " + (deleted ? "'2026-01-01'" : "NULL") + ")");
  }
  Result<ReconcileRun> start(const std::string& scope = kScopeA) {
    auto guard = database().lock();
    return store::start_reconcile_run(guard.conn(), 9, scope, kRunStart);
  }
  Result<ReconcileRun> save(const ReconcileRun& run, const json::Json& page) {
    auto guard = database().lock();
    return store::save_reconcile_id_page(guard.conn(), run, page, "2026-06-01T10:01:00Z");
  }
  Result<void> retry(const ReconcileRun& run, const std::vector<std::int64_t>& ids, std::int64_t now) {
    auto guard = database().lock();
    return store::record_reconcile_retry(guard.conn(), run, ids, now);
  }
  std::vector<std::vector<std::int64_t>> due(const ReconcileRun& run, const std::vector<std::int64_t>& missing,
                                             std::int64_t now) {
    auto guard = database().lock();
    return store::load_due_reconcile_retries(guard.conn(), run, missing, now).value();
  }
  Result<std::int64_t> repair(const ReconcileRun& run, const json::Json& answer, const std::vector<std::int64_t>& ids) {
    auto guard = database().lock();
    return store::apply_repair_batch(guard.conn(), answer, ids, 9, "2026-06-01T10:05:00Z", run, ids);
  }
  // The first column is 1 for scope A and 0 for another, so "1|5|1" reads as product 5 of scope A
  // with one failure. Product 0 is the wait of the whole scope.
  std::vector<std::string> retries() {
    return query("SELECT scope_key = '" + kScopeA + "', product_id, attempts FROM desktop_product_reconcile_retries "
                 "ORDER BY scope_key, product_id");
  }
  // The rows of the three run tables in one list, padded with NULL to four columns for UNION ALL.
  // An empty result means the run left nothing behind. Retries are kept apart because they can
  // outlive a run.
  std::vector<std::string> run_rows() {
    return query("SELECT 'run', after_id, id_count, scan_complete FROM desktop_product_reconcile_runs UNION ALL "
                 "SELECT 'id', product_id, NULL, NULL FROM desktop_product_reconcile_ids UNION ALL "
                 "SELECT 'candidate', product_id, local_version, NULL FROM desktop_product_reconcile_candidates");
  }
};

TEST_F(ReconcileStoreTest, ARunResumesUnderItsContextAndIsReplacedUnderAnother) {
  product(1);
  product(2, "pending");
  product(3, "synced", true);
  const ReconcileRun first = start().value();
  EXPECT_EQ(first.run_id.size(), 36u);
  EXPECT_EQ(query("SELECT product_id, local_version FROM desktop_product_reconcile_candidates"),
            std::vector<std::string>{"1|v1"})
      << "only synced, live products are compared";
  const ReconcileRun paged = save(first, id_page({1, 4}, true, 4)).value();
  // Gives scope A a wait, so that the change of scope below has something to remove.
  ASSERT_TRUE(retry(paged, {0}, 100).ok());

  // A product synced since then does not join the snapshot of the resumed run.
  product(5);
  // Company and scope are the same, so the stored run comes back with its cursor at 4 and both ids
  // counted, and the walk need not begin again.
  const ReconcileRun resumed = start().value();
  EXPECT_EQ(resumed.run_id, first.run_id);
  EXPECT_EQ(resumed.after_id, 4);
  EXPECT_EQ(resumed.id_count, 2);
  EXPECT_EQ(query("SELECT COUNT(*) FROM desktop_product_reconcile_candidates"), std::vector<std::string>{"1"});

  // Another context: the old run's rows go, and so do retries of other scopes.
  sql("INSERT INTO desktop_product_reconcile_retries VALUES (9, '" + kScopeB + "', 8, 1, 0, 0)");
  const ReconcileRun replaced = start(kScopeB).value();
  EXPECT_NE(replaced.run_id, first.run_id);
  EXPECT_EQ(replaced.after_id, 0);
  EXPECT_EQ(query("SELECT COUNT(*) FROM desktop_product_reconcile_ids"), std::vector<std::string>{"0"});
  // The new run takes its own snapshot, so product 5 is now in it; 2 is pending and 3 deleted, and
  // both stay out.
  EXPECT_EQ(query("SELECT product_id FROM desktop_product_reconcile_candidates ORDER BY 1"),
            (std::vector<std::string>{"1", "5"}));
  // Scope B's retry was there before its run and is kept; scope A's wait under product 0 is gone.
  EXPECT_EQ(retries(), std::vector<std::string>{"0|8|1"});

  // One digit short, a letter beyond f, and one digit too many.
  for (const std::string& bad : {std::string(63, 'a'), std::string(63, 'a') + "g", std::string(65, 'a')}) {
    const auto refused = start(bad);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Contexto de recorrido inválido.");
  }
  auto guard = database().lock();
  EXPECT_EQ(store::start_reconcile_run(guard.conn(), 0, kScopeA, kRunStart).error().message,
            "Contexto de recorrido inválido.");
}

// The pages continue from a stored cursor of 10. After each refusal the run and its ids must be as
// before, since a page stored in part would put id_count at odds with the ids.
TEST_F(ReconcileStoreTest, AnIdPageIsRefusedWholeUnlessEveryRuleHolds) {
  // One id more than the 1000 the step asks for per page, with a matching count. Its first id also
  // lies behind the cursor of 10, yet the message is the one for an incomplete page, which shows
  // that size is checked before order.
  std::vector<std::int64_t> thousand_and_one;
  for (std::int64_t id = 1; id <= 1001; ++id) thousand_and_one.push_back(id);
  // Both helpers take the page by value, so good itself stays unaltered from case to case.
  const auto with = [](json::Json page, const char* key, json::Json value) {
    page[key] = std::move(value);
    return page;
  };
  const auto without = [](json::Json page, const char* key) {
    page.erase(key);
    return page;
  };
  const json::Json good = id_page({11, 12}, true, 12);
  const struct {
    const char* name;
    json::Json page;
    const char* expected;
  } cases[] = {
      {"reconcile false", with(good, "reconcile", false), "El catálogo no autoriza la reconciliación."},
      {"reconcile as text", with(good, "reconcile", "true"), "El catálogo no autoriza la reconciliación."},
      {"ids not a list", with(good, "ids", "11,12"), "Falta la lista de IDs del catálogo."},
      {"has_more absent", without(good, "has_more"), "Falta la continuidad del catálogo paginado."},
      {"1001 ids counted 1001", id_page(thousand_and_one, true, 1001),
       "La página de IDs está incompleta o es incoherente."},
      {"count off by one", with(good, "count", 3), "La página de IDs está incompleta o es incoherente."},
      {"count fractional", with(good, "count", 2.5), "La página de IDs está incompleta o es incoherente."},
      {"count absent", without(good, "count"), "La página de IDs está incompleta o es incoherente."},
      {"empty page with more", id_page({}, true, 10), "La página de IDs está incompleta o es incoherente."},
      {"first id at the cursor", id_page({10, 11}, true, 11),
       "Los IDs del catálogo no son enteros positivos en orden estricto."},
      {"descending", id_page({12, 11}, true, 11), "Los IDs del catálogo no son enteros positivos en orden estricto."},
      {"an id as 11.0", with(good, "ids", json::Json::array({11.0, 12})),
       "Los IDs del catálogo no son enteros positivos en orden estricto."},
      {"an id as text", with(good, "ids", json::Json::array({"11", 12})),
       "Los IDs del catálogo no son enteros positivos en orden estricto."},
      {"last_id absent", without(good, "last_id"), "El cursor de IDs no coincide con la página recibida."},
      {"last_id behind", with(good, "last_id", 11), "El cursor de IDs no coincide con la página recibida."},
      {"last_id as text", with(good, "last_id", "12"), "El cursor de IDs no coincide con la página recibida."},
  };
  const ReconcileRun base = start().value();
  // Puts the cursor at 10, so that the page {10, 11} repeats an id already stored and must fail,
  // while {11, 12} follows on.
  ASSERT_TRUE(save(base, id_page({10}, true, 10)).ok());
  // Resumes the run from the database instead of using what save returned, so the cases start from
  // what was really stored.
  const ReconcileRun run = start().value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = save(run, c.page);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, c.expected);
    EXPECT_EQ(run_rows(), (std::vector<std::string>{"run|10|1|0", "id|10|NULL|NULL"}));
  }
  const auto next = save(run, good).value();
  EXPECT_EQ(next.after_id, 12);
  // The one id stored first plus the two of this page.
  EXPECT_EQ(next.id_count, 3);
  EXPECT_FALSE(next.scan_complete);
  // The terminal page may be empty; it ends at the cursor.
  const auto done = save(next, id_page({}, false, 12)).value();
  EXPECT_TRUE(done.scan_complete);
  // The terminal page closes the run for good: the very same empty page is refused the second
  // time.
  EXPECT_EQ(save(done, id_page({}, false, 12)).error().message, "El recorrido ya tiene página terminal.");
}

// Both pulls hold the run at cursor 0. The first save moves the stored run to 3, so the second
// pull's copy no longer matches and is refused; without that comparison the three ids would count
// as six.
TEST_F(ReconcileStoreTest, TwoPullsSavingTheSamePageCountItOnce) {
  const ReconcileRun run = start().value();
  ASSERT_TRUE(retry(run, {0}, 100).ok());
  const ReconcileRun mine = save(run, id_page({1, 2, 3}, true, 3)).value();
  EXPECT_TRUE(retries().empty()) << "a stored page clears the scope's wait";
  const auto theirs = save(run, id_page({1, 2, 3}, true, 3));
  ASSERT_FALSE(theirs.ok());
  EXPECT_EQ(theirs.error().message, "El recorrido de reconciliación cambió; no se aplicó la respuesta anterior.");
  EXPECT_EQ(run_rows(), (std::vector<std::string>{"run|3|3|0", "id|1|NULL|NULL", "id|2|NULL|NULL", "id|3|NULL|NULL"}));
  // Every writer checks the run it holds.
  EXPECT_EQ(retry(run, {0}, 100).error().message,
            "El recorrido de reconciliación cambió; no se aplicó la respuesta anterior.");
  // An empty answer is acceptable under a current run, so this refusal comes from the outdated run
  // alone.
  EXPECT_EQ(repair(run, repair_answer({}), {5}).error().message,
            "El recorrido de reconciliación cambió; no se aplicó la respuesta anterior.");
  // The run returned by the successful save is the current one and can go on: 3 + 1 ids.
  EXPECT_EQ(save(mine, id_page({4}, false, 4)).value().id_count, 4);
}

TEST_F(ReconcileStoreTest, TheListingComesWholeFromACompleteRunOnly) {
  product(1);
  product(2);
  const ReconcileRun run = start().value();
  {
    auto guard = database().lock();
    // Before the terminal page, an id not yet seen may still be on a later page. Deleting by such
    // a listing would remove products the cloud still has.
    EXPECT_EQ(store::list_reconcile_ids(guard.conn(), run).error().message,
              "El listado sigue pendiente; todavía no autoriza reconciliar.");
  }
  // A save needs the run returned by the one before it, hence the nesting. Afterwards the cursor
  // is 7 and id_count 3.
  const ReconcileRun done = save(save(run, id_page({1, 3}, true, 3)).value(), id_page({7}, false, 7)).value();
  {
    auto guard = database().lock();
    const auto listing = store::list_reconcile_ids(guard.conn(), done).value();
    EXPECT_EQ(listing.ids, (std::set<std::int64_t>{1, 3, 7}));
    EXPECT_EQ(listing.after_id, 7);
    EXPECT_TRUE(listing.complete);
    // Candidates are local products, not listed ones: 2 is among them though the cloud does not
    // list it, which is what allows it to be retired later.
    EXPECT_EQ(listing.candidates.size(), 2u);
    EXPECT_EQ(listing.candidates.at(2), std::optional<std::string>("v1"));
  }
  // Leaves two stored ids against an id_count of 3. With an id lost, product 3 would look
  // unlisted, so the store refuses the whole listing.
  sql("DELETE FROM desktop_product_reconcile_ids WHERE product_id = 3");
  auto guard = database().lock();
  EXPECT_EQ(store::list_reconcile_ids(guard.conn(), done).error().message,
            "El listado persistido no coincide con su cursor.");
}

TEST_F(ReconcileStoreTest, AnEmptyCatalogueCompletesAtZero) {
  // A last_id of 0 repeats the starting cursor. The store accepts a complete walk that found
  // nothing; it is classify_local_products that refuses to work from an empty listing.
  const ReconcileRun done = save(start().value(), id_page({}, false, 0)).value();
  EXPECT_TRUE(done.scan_complete);
  EXPECT_EQ(done.after_id, 0);
  auto guard = database().lock();
  const auto listing = store::list_reconcile_ids(guard.conn(), done).value();
  EXPECT_TRUE(listing.ids.empty());
  EXPECT_EQ(listing.after_id, 0);
}

TEST_F(ReconcileStoreTest, CompletionCreditsOnlyWhenNothingDiffers) {
  product(1);
  product(2, "pending");
  const ReconcileRun run = save(start().value(), id_page({1, 2}, false, 2)).value();
  ASSERT_TRUE(retry(run, {2}, 100).ok());
  store::ReconcileListing listing;
  {
    auto guard = database().lock();
    listing = store::list_reconcile_ids(guard.conn(), run).value();
    EXPECT_EQ(store::complete_reconcile_run(guard.conn(), run, listing, "2026-06-01T11:00:00Z").value(), 1)
        << "product 2 still has an unsent change";
    store::ReconcileListing short_listing = listing;
    // The run is current but the listing handed over lacks an id the store holds, so completion is
    // refused before anything is concluded.
    short_listing.ids.erase(2);
    EXPECT_EQ(store::complete_reconcile_run(guard.conn(), run, short_listing, "2026-06-01T11:00:00Z").error().message,
              "No se puede finalizar sin el listado completo del recorrido actual.");
  }
  EXPECT_EQ(query("SELECT COUNT(*) FROM desktop_product_reconcile_runs"), std::vector<std::string>{"1"});
  // Plays the sending of the change. The run and listing read earlier still match the store,
  // because neither attempt above altered them.
  sql("UPDATE products_local SET sync_status = 'synced' WHERE remote_id = 2");
  {
    auto guard = database().lock();
    EXPECT_EQ(store::complete_reconcile_run(guard.conn(), run, listing, "2026-06-01T11:00:00Z").value(), 0);
  }
  // Completion empties the run's tables and the scope's retries and stores the time, so the next
  // start finds nothing to resume.
  EXPECT_TRUE(run_rows().empty());
  EXPECT_TRUE(retries().empty());
  EXPECT_EQ(query("SELECT value FROM app_meta WHERE key = 'last_products_reconcile_at:9'"),
            std::vector<std::string>{"2026-06-01T11:00:00Z"});
}

// A discarded run loses its ids and candidates, but failures are kept by scope and product, so the
// wait of product 4 carries over to the next run. The second discard is refused because no stored
// run is left to match.
TEST_F(ReconcileStoreTest, EndingARunKeepsItsRetries) {
  const ReconcileRun run = save(start().value(), id_page({4}, true, 4)).value();
  ASSERT_TRUE(retry(run, {4}, 100).ok());
  {
    auto guard = database().lock();
    ASSERT_TRUE(store::discard_reconcile_run(guard.conn(), run).ok());
    EXPECT_EQ(store::discard_reconcile_run(guard.conn(), run).error().message,
              "El recorrido de reconciliación cambió; no se aplicó la respuesta anterior.");
  }
  EXPECT_TRUE(run_rows().empty());
  EXPECT_EQ(retries(), std::vector<std::string>{"1|4|1"});
  EXPECT_EQ(start().value().after_id, 0) << "the next run starts from the first id";
}

TEST_F(ReconcileStoreTest, ARetryRecordsEveryIdOrNone) {
  const ReconcileRun run = start().value();
  std::vector<std::int64_t> five_hundred_one;
  for (std::int64_t id = 1; id <= 501; ++id) five_hundred_one.push_back(id);
  // Each entry breaks one condition: at least one id, at most 500, no repeats, none negative, and
  // a time not below 0. The id 0 means the whole scope and must come alone.
  const struct {
    const char* name;
    std::vector<std::int64_t> ids;
    std::int64_t now;
  } refused[] = {
      {"none", {}, 100},  {"0 beside another", {0, 5}, 100}, {"twice the same", {7, 7}, 100},
      {"a negative id", {-3}, 100}, {"501 ids", five_hundred_one, 100}, {"before 1970", {5}, -1},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(retry(run, c.ids, c.now).error().message, "Reintento de reconciliación inválido.");
  }
  EXPECT_TRUE(retries().empty());

  // The second row fails to land: the first is not kept either.
  sql("CREATE TRIGGER refuse_retry_seven BEFORE INSERT ON desktop_product_reconcile_retries "
      "WHEN NEW.product_id = 7 BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  // The insert of 7 is stopped by the trigger, and 6 must go with it. SQLite's own text reaches
  // the caller in the error.
  const auto failed = retry(run, {6, 7}, 100);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("sin espacio"), std::string::npos);
  EXPECT_TRUE(retries().empty());
  sql("DROP TRIGGER refuse_retry_seven");

  // Even the shortest wait, 30 seconds, added to the maximum minus 10 would pass the largest
  // 64-bit value, so the call is refused instead of storing a wrapped time.
  EXPECT_EQ(retry(run, {5}, std::numeric_limits<std::int64_t>::max() - 10).error().message,
            "Fecha de reintento fuera de rango.");
  // The wait of the scope and the retries of single products live side by side, each with its own
  // count.
  ASSERT_TRUE(retry(run, {0}, 100).ok());
  ASSERT_TRUE(retry(run, {5, 6}, 100).ok());
  EXPECT_EQ(retries(), (std::vector<std::string>{"1|0|1", "1|5|1", "1|6|1"}));
}

// The waits of five failures and one more, for keys whose bytes sum to 2 and
// to 20 modulo 21, against the rule computed apart in Python.
TEST_F(ReconcileStoreTest, TheWaitsGrowWithEachFailureAndTheKeySpread) {
  const ReconcileRun run = start().value();
  // The spread is derived from this text, company:scope:product, so it is the same each time for
  // one product and can differ between products.
  const auto key_of = [&](std::int64_t id) { return "9:" + kScopeA + ":" + std::to_string(id); };
  const auto byte_sum = [](const std::string& text) {
    int sum = 0;
    for (const unsigned char ch : text) sum += ch;
    return sum % 21;
  };
  // Ordered by remainder, so 2 comes before 20 both in the keys given to Python and in the stored
  // waits, and the two outputs line up.
  std::map<int, std::int64_t> id_for_remainder;
  // Finds the first product id for each remainder. The bound ends the search should one not turn
  // up, and the ASSERT below then reports it.
  for (std::int64_t id = 1; id_for_remainder.size() < 2 && id < 10000; ++id) {
    const int remainder = byte_sum(key_of(id));
    if ((remainder == 2 || remainder == 20) && id_for_remainder.count(remainder) == 0) {
      id_for_remainder[remainder] = id;
    }
  }
  ASSERT_EQ(id_for_remainder.size(), 2u);

  // Python computes the rule from the key texts alone.
  std::string keys;
  std::string stored;
  for (const auto& [remainder, id] : id_for_remainder) {
    keys += " '" + key_of(id) + "'";
    // The first five failures climb through 30, 120, 600, 1800 and 3600 seconds; the sixth shows
    // that the base stays at 3600.
    for (int failure = 0; failure < 6; ++failure) {
      const std::int64_t now = 1000 + failure;
      ASSERT_TRUE(retry(run, {id}, now).ok());
      const auto next = query("SELECT next_attempt_at FROM desktop_product_reconcile_retries WHERE product_id = " +
                              std::to_string(id));
      // next_attempt_at is a moment, so taking now away leaves the wait itself.
      stored += (failure ? " " : "") + std::to_string(std::stoll(next.at(0)) - now);
    }
    stored += "\n";
  }
  // The wait is b + s * b // 100 in whole numbers. With s = 2, base 30 gives 30 + 60 // 100 = 30
  // and base 120 gives 120 + 240 // 100 = 122; with s = 20, base 30 gives 30 + 600 // 100 = 36.
  const std::string expected = command_output(
      "/usr/bin/python3 -c 'import sys\nfor k in sys.argv[1:]:\n s = sum(k.encode()) % 21\n "
      "print(\" \".join(str(b + s * b // 100) for b in (30, 120, 600, 1800, 3600, 3600)))'" + keys);
  EXPECT_EQ(stored, expected);
  // Pins the figures themselves, so the store and the script cannot drift together unnoticed.
  EXPECT_EQ(expected, "30 122 612 1836 3672 3672\n36 144 720 2160 4320 4320\n");
  EXPECT_EQ(query("SELECT attempts FROM desktop_product_reconcile_retries ORDER BY product_id"),
            (std::vector<std::string>{"6", "6"}));
}

TEST_F(ReconcileStoreTest, DueProductsComeInBatchesSizedByTheirFailures) {
  const ReconcileRun run = start().value();
  const std::int64_t now = 10'000;
  // Product 3 failed twice long ago, product 2 once and is not due yet.
  sql("INSERT INTO desktop_product_reconcile_retries VALUES (9, '" + kScopeA + "', 3, 2, 9000, 500)");
  // The next attempt at 10001 is one second after now, which leaves product 2 out; product 3, set
  // for 9000, is due.
  sql("INSERT INTO desktop_product_reconcile_retries VALUES (9, '" + kScopeA + "', 2, 1, 10001, 9900)");
  EXPECT_EQ(due(run, {3, 2, 9, 1}, now), (std::vector<std::vector<std::int64_t>>{{1, 9}, {3}}))
      << "never-failed products first, by id; then the failed one alone in its smaller batch";

  std::vector<std::int64_t> many;
  // 2100 products that never failed. Four batches of 500 take 100 to 2099, and the last hundred
  // ids are left over.
  for (std::int64_t id = 100; id < 2200; ++id) many.push_back(id);
  const auto big = due(run, many, now);
  ASSERT_EQ(big.size(), 4u) << "the rest waits for a later call";
  for (const auto& batch : big) EXPECT_EQ(batch.size(), 500u);
  EXPECT_EQ(big[0].front(), 100);
  EXPECT_EQ(big[3].back(), 2099);

  // Size classes by the failures of each batch's first product.
  const struct {
    // The sizes fit 500 halved once per failure, rounded down and never below 1: 500 / 2 = 250,
    // 500 / 8 = 62, and 500 / 512 = 0 is raised to 1.
    std::int64_t attempts;
    std::size_t size;
  } classes[] = {{1, 250}, {3, 62}, {9, 1}, {12, 1}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.attempts);
    sql("DELETE FROM desktop_product_reconcile_retries");
    // 300 products with the same number of failures and a next attempt at 0, so all are due. That
    // is more than the largest class of 250, so a batch is not cut short for lack of products.
    sql("WITH RECURSIVE n(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM n WHERE id < 300) "
        "INSERT INTO desktop_product_reconcile_retries SELECT 9, '" + kScopeA + "', id, " +
        std::to_string(c.attempts) + ", 0, 1 FROM n");
    std::vector<std::int64_t> ids;
    for (std::int64_t id = 1; id <= 300; ++id) ids.push_back(id);
    const auto batches = due(run, ids, now);
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.front().size(), std::min<std::size_t>(c.size, 300));
  }

  // The scope's own wait holds every product back.
  ASSERT_TRUE(retry(run, {0}, now).ok());
  // Products 1 and 9 are due by their own rows, yet the wait stored under product 0 comes before
  // them.
  EXPECT_TRUE(due(run, {1, 9}, now).empty());
  auto guard = database().lock();
  EXPECT_FALSE(store::reconcile_retry_due_at(guard.conn(), run, now).value());
  // A first failure waits 36 seconds at most, so an hour later the scope is free again.
  EXPECT_TRUE(store::reconcile_retry_due_at(guard.conn(), run, now + 3600).value());
}

TEST_F(ReconcileStoreTest, ARepairWritesWhatIsMissingOrRetiredAndLeavesTheRest) {
  // Four situations meet in one batch: 9 is live, 11 is retired and synced, 12 is retired with a
  // change still unsent, and 5 has no local row.
  product(9);
  product(11, "synced", true);
  product(12, "pending", true);
  const ReconcileRun run = start().value();
  ASSERT_TRUE(retry(run, {5, 9, 11, 12}, 100).ok());
  ASSERT_TRUE(retry(run, {0}, 100).ok());
  // 5 is inserted and 11 brought back, which makes 2. 9 is already present and 12 has a local
  // change of its own to send, so both are left alone and not counted.
  EXPECT_EQ(repair(run, repair_answer({5, 9, 11, 12}), {5, 9, 11, 12}).value(), 2);
  EXPECT_EQ(query("SELECT remote_id, name, IFNULL(deleted_at, '-') FROM products_local ORDER BY remote_id"),
            (std::vector<std::string>{"5|Reparado|-", "9|Local|-", "11|Reparado|-", "12|Local|2026-01-01"}));
  // The retries of all four products go, written or not, and so does the wait of the scope.
  EXPECT_TRUE(retries().empty());

  // A short answer is no error, and an empty one still clears the retries.
  ASSERT_TRUE(retry(run, {20, 21}, 100).ok());
  // 21 did not come back, yet its retry is cleared too: retries go by the ids asked for, not by
  // those answered. Acting on the shortage is left to the step, which discards the run.
  EXPECT_EQ(repair(run, repair_answer({20}), {20, 21}).value(), 1);
  ASSERT_TRUE(retry(run, {30}, 100).ok());
  EXPECT_EQ(repair(run, repair_answer({}), {30}).value(), 0);
  EXPECT_TRUE(retries().empty());
}

TEST_F(ReconcileStoreTest, ARefusedRepairWritesNothing) {
  // Product 40 belongs to company 7, so a repair for company 9 may not write it.
  product(40, "synced", false, 7);
  const ReconcileRun run = start().value();
  // Must survive every refusal below; a cleared retry would mean that part of a refused answer had
  // taken effect.
  ASSERT_TRUE(retry(run, {5}, 100).ok());
  // Product 5 was asked for, so the repetition alone can cause the refusal.
  json::Json duplicated = repair_answer({5, 5});
  json::Json more = repair_answer({5});
  more["has_more"] = true;
  json::Json open_ended = repair_answer({5});
  open_ended.erase("has_more");
  const struct {
    const char* name;
    json::Json answer;
    std::vector<std::int64_t> ids;
    const char* expected;
  } cases[] = {
      {"the same id asked twice", repair_answer({5}), {5, 5}, "La tanda de reparación no es válida."},
      {"an id of 0", repair_answer({}), {0}, "La tanda de reparación no es válida."},
      {"nothing asked", repair_answer({}), {}, "La tanda de reparación no es válida."},
      {"products missing", json::Json{{"has_more", false}}, {5}, "Falta la lista de productos de reparación."},
      {"more to come", more, {5}, "La respuesta de reparación por IDs no es terminal."},
      {"has_more absent", open_ended, {5}, "La respuesta de reparación por IDs no es terminal."},
      {"a product not asked for", repair_answer({5, 6}), {5}, "La reparación devolvió un producto que no se pidió."},
      {"an id as text", json::Json{{"products", json::Json::array({json::Json{{"id", "5"}}})}, {"has_more", false}},
       {5}, "La reparación devolvió un producto que no se pidió."},
      {"the same product twice", duplicated, {5}, "La reparación devolvió IDs duplicados."},
      {"another company's product after a good one", repair_answer({5, 40}), {5, 40},
       "Colisión de empresa en reparación; no se modificó la tanda."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = repair(run, c.answer, c.ids);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, c.expected);
    // In the last case the acceptable product 5 comes before 40, so its absence shows that the
    // batch lands whole or not at all.
    EXPECT_EQ(query("SELECT remote_id FROM products_local ORDER BY remote_id"), std::vector<std::string>{"40"});
    EXPECT_EQ(retries(), std::vector<std::string>{"1|5|1"});
  }
}

// The whole walk through the reconcile step with the real store, against the
// fake cloud: two pages of ids, one repair batch, the unlisted product
// retired and the run concluded.
TEST_F(ReconcileStoreTest, AWholeReconciliationThroughTheStep) {
  // The other tests call the store directly. The step also needs a session to load and the first
  // product pull marked as done.
  ASSERT_TRUE(sign_in().ok);
  sql("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('initial_products_done','1','x')");
  product(1);
  product(2);
  cloud.route("GET", "/pull/product-ids", [](const RecordedRequest& request) {
    // The answer follows the cursor: from 0 comes id 1 with more to come, from any other cursor
    // the terminal page with id 3.
    return request.param("after_id") == "0" ? FakeReply::json(200, id_page({1}, true, 1))
                                            : FakeReply::json(200, id_page({3}, false, 3));
  });
  cloud.script("GET", "/pull/products", FakeReply::json(200, repair_answer({3})));
  cloud::SyncSession session;
  {
    auto guard = database().lock();
    session = cloud::load_sync_session(guard.conn()).value();
  }
  // Takes no steps argument, unlike reconcile_products_with, so the run goes through the real
  // store operations.
  const auto done = pull_reconcile::reconcile_products(kAccessToken, cloud.base_url(), database(),
                                                       cloud::shared_http_client(), session);
  ASSERT_TRUE(done.ok()) << done.error().message;
  const auto asked = cloud.requests("GET", "/pull/product-ids");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].param("after_id"), "1");
  EXPECT_EQ(cloud.requests("GET", "/pull/products").at(0).param("ids"), "3");
  // 1 is listed and kept, 2 is unlisted and unchanged and so retired, and 3 is listed but was
  // missing and comes from the repair.
  EXPECT_EQ(query("SELECT remote_id, deleted_at IS NOT NULL FROM products_local ORDER BY remote_id"),
            (std::vector<std::string>{"1|0", "2|1", "3|0"}));
  EXPECT_TRUE(run_rows().empty());
  EXPECT_EQ(query("SELECT COUNT(*) FROM app_meta WHERE key = 'last_products_reconcile_at:9'"),
            std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace mq::testing
