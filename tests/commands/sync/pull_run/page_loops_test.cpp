// The product and sales page loops against the fake cloud, with their page
// appliers standing in: cursors, the page limit, the query a stored cursor
// gives, the failure wording and a page that does not move the cursor.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_run/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"

namespace mq::testing {
namespace {

using pull_product_page::ProductPageOutcome;
using pull_sales_page::SalesPageOutcome;

class PullPageLoopsTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    // Sign-in comes before any use of inputs(), which unwraps the stored session with value(). A
    // failed ASSERT in SetUp makes gtest skip the test body.
    ASSERT_TRUE(sign_in().ok);
    // The pauses are settings outside the fixture object, so they outlast a test. Zero keeps the
    // 200-page test from waiting, and TearDown puts the built-in values back for whichever test
    // runs next.
    pull_run::set_pull_page_pauses({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    steps.product_scope_incomplete = [](db::Conn&) -> Result<bool> { return true; };
    steps.read_stock_revision = [](db::Conn&) -> Result<std::int64_t> { return std::int64_t{7}; };
  }
  void TearDown() override {
    pull_run::set_pull_page_pauses({});
    CloudCompanyFixture::TearDown();
  }

  // Reads the session again on each call. The guard is released on return, so the lock is no
  // longer held here when the page loop starts.
  pull_run::PageLoopInputs inputs() {
    auto guard = database().lock();
    return {kAccessToken, cloud.base_url(), cloud::shared_http_client(),
            cloud::load_sync_session(guard.conn()).value()};
  }
  void sql(const std::string& text) {
    auto guard = database().lock();
    exec(guard.conn(), text);
  }
  // Replaces the row if the key is already there, so a test can set the same cursor again for each
  // case. Both arguments go into the SQL text as they are and must not contain a single quote.
  void set_meta(const std::string& key, const std::string& text) {
    sql("INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('" + key + "', '" + text + "', 'x')");
  }
  // Lists the cursors in the order the cloud received them, counted from the start of the test. A
  // request without after_id shows up as "?" rather than being dropped, so the size is also the
  // number of requests.
  std::vector<std::string> sent_after_ids() {
    std::vector<std::string> ids;
    for (const auto& r : cloud.requests("GET", "/pull/products")) ids.push_back(r.param("after_id").value_or("?"));
    return ids;
  }

  pull_run::PageLoopSteps steps;
};

TEST_F(PullPageLoopsTest, TheStoredProductCursorIsReadStrictly) {
  cloud.route("GET", "/pull/products", [](const RecordedRequest&) { return FakeReply::json(200, {{"p", 1}}); });
  // The steps are plain functions: what they see is kept in statics.
  static std::vector<json::Json> pages;
  // A static keeps its content when gtest repeats the test in one process, so it is emptied first.
  pages.clear();
  steps.apply_product_page = [](db::Conn&, const json::Json& page, std::int64_t empresa_id, std::int64_t after_id,
                                 std::string_view, const pull_product_page::ProductPageContext&) -> Result<ProductPageOutcome> {
    pages.push_back(page);
    EXPECT_EQ(empresa_id, kCompanyId);
    // In order: rows applied, whether more pages follow, the next cursor and the estimated total.
    // From the stored -5 the next cursor is -2, and false ends the loop after this page.
    return ProductPageOutcome{3, false, after_id + 3, 3};
  };
  // Strict reading still allows a sign: a negative number is a valid cursor and is sent unchanged.
  set_meta("last_product_sync_id", "-5");
  const auto pulled = pull_run::pull_product_pages(database(), inputs(), false, steps);
  ASSERT_TRUE(pulled.ok()) << pulled.error().message;
  EXPECT_EQ(pulled.value().applied, 3);
  EXPECT_EQ(pulled.value().total, 3);
  EXPECT_EQ(pulled.value().pending, 0);
  EXPECT_EQ(sent_after_ids(), std::vector<std::string>{"-5"});
  ASSERT_EQ(pages.size(), 1u);
  // The step does not see the bare reply: the loop adds the 7 from read_stock_revision to the page
  // before handing it over.
  EXPECT_EQ(pages[0], (json::Json{{"p", 1}, {"_local_stock_revision", 7}}));
  const auto request = cloud.requests("GET", "/pull/products").at(0);
  EXPECT_EQ(request.param("schema_version"), "1");
  EXPECT_EQ(request.param("per_page"), "500");
  EXPECT_EQ(request.header("x-pricing-mode-contract"), "1");
  EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + kAccessToken);

