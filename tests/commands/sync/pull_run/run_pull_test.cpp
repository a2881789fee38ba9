// One pull run end to end against the fake cloud, with the steps of other
// units standing in: which catalogue road a run takes, what a missing
// warehouse and a failed reconciliation change, and a session that changes
// before the finish.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands/sync/pull_run/operations.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"

namespace mq::testing {
namespace {

using pull_product_page::ProductPageOutcome;
using pull_sales_page::SalesPageOutcome;
using pull_sync::CheckedProductDelta;
using pull_sync::Pending;
using pull_sync::PullAttemptClaim;
using pull_window_scan::PullChangesContext;
using pull_window_scan::PullChangesCounts;

// SQLite's progress callback receives a single user pointer, and that one carries the key to look
// for, so the connection has to reach interrupt_key_read through this global. The scope step sets
// it at the start of each run.
sqlite3* g_preparation_db = nullptr;

// The run adds this fixed text to its warnings when the reconciliation step returns an error; the
// error's own message goes to the log instead.
constexpr const char* kReconcileWarning =
    "La reconciliación del catálogo sigue pendiente; se reintentará sin impedir ventas.";

// The fixture starts each test from steps that all succeed, and a test then replaces or switches
// just the one it is about. The numbers the steps return are all different, so the progress text
// shows which of them ran.
class RunPullTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
    // Without pauses between pages no test waits; TearDown puts the default pauses back, because
    // this setting lives outside the fixture.
    pull_run::set_pull_page_pauses({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    // The steps are plain functions: they reach the test through `current`.
    current = this;
    steps.ensure_product_pull_scope = [](db::Conn&) -> Result<void> { return success(); };
    steps.read_evidence_cursor = [](db::Conn&, const cloud::SyncSession&) -> Result<std::optional<std::string>> {
      return std::optional<std::string>{};
    };
    // The run's own scope check answers "complete" here, while the one under steps.pages answers
    // "incomplete", so a run that does take the product pages finds something to download.
    steps.product_scope_incomplete = [](db::Conn&) -> Result<bool> { return false; };
    steps.catalog_evidence_current_now = [](db::Conn&) -> Result<bool> { return true; };
    steps.load_attestation_state = [](db::Conn&, std::string_view) -> Result<bool> { return true; };
    steps.reconcile_products = [](const std::string&, const std::string&, db::Database&,
                                  const cloud::HttpClient&, const cloud::SyncSession&) -> Result<void> {
      // The count goes up before the possible failure, so a reconciliation that was tried and
      // failed still differs from one that was skipped.
      ++current->reconciles;
      if (current->reconcile_fails) return Error{"listado caído"};
      return success();
    };
    auto& w = steps.window;
    w.claim_attempt = [](db::Conn&, const cloud::SyncSession&, std::int64_t,
                         bool) -> Result<std::optional<PullAttemptClaim>> {
      // A held attempt is a successful result with an empty optional, not an error: the run goes
      // on to the sales and only adds a warning.
      if (current->claim_held) return std::optional<PullAttemptClaim>{};
      return std::optional<PullAttemptClaim>{PullAttemptClaim{"k", "{}", "ctx", 1}};
    };
    w.read_pending = [](db::Conn&, std::string_view, std::int64_t) -> Result<std::optional<Pending>> {
      return std::optional<Pending>{};
    };
    w.read_cursors = [](db::Conn&) -> Result<pull_delta::PullCursors> { return pull_delta::PullCursors{}; };
    w.read_stock_revision = [](db::Conn&) -> Result<std::int64_t> { return std::int64_t{0}; };
    w.check_delta = [](const json::Json&, const std::optional<Pending>&, const std::optional<std::string>&,
                       std::int64_t, std::string_view) -> Result<std::optional<CheckedProductDelta>> {
      return std::optional<CheckedProductDelta>{CheckedProductDelta{}};  // the window's last page
    };
    w.apply_changes = [](db::Conn&, const json::Json&, const PullChangesContext&) -> Result<PullChangesCounts> {
      // These are the 3 products and 2 clients of the window. They appear alone as "3/3/0 c2", or
      // with the product page's 4 added as "7/40/0 c2".
      return PullChangesCounts{3, 2};
    };
    w.schedule_retry = [](const PullAttemptClaim&, db::Conn&, const cloud::SyncSession&,
                          std::int64_t) -> Result<void> { return success(); };
    steps.pages.product_scope_incomplete = [](db::Conn&) -> Result<bool> { return true; };
    steps.pages.read_stock_revision = [](db::Conn&) -> Result<std::int64_t> { return std::int64_t{0}; };
    steps.pages.apply_product_page = [](db::Conn&, const json::Json&, std::int64_t, std::int64_t,
                                        std::string_view, const pull_product_page::ProductPageContext&)
        -> Result<ProductPageOutcome> {
      // The 4 adds to the window's 3 products, the 40 becomes the reported total, and false ends
      // the product pages after one request.
      return ProductPageOutcome{4, false, 10, 40};
    };
    steps.pages.check_sales_page = [](db::Conn&, const json::Json&, const std::optional<std::string>&,
                                      std::string_view) -> Result<SalesPageOutcome> {
      // Gives the "s5" of every successful run; false says no sales page follows, so one request
      // is enough.
      return SalesPageOutcome{5, false};
    };
    // The bodies can be empty objects, because the steps that would read them are replaced above
    // and ignore their JSON.
    cloud.script("GET", "/pull/products", FakeReply::json(200, json::Json::object()));
    cloud.script("GET", "/pull/sales", FakeReply::json(200, json::Json::object()));
    sql("INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('cloud_base_url', '" + cloud.base_url() +
        "', 'x')");
    // Three local products: this is the total of 3 reported when the product pages are not taken,
    // as in "3/3/0" and "0/3/1".
    sql("INSERT INTO products_local (remote_id, empresa_id, name, updated_at) VALUES (1, 9, 'a', 'x'), "
        "(2, 9, 'b', 'x'), (3, 9, 'c', 'x')");
  }
  // The base fixture goes last, since it was set up first and the members used here belong to it.
  void TearDown() override {
    current = nullptr;
    pull_run::set_pull_page_pauses({});
    CloudCompanyFixture::TearDown();
  }

  void sql(const std::string& text) {
    auto guard = database().lock();
    exec(guard.conn(), text);
  }
  // The helper returns "<no row>" for an absent key, which lets a test tell a value never written
  // from an empty one.
  std::string meta(const std::string& key) {
    auto guard = database().lock();
    return value(guard.conn(), "SELECT value FROM app_meta WHERE key = '" + key + "'");
  }
  // Counts since the start of the test, so a test with several runs has to compare differences.
  std::size_t sent(const char* path) { return cloud.requests("GET", path).size(); }

  inline static RunPullTest* current = nullptr;
  pull_run::PullRunSteps steps;
  int reconciles = 0;
  bool reconcile_fails = false;
  bool claim_held = false;
};

// Folds a whole run into one string, so a single comparison covers counts and warnings: 7 products
// of 40 with none pending, 2 clients, 5 sales and the warning "aviso" read "7/40/0 c2 s5 [aviso]".
// Warnings keep their order.
std::string progress_text(const Result<sync_run::PullProgress>& run) {
  if (!run.ok()) return "error: " + run.error().message;
  const auto& p = run.value();
  std::string text = std::to_string(p.products) + "/" + std::to_string(p.products_total) + "/" +
                     std::to_string(p.products_pending) + " c" + std::to_string(p.clients) + " s" +
                     std::to_string(p.sales);
  for (const auto& w : p.warnings) text += " [" + w + "]";
  return text;
}

TEST_F(RunPullTest, TheCatalogueRoadFollowsTheStrategyAndTheScan) {
  // Each row holds the stored strategy, the products mark and the cloud's answer, then what must
  // follow from them. An empty schema means that no /pull request may leave at all.
  struct Case {
    const char* what;
    std::optional<const char*> strategy;
    const char* products_done;
    json::Json answer;
    bool claim_held;
    std::string progress;
    const char* schema;
    std::size_t product_requests;
    int reconciles;
  };
  // The catalogue skips the product pages only when the stored strategy is incremental_v2, the
  // products mark is exactly "1" and the answer confirms the strategy. In the third row the
  // request already went out with schema 2, yet the legacy answer still leads to the pages: 3 + 4
  // = 7.
  const Case cases[] = {
      {"no strategy: legacy, product pages", std::nullopt, "1", json::Json::object(), false, "7/40/0 c2 s5", "1", 1, 1},
      {"incremental and complete", "incremental_v2", "1", {{"sync", {{"strategy", "incremental_v2"}}}}, false,
       "3/3/0 c2 s5", "2", 0, 1},
      {"incremental, the server answers legacy", "incremental_v2", "1", json::Json::object(), false,
       "7/40/0 c2 s5", "2", 1, 1},
      {"products done only for exactly 1", "incremental_v2", "true", json::Json::object(), false, "7/40/0 c2 s5", "1",
       1, 1},
      {"a held attempt: no pages, sales still", std::nullopt, "1", json::Json::object(), true,
       "0/3/1 c0 s5 [La descarga de cambios tiene un intento en curso o una espera de recuperación; se conserva el "
       "avance pendiente.]",
       "", 0, 0},
      {"no warehouse: the catalogue is left alone", std::nullopt, "1", {{"warnings", {"NO_WAREHOUSE_ASSIGNED"}}},
       false, "3/0/0 c2 s5 [NO_WAREHOUSE_ASSIGNED]", "1", 0, 0},
  };
  // All rows share one database and one fake cloud, so each pass resets the two keys, the claim
  // and the reconcile count, and measures requests as differences.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCloud::Route answer = [body = c.answer](const RecordedRequest&) { return FakeReply::json(200, body); };
    cloud.route("GET", "/pull", answer);
    // Both rows go first: the plain INSERTs below would collide with the previous pass, and the
    // rows without a strategy need the key to be absent.
    sql("DELETE FROM app_meta WHERE key IN ('desktop_sync_strategy', 'initial_products_done')");
    if (c.strategy) {
      sql(std::string("INSERT INTO app_meta(key, value, updated_at) VALUES ('desktop_sync_strategy', '") +
          *c.strategy + "', 'x')");
    }
    sql(std::string("INSERT INTO app_meta(key, value, updated_at) VALUES ('initial_products_done', '") +
        c.products_done + "', 'x')");
    claim_held = c.claim_held;
    reconciles = 0;
    const auto pulls_before = sent("/pull");
    const auto products_before = sent("/pull/products");
    const auto sales_before = sent("/pull/sales");
    EXPECT_EQ(progress_text(pull_run::run_pull(database(), false, steps)), c.progress);
    EXPECT_EQ(sent("/pull/products") - products_before, c.product_requests);
    // The sales are asked for once in every row, even when the attempt is held or no warehouse is
    // assigned.
    EXPECT_EQ(sent("/pull/sales") - sales_before, 1u);
    EXPECT_EQ(reconciles, c.reconciles);
    // schema_version is "2" only when the request itself goes out as incremental, which needs both
    // the strategy and the exact products mark.
    if (*c.schema) {
      // Has to stop the test on failure, since back() below needs at least one recorded request.
      ASSERT_EQ(sent("/pull") - pulls_before, 1u);
      EXPECT_EQ(cloud.requests("GET", "/pull").back().param("schema_version"), c.schema);
    } else {
      EXPECT_EQ(sent("/pull"), pulls_before);
    }
  }
  // These values belong to the last row of the table, so a row added after it changes them. The 3
  // is the window's count alone, as no product page ran.
  EXPECT_EQ(meta("last_pull_warning"), "NO_WAREHOUSE_ASSIGNED");
  EXPECT_EQ(meta("last_pull_products"), "3");
}

TEST_F(RunPullTest, AFailedReconciliationIsAWarningAfterTheScans) {
  cloud.script("GET", "/pull", FakeReply::json(200, {{"warnings", {"aviso"}}}));
  reconcile_fails = true;
  // The cloud's warning comes first and the reconciliation's second, and the counts are those of a
  // full run: the failure costs neither products nor sales.
  EXPECT_EQ(progress_text(pull_run::run_pull(database(), false, steps)),
            "7/40/0 c2 s5 [aviso] [" + std::string(kReconcileWarning) + "]");
  // The stored warning keeps only the cloud's text; the one about the reconciliation reaches the
  // caller but not app_meta.
  EXPECT_EQ(meta("last_pull_warning"), "aviso");
  // The reason goes to the program's log, where support reads it.
  std::ifstream in(app().log_dir / "merquelia.log", std::ios::binary);
  // Reading through the stream buffer keeps spaces and line ends, and binary mode leaves the
  // accented bytes as written.
  const std::string log{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(log.find("[reconcile-products] listado caído"), std::string::npos) << log;
}

// The pulled rows are stored page by page: a result that cannot be stored
// after them is told among the warnings, and none of its lines is written.
TEST_F(RunPullTest, AResultThatCannotBeStoredAfterThePullIsAWarning) {
  cloud.script("GET", "/pull", FakeReply::json(200, {{"warnings", {"aviso"}}}));
  // Only the insert of last_pull_scope is refused. ABORT undoes just that statement, so any result
  // line written before it can vanish only if the whole result is rolled back together.
  sql("CREATE TRIGGER no_result BEFORE INSERT ON app_meta WHEN NEW.key = 'last_pull_scope' BEGIN "
      "SELECT RAISE(ABORT, 'lleno'); END");
  // The run still succeeds with its full counts, because the pulled rows were stored before the
  // result was attempted.
  EXPECT_EQ(progress_text(pull_run::run_pull(database(), false, steps)),
            "7/40/0 c2 s5 [aviso] [Error guardando el resultado de la descarga: lleno]");
  EXPECT_EQ(meta("last_pull_warning"), "<no row>");
  EXPECT_EQ(meta("last_pull_finished_at"), "<no row>");
}

TEST_F(RunPullTest, ASessionChangedBeforeTheFinishFailsTheRunButKeepsTheSales) {
  cloud.script("GET", "/pull", FakeReply::json(200, json::Json::object()));
  // The change happens inside the last step before the finish, after the run has already used the
  // session for its requests.
  steps.pages.check_sales_page = [](db::Conn& c, const json::Json&, const std::optional<std::string>&,
                                    std::string_view) -> Result<SalesPageOutcome> {
    // Stands for what a sales page commits with its cursor; the test looks for it after the run
    // has failed.
    exec(c, "INSERT INTO app_meta(key, value, updated_at) VALUES ('last_sales_pull_cursor_v2', 'c9', 'x')");
    // Company and token stay the same; the login time alone is enough for the run to see another
    // session.
    exec(c, "UPDATE auth_session SET logged_in_at = '2030-01-01T00:00:00+00:00' WHERE id = 1");
    return SalesPageOutcome{5, false};
  };
  EXPECT_EQ(progress_text(pull_run::run_pull(database(), false, steps)),
            "error: Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior.");
  // The failed finish does not undo the sales page, so the next run can continue from its cursor,
  // while no finish time is recorded.
  EXPECT_EQ(meta("last_sales_pull_cursor_v2"), "c9");
  EXPECT_EQ(meta("last_pull_finished_at"), "<no row>");
}

// Interrupts the statement that reads one app_meta key, so that read fails
// as a database failure would.
int interrupt_key_read(void* key) {
  // The quotes make the match cover the whole literal, so a key that merely contains another one
  // does not match.
  const std::string wanted = "'" + *static_cast<const std::string*>(key) + "'";
  // The callback is not told which statement is running, so it walks all the statements prepared
  // on the connection.
  for (sqlite3_stmt* st = sqlite3_next_stmt(g_preparation_db, nullptr); st != nullptr;
       st = sqlite3_next_stmt(g_preparation_db, st)) {
    // A statement that is not in the middle of a run may still carry the key from an earlier read,
    // and would interrupt the wrong one.
    if (sqlite3_stmt_busy(st) == 0) continue;
    // The expanded text has the bound parameters filled in, so a key passed through a placeholder
    // is found too. SQLite returns null when it cannot build the text, which counts as no match.
    char* expanded = sqlite3_expanded_sql(st);
    const bool hit = expanded != nullptr && std::string_view(expanded).find("FROM app_meta") != std::string_view::npos &&
                     std::string_view(expanded).find(wanted) != std::string_view::npos;
    // SQLite allocated the text, so it must release it, and only after both searches, whose views
    // point into it.
    sqlite3_free(expanded);
    // Any value other than zero makes SQLite stop the running statement with an interrupt error,
    // which is where "la operación se interrumpió" comes from.
    if (hit) return 1;
  }
  return 0;
}

TEST_F(RunPullTest, EachPreparationReadFailsWithItsOwnContext) {
  const struct {
    std::string key;
    std::string expected;
  } cases[] = {
      {"last_pull_cursor", "error: No se pudo leer el cursor del pull: la operación se interrumpió; intenta de nuevo."},
      {"initial_pull_done", "error: No se pudo leer el estado del pull: la operación se interrumpió; intenta de nuevo."},
      {"initial_products_done", "error: No se pudo leer el estado del pull de productos: la operación se interrumpió; intenta de nuevo."},
      {"desktop_sync_strategy", "error: No se pudo leer la estrategia del pull: la operación se interrumpió; intenta de nuevo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The scope step runs just before the reads, on the same connection.
    static const std::string* key;
    // The step may not capture anything, but it can use a static, which is pointed at the current
    // case before each run.
    key = &c.key;
    steps.ensure_product_pull_scope = [](db::Conn& conn) -> Result<void> {
      g_preparation_db = conn.raw();
      // An interval of 1 calls the handler about once per virtual machine instruction; a short
      // read of one row could end before a longer interval elapsed. The cast only fits SQLite's
      // void pointer, as the callback never writes through it.
      sqlite3_progress_handler(conn.raw(), 1, interrupt_key_read, const_cast<std::string*>(key));
      return success();
    };
    const auto before = sent("/pull");
    EXPECT_EQ(progress_text(pull_run::run_pull(database(), false, steps)), c.expected);
    {
      auto guard = database().lock();
      // The handler stays on the connection until it is removed, and would otherwise interrupt the
      // statements that follow this run; an interval of 0 with no callback removes it.
      sqlite3_progress_handler(guard.conn().raw(), 0, nullptr, nullptr);
    }
    // The four reads come before the request, so when one of them fails the cloud is never asked.
    EXPECT_EQ(sent("/pull"), before);
  }
}

TEST_F(RunPullTest, AFailingPreparationStepEndsTheRun) {
  steps.ensure_product_pull_scope = [](db::Conn&) -> Result<void> { return Error{"ámbito"}; };
  EXPECT_EQ(progress_text(pull_run::run_pull(database(), false, steps)), "error: ámbito");
  EXPECT_EQ(sent("/pull"), 0u);
  // Second half: the token is stored but the session row is gone, so the run has to fail on the
  // session and not on a missing token.
  sql("DELETE FROM auth_session");
  sql("INSERT INTO app_meta(key, value, updated_at) VALUES ('cloud_access_token', '" + std::string(kAccessToken) +
      "', 'x') ON CONFLICT(key) DO NOTHING");
  // Puts the successful scope step back, otherwise its error would end the run before the session
  // is looked at.
  steps.ensure_product_pull_scope = [](db::Conn&) -> Result<void> { return success(); };
  const auto run = pull_run::run_pull(database(), false, steps);
  ASSERT_FALSE(run.ok());
  // rfind with position 0 tests only the start of the message, so the rest of the sentence is left
  // open.
  EXPECT_EQ(run.error().message.rfind("La sesión de sincronización", 0), 0u) << run.error().message;
}

}  // namespace
}  // namespace mq::testing
