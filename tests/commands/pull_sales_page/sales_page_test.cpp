// A page of pulled sales lands whole with its cursor, or not at all; the
// sales held back by earlier pages are retried first, oldest check first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/pull_sales_page/pull_sales_page.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"

namespace mq::testing {
namespace {

using pull_sales_page::SalesPageOutcome;
using pull_sales_page::SingleSaleOutcome;

// The time handed to the page check as now. It is later than every held sale's check time and
// differs from the page's server time, so a stored value shows where it came from.
constexpr const char* kSalesPageNow = "2026-06-01T10:00:00Z";

// Both lists may be empty but must be there: a sale without payments is refused below.
json::Json pulled_sale(std::int64_t id) {
  return {{"remote_id", id}, {"details", json::Json::array()}, {"payments", json::Json::array()}};
}

// A legacy page: its cursor is the server time once no page follows.
json::Json legacy_page(const std::vector<json::Json>& sales, bool has_more = false) {
  // Starts as an array so that a page without sales carries [] and not null.
  json::Json list = json::Json::array();
  for (const auto& s : sales) list.push_back(s);
  json::Json page{{"sales", list}, {"has_more", has_more}, {"server_time", "2026-06-01T09:59:00Z"}};
  if (has_more) page["next_cursor"] = "2026-06-01T09:58:00Z";
  return page;
}

// The signed-in company is 9. Held rows are written under that number, and a sale that names
// company 10 is refused.
class SalesPageTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
  }
  // The text goes between single quotes as it is, so it must not contain one. It need not be a
  // valid sale, which the unreadable cases rely on.
  void hold_back(std::int64_t id, const std::string& checked_at, const std::string& text) {
    exec(database(), "INSERT INTO sales_pull_deferred (empresa_id, remote_id, sale_json, checked_at) VALUES (9, " +
        std::to_string(id) + ", '" + text + "', '" + checked_at + "')");
  }
  // Each applied sale leaves a mark in app_meta, so a rollback shows; the
  // sale with failing_id fails.
  Result<SalesPageOutcome> apply(const json::Json& page, std::int64_t failing_id = -1) {
    // The guard is held for the whole page, and the callback writes through the connection it is
    // given, so its marks belong to the page's transaction.
    auto guard = database().lock();
    return pull_sales_page::check_sales_page_with(
        guard.conn(), page, std::nullopt, kSalesPageNow,
        [&](db::Conn& c, const json::Json& sale, std::int64_t, std::string_view) -> SingleSaleOutcome {
          const auto id = sale.at("remote_id").get<std::int64_t>();
          // Leaves before the id is recorded, so a failing sale does not appear in applied_order.
          // The default of -1 matches none of the sales used here.
          if (id == failing_id) return {pull_sync::PulledSaleKind::Failed, "Venta rota.", {}};
          applied_order.push_back(id);
          const auto mark = c.exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('applied:" +
                                   std::to_string(id) + "', '1', 'x')");
          if (!mark.ok()) return {pull_sync::PulledSaleKind::Failed, mark.error().message, {}};
          return {};
        });
  }
  std::vector<std::string> stored() {
    return rows(database(), 
        "SELECT key || '=' || COALESCE(value, 'NULL') FROM app_meta WHERE key LIKE 'applied:%' OR key LIKE "
        "'last_sales_pull_cursor%' ORDER BY key");
  }
  std::vector<std::string> held() {
    return rows(database(), "SELECT remote_id || '@' || checked_at FROM sales_pull_deferred ORDER BY remote_id");
  }
  // Kept in memory, so it still lists the sales that were tried after the database has rolled
  // back.
  std::vector<std::int64_t> applied_order;
};

TEST_F(SalesPageTest, RefusedPagesStoreNothing) {
  hold_back(40, "2026-05-01T00:00:00Z", pulled_sale(40).dump());
  // A success field, when present, must be the boolean true; the text "true" is not enough, though
  // a page without the field is accepted. Repeated ids are refused among sales and within one
  // sale's details. An empty page that announces more is refused too, as it gives nothing to move
  // the cursor past.
  const std::vector<std::pair<json::Json, const char*>> cases = {
      {[] { auto p = legacy_page({pulled_sale(1)}); p["success"] = "true"; return p; }(),
       "La nube no confirmó la página de ventas."},
      {[] { auto p = legacy_page({pulled_sale(1)}); p["success"] = false; return p; }(),
       "La nube no confirmó la página de ventas."},
      {legacy_page({pulled_sale(1), pulled_sale(2), pulled_sale(1)}), "Venta duplicada en la página."},
      {legacy_page({}, true), "Página vacía de ventas con más datos; se conserva el cursor."},
      {json::Json::object({{"sales", json::Json::array()}}), "Página sin has_more válido."},
      {legacy_page({json::Json{{"remote_id", 5},
                               {"details", json::Json::array({json::Json::object({{"remote_id", 1}}),
                                                              json::Json::object({{"remote_id", 1}})})},
                               {"payments", json::Json::array()}}}),
       "ID duplicado en details."},
      {legacy_page({json::Json{{"remote_id", 5}, {"empresa_id", 10}, {"details", json::Json::array()},
                               {"payments", json::Json::array()}}}),
       "Venta de una empresa distinta."},
      {legacy_page({json::Json{{"remote_id", 5}, {"details", json::Json::array()}}}), "Venta sin payments válidos."},
  };
  for (const auto& [page, error] : cases) {
    const auto got = apply(page);
    ASSERT_FALSE(got.ok()) << error;
    EXPECT_EQ(got.error().message, error);
    EXPECT_TRUE(stored().empty()) << error;
    // The held sale keeps its old check time, so a refused page does not count as a retry of it.
    EXPECT_EQ(held(), std::vector<std::string>{"40@2026-05-01T00:00:00Z"}) << error;
  }
}