  // In turn: digits followed by a letter, no text at all, a sign without digits, and a number
  // beyond the 64-bit range, whose maximum is about 9.2e18. None of them falls back to 0.
  for (const char* bad : {"12a", "", "+", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    set_meta("last_product_sync_id", bad);
    const auto refused = pull_run::pull_product_pages(database(), inputs(), false, steps);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "El cursor de productos guardado es inválido.");
  }
  // Still the one request from the valid cursor: a bad cursor is refused before anything is sent.
  EXPECT_EQ(sent_after_ids().size(), 1u);
}

TEST_F(PullPageLoopsTest, TwoHundredPagesEndTheLoopWithPendingProducts) {
  cloud.route("GET", "/pull/products", [](const RecordedRequest&) { return FakeReply::json(200, {{"p", 1}}); });
  struct Case {
    const char* what;
    std::optional<std::int64_t> total;
    std::int64_t pending;
  };
  // With an estimate, pending is what the limit left over: 250 - 200 = 50. Without one the amount
  // is unknown, and 1 still tells the caller that products remain.
  for (const Case& c : {Case{"no estimate", std::nullopt, 1}, Case{"an estimate beyond", 250, 50}}) {
    SCOPED_TRACE(c.what);
    set_meta("last_product_sync_id", "0");
    static std::optional<std::int64_t> total;
    total = c.total;
    steps.apply_product_page = [](db::Conn&, const json::Json&, std::int64_t, std::int64_t after_id,
                                  std::string_view, const pull_product_page::ProductPageContext&) -> Result<ProductPageOutcome> {
      // Says more every time and moves the cursor by one, so nothing but the page limit can end
      // the loop.
      return ProductPageOutcome{1, true, after_id + 1, total};
    };
    // The request log keeps growing over both cases, so each one counts only its own share.
    const auto before = cloud.requests("GET", "/pull/products").size();
    const auto pulled = pull_run::pull_product_pages(database(), inputs(), false, steps);
    ASSERT_TRUE(pulled.ok()) << pulled.error().message;
    EXPECT_EQ(pulled.value().applied, 200);
    EXPECT_EQ(pulled.value().pending, c.pending);
    EXPECT_EQ(cloud.requests("GET", "/pull/products").size() - before, 200u);
  }
}

TEST_F(PullPageLoopsTest, WithoutAWarehouseTheCatalogueIsLeftAlone) {
  steps.apply_product_page = [](db::Conn&, const json::Json&, std::int64_t, std::int64_t, std::string_view,
                                const pull_product_page::ProductPageContext&) -> Result<ProductPageOutcome> {
    ADD_FAILURE() << "no page expected";
    return ProductPageOutcome{};
  };
  // The true here stands for the missing warehouse. The result is a success with zero counts, not
  // an error, and neither the cloud nor the step is reached.
  const auto pulled = pull_run::pull_product_pages(database(), inputs(), true, steps);
  ASSERT_TRUE(pulled.ok());
  EXPECT_EQ(pulled.value().applied + pulled.value().total + pulled.value().pending, 0);
  EXPECT_TRUE(cloud.requests("GET", "/pull/products").empty());
}

TEST_F(PullPageLoopsTest, TheStoredSalesCursorChoosesItsQueryKey) {
  cloud.route("GET", "/pull/sales", [](const RecordedRequest&) { return FakeReply::json(200, {{"s", 1}}); });
  static std::vector<std::optional<std::string>> sent;
  sent.clear();
  steps.check_sales_page = [](db::Conn&, const json::Json&, const std::optional<std::string>& cursor,
                               std::string_view) -> Result<SalesPageOutcome> {
    sent.push_back(cursor);
    return SalesPageOutcome{2, false};
  };
  struct Case {
    const char* what;
    std::optional<std::string> v2, legacy;
    const char* key;
    std::optional<std::string> value;
  };
  // The text decides the query key, not the row it came from: a JSON object goes as "cursor", even
  // after leading blanks, which are sent along, and other text goes as "since". An empty text
  // counts as stored and sends an empty "since", while a missing row sends neither key.
  const Case cases[] = {
      {"a JSON cursor", "  {\"after\":5}", std::nullopt, "cursor", "  {\"after\":5}"},
      {"a date", std::nullopt, "2026-01-02T00:00:00+00:00", "since", "2026-01-02T00:00:00+00:00"},
      {"an empty text", std::nullopt, "", "since", ""},
      {"both keys: the v2 one", "{\"v\":2}", "2020-01-01", "cursor", "{\"v\":2}"},
      {"none", std::nullopt, std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rows go first, or a v2 cursor from an earlier case would win over the legacy one under
    // test.
    sql("DELETE FROM app_meta WHERE key IN ('last_sales_pull_cursor_v2', 'last_sales_pull_cursor')");
    if (c.v2) set_meta("last_sales_pull_cursor_v2", *c.v2);
    if (c.legacy) set_meta("last_sales_pull_cursor", *c.legacy);
    const auto pulled = pull_run::pull_sales_pages(database(), inputs(), steps);
    ASSERT_TRUE(pulled.ok()) << pulled.error().message;
    EXPECT_EQ(pulled.value(), 2);
    const auto request = cloud.requests("GET", "/pull/sales").back();
    std::vector<std::string> keys;
    for (const auto& [k, v] : request.query) keys.push_back(k);
    // Comparing whole lists also checks the order of the parameters and that no second cursor key
    // slips in.
    std::vector<std::string> expected{"schema_version", "per_page", "cursor_version"};
    if (*c.key) expected.emplace_back(c.key);
    EXPECT_EQ(keys, expected);
    if (*c.key) EXPECT_EQ(request.param(c.key), c.value);
    // The step gets the same text as the query, or nullopt when no cursor was stored.
    EXPECT_EQ(sent.back(), c.v2 ? c.v2 : c.legacy);
  }
}

TEST_F(PullPageLoopsTest, FailedPagesQuoteTheirDetail) {
  // Words, so the masking of secret-looking runs leaves them alone.
  std::string body200;
  while (body200.size() < 200) body200 += "servicio en pausa ";
  // The loop adds 18 bytes at a time and stops at 216, so the text is cut to sit exactly on the
  // limit.
  body200.resize(200);
  const std::string body201 = body200 + "!";
  struct Case {
    const char* what;
    FakeReply reply;
    std::string products_error;
    std::string sales_detail;
  };
  // A text "message" wins over "error", and one that is not text, such as 3, is passed over. JSON
  // with neither adds no detail. Plain text is quoted in brackets up to 200 bytes; one byte more
  // and it is left out whole, not shortened.
  const Case cases[] = {
      {"JSON message", FakeReply::json(404, {{"message", "x"}, {"error", "y"}}),
       "Error HTTP 404, no encontrado al bajar productos (after_id=0) Detalle: x", " Detalle: x"},
      {"JSON error only", FakeReply::json(500, {{"message", 3}, {"error", "y"}}),
       "Error HTTP 500, error interno del servidor al bajar productos (after_id=0) Detalle: y", " Detalle: y"},
      {"JSON without either", FakeReply::json(502, {{"code", 1}}),
       "Error HTTP 502, pasarela inválida al bajar productos (after_id=0)", ""},
      {"200 bytes of text", FakeReply::text(503, body200),
       "Error HTTP 503, servicio no disponible al bajar productos (after_id=0) (" + body200 + ")", " (" + body200 + ")"},
      {"201 bytes of text", FakeReply::text(503, body201),
       "Error HTTP 503, servicio no disponible al bajar productos (after_id=0)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A separate server for each case, so a reply scripted for one case cannot answer another.
    FakeCloud failing;
    failing.script("GET", "/pull/products", c.reply);
    failing.script("GET", "/pull/sales", c.reply);
    auto in = inputs();
    in.base_url = failing.base_url();
    const auto products = pull_run::pull_product_pages(database(), in, false, steps);
    ASSERT_FALSE(products.ok());
    EXPECT_EQ(products.error().message, c.products_error);
    const auto sales = pull_run::pull_sales_pages(database(), in, steps);
    ASSERT_FALSE(sales.ok());
    // "Error HTTP " is 11 characters long, so this takes the part both messages share, for
    // instance "404, no encontrado".
    const std::string status = c.products_error.substr(11, c.products_error.find(" al bajar") - 11);
    EXPECT_EQ(sales.error().message, "Error HTTP " + status + " al bajar ventas de " + in.base_url + c.sales_detail);
  }
}

TEST_F(PullPageLoopsTest, ASalesPageThatSaysMoreMustMoveTheCursor) {
  cloud.route("GET", "/pull/sales", [](const RecordedRequest&) { return FakeReply::json(200, {{"s", 1}}); });
  set_meta("last_sales_pull_cursor_v2", "c1");
  static int pages;
  pages = 0;
  // The loop compares the stored cursor around each page. Page one turns c1 into c2 and the loop
  // goes on; page two says more while c2 stays, which would fetch the same page forever, so the
  // pull fails although both pages passed the check.
  steps.check_sales_page = [](db::Conn& c, const json::Json&, const std::optional<std::string>&,
                               std::string_view) -> Result<SalesPageOutcome> {
    ++pages;
    // The first page moves the cursor, the second says more but leaves it.
    if (pages == 1) exec(c, "UPDATE app_meta SET value = 'c2' WHERE key = 'last_sales_pull_cursor_v2'");
    return SalesPageOutcome{5, true};
  };
  const auto pulled = pull_run::pull_sales_pages(database(), inputs(), steps);
  ASSERT_FALSE(pulled.ok());
  EXPECT_EQ(pulled.error().message, "El cursor de ventas no avanza.");
  EXPECT_EQ(pages, 2);
  const auto requests = cloud.requests("GET", "/pull/sales");
  ASSERT_EQ(requests.size(), 2u);
  // The v2 row holds plain text here, so it is sent as "since".
  EXPECT_EQ(requests[0].param("since"), "c1");
  EXPECT_EQ(requests[1].param("since"), "c2");
}

TEST_F(PullPageLoopsTest, PagesWithMoreArePausedForTheirSetting) {
  cloud.route("GET", "/pull/products", [](const RecordedRequest&) { return FakeReply::json(200, {{"p", 1}}); });
  cloud.route("GET", "/pull/sales", [](const RecordedRequest&) { return FakeReply::json(200, {{"s", 1}}); });
  static int product_pages;
  product_pages = 0;
  steps.apply_product_page = [](db::Conn&, const json::Json&, std::int64_t, std::int64_t after_id,
                                 std::string_view, const pull_product_page::ProductPageContext&) -> Result<ProductPageOutcome> {
    // True for the first two pages and false for the third.
    return ProductPageOutcome{1, ++product_pages < 3, after_id + 1, std::nullopt};
  };
  static int sales_pages;
  sales_pages = 0;
  steps.check_sales_page = [](db::Conn& c, const json::Json&, const std::optional<std::string>&,
                               std::string_view) -> Result<SalesPageOutcome> {
    // Writes c0 and then c1, so the cursor moves on each page and the check for a stuck cursor
    // does not end the pull.
    exec(c, "INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('last_sales_pull_cursor_v2', 'c" +
                std::to_string(sales_pages) + "', 'x')");
    return SalesPageOutcome{1, ++sales_pages < 2};
  };
  pull_run::set_pull_page_pauses({});  // the built-in 150 ms and 250 ms
  const auto start = *time::parse_rfc3339("2026-06-01T10:00:00+00:00");
  // With the clock set by hand, the pauses can be read from time::now() as exact differences.
  time::for_test_set_now(start);
  const auto products = pull_run::pull_product_pages(database(), inputs(), false, steps);
  const auto after_products = time::now();
  const auto sales = pull_run::pull_sales_pages(database(), inputs(), steps);
  const auto after_sales = time::now();
  // The real clock comes back before the assertions, because a failed ASSERT leaves the test at
  // once and would hand the set time to later tests.
  time::for_test_set_now(std::nullopt);
  ASSERT_TRUE(products.ok()) << products.error().message;
  ASSERT_TRUE(sales.ok()) << sales.error().message;
  // Two pauses after the three product pages, one after the two sales pages:
  // none after a last page.
  EXPECT_EQ(after_products - start, std::chrono::milliseconds(300));
  EXPECT_EQ(after_sales - after_products, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace mq::testing