TEST_F(SalesPageTest, AFailingSaleRollsBackThePageAndTheRecoveredSales) {
  hold_back(40, "2026-05-01T00:00:00Z", pulled_sale(40).dump());
  const auto got = apply(legacy_page({pulled_sale(1), pulled_sale(2), pulled_sale(3)}), 3);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Venta rota.");
  // The held sale 40 goes first, then the page in its order until 3 fails. All three had been
  // applied, and all three marks must be gone.
  EXPECT_EQ(applied_order, (std::vector<std::int64_t>{40, 1, 2}));
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(held(), std::vector<std::string>{"40@2026-05-01T00:00:00Z"});

  // The rollback does not reach this vector, so it is emptied before the second try.
  applied_order.clear();
  const auto again = apply(legacy_page({pulled_sale(1), pulled_sale(2), pulled_sale(3)}));
  ASSERT_TRUE(again.ok()) << again.error().message;
  // Three sales from the page and the recovered 40, which also leaves the held table.
  EXPECT_EQ(again.value().applied, 4);
  EXPECT_FALSE(again.value().has_more);
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:1=1", "applied:2=1", "applied:3=1", "applied:40=1",
                                                "last_sales_pull_cursor=2026-06-01T09:59:00Z"}));
  EXPECT_TRUE(held().empty());
}

TEST_F(SalesPageTest, RecoveryTakesFiftyOldestFirst) {
  // Sixty held sales whose check times run against their ids, with one tie.
  for (std::int64_t id = 1; id <= 60; ++id) {
    char at[32];
    // Sale 1 is checked at :59 and sale 59 at :01; sale 60 is set to :01 as well to make the tie.
    std::snprintf(at, sizeof at, "2026-05-01T00:%02d:00Z", static_cast<int>(id == 60 ? 1 : 60 - id));
    hold_back(id, at, pulled_sale(id).dump());
  }
  // An empty page is valid when no more follow, so only recovery has work here.
  const auto got = apply(legacy_page({}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value().applied, 50);
  std::vector<std::int64_t> expected = {59, 60};  // both at :01, by remote id
  // After 59 and 60 come 58 down to 11, which makes 50. Sales 1 to 10, the most recently checked,
  // stay held.
  for (std::int64_t id = 58; expected.size() < 50; --id) expected.push_back(id);
  EXPECT_EQ(applied_order, expected);
  EXPECT_EQ(rows(database(), "SELECT count(*) FROM sales_pull_deferred"), std::vector<std::string>{"10"});
}

// A held text that cannot be used must not block the page. Its row stays, with the check time
// moved to now, which sends it behind the older ones at the next recovery.
TEST_F(SalesPageTest, AnUnreadableHeldSaleIsPostponedAndThePageCommits) {
  hold_back(7, "2026-05-01T00:00:00Z", "{no es json");
  hold_back(8, "2026-05-01T00:00:01Z", pulled_sale(9).dump());  // another sale's text
  const auto got = apply(legacy_page({pulled_sale(1)}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  // Postponed sales are not counted, only the one from the page.
  EXPECT_EQ(got.value().applied, 1);
  EXPECT_EQ(held(), (std::vector<std::string>{std::string("7@") + kSalesPageNow, std::string("8@") + kSalesPageNow}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:1=1", "last_sales_pull_cursor=2026-06-01T09:59:00Z"}));
}

TEST_F(SalesPageTest, APostponeThatFindsNoRowFailsThePage) {
  hold_back(7, "2026-05-01T00:00:00Z", "{no es json");
  // RAISE(IGNORE) skips the row without an error, so the update succeeds but changes no row. The
  // page must notice this from the count of changed rows.
  exec(database(), "CREATE TRIGGER lose_postpone BEFORE UPDATE ON sales_pull_deferred BEGIN SELECT RAISE(IGNORE); END");
  const auto got = apply(legacy_page({pulled_sale(1)}));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message,
            "No se encontró una única entidad local para confirmar el evento; se conserva pendiente.");
  EXPECT_TRUE(stored().empty());
  exec(database(), "DROP TRIGGER lose_postpone");
}

// Only the fully paid sale is passed over; the partly paid one is applied. The cursor still moves
// past both.
TEST_F(SalesPageTest, APaidSaleWithoutLocalCopyIsPassedOverYetTheCursorMoves) {
  auto paid = pulled_sale(5);
  paid["payment_statut"] = "paid";
  auto partial = pulled_sale(6);
  partial["payment_statut"] = "partial";
  const auto got = apply(legacy_page({paid, partial}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value().applied, 1);
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:6=1", "last_sales_pull_cursor=2026-06-01T09:59:00Z"}));
}

TEST_F(SalesPageTest, TheBuiltPageWritesItsSalesWithTheCursor) {
  // Runs the built-in way of applying a sale in place of the test's callback. The guard stays held
  // to the end, so the checks below read through its connection.
  auto guard = database().lock();
  const auto got = pull_sales_page::check_sales_page(guard.conn(), legacy_page({pulled_sale(1)}), std::nullopt,
                                                     kSalesPageNow);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value().applied, 1);
  // The local id is made from the remote one, and the sale is stored as already synced, even with
  // no details or payments.
  EXPECT_EQ(value(guard.conn(), "SELECT local_id || '|' || sync_status FROM sales WHERE remote_id = 1 AND "
                                "empresa_id = 9"),
            "remote-sale-1|synced");
  EXPECT_EQ(value(guard.conn(), "SELECT value FROM app_meta WHERE key = 'last_sales_pull_cursor'"),
            "2026-06-01T09:59:00Z");
}

}  // namespace
}  // namespace mq::testing
