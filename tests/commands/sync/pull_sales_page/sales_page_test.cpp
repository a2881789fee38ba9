// A page of pulled sales lands whole with its cursor, or not at all; the
// sales held back by earlier pages are retried first, oldest check first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/sync/pull_sales_page/operations.hpp"
#include "commands/sync/pull_sales_page/sales_cursor_texts.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

using pull_sales_page::SalesPageOutcome;
using pull_sales_page::SingleSaleOutcome;

// The time given to every page as "now". It is later than all the check times the tests store, so
// a held row that was touched shows this value.
constexpr const char* kSalesPageNow = "2026-06-01T10:00:00Z";

// The smallest sale that passes validation: both lists have to be present, though they may be
// empty.
json::Json pulled_sale(std::int64_t id) {
  return {{"remote_id", id}, {"details", json::Json::array()}, {"payments", json::Json::array()}};
}

// A legacy page: its cursor is the server time once no page follows.
json::Json legacy_page(const std::vector<json::Json>& sales, bool has_more = false) {
  // Starts as an explicit array, so a page without sales carries [] and not null.
  json::Json list = json::Json::array();
  for (const auto& s : sales) list.push_back(s);
  // The two times differ by a minute, so a test can see whether the cursor came from server_time
  // (09:59) or from next_cursor (09:58).
  json::Json page{{"sales", list}, {"has_more", has_more}, {"server_time", "2026-06-01T09:59:00Z"}};
  if (has_more) page["next_cursor"] = "2026-06-01T09:58:00Z";
  return page;
}

class SalesPageTest : public CloudCompanyFixture {
 protected:
  void SetUp() override {
    CloudCompanyFixture::SetUp();
    ASSERT_TRUE(sign_in().ok);
  }
  // The text is stored as given and need not be valid JSON or match the id, which the tests of
  // unreadable rows use. It goes straight into the SQL, so it must not contain a single quote.
  void hold_back(std::int64_t id, const std::string& checked_at, const std::string& text) {
    exec(database(), "INSERT INTO sales_pull_deferred (empresa_id, remote_id, sale_json, checked_at) VALUES (9, " +
        std::to_string(id) + ", '" + text + "', '" + checked_at + "')");
  }
  // Each applied sale leaves a mark in app_meta, so a rollback shows; the
  // sale with failing_id fails, the one with held_id is refused.
  Result<SalesPageOutcome> apply(const json::Json& page, std::int64_t failing_id = -1,
                                 const std::optional<std::string>& sent = std::nullopt) {
    // The lock is held for the whole page, and the writer below works on the connection the page
    // hands it, inside the same transaction.
    auto guard = database().lock();
    return pull_sales_page::check_sales_page_with(
        guard.conn(), page, sent, kSalesPageNow,
        [&](db::Conn& c, const json::Json& sale, std::int64_t, std::string_view) -> SingleSaleOutcome {
          const auto id = sale.at("remote_id").get<std::int64_t>();
          // A failure returns before the mark is written; unlike a refusal, it is meant to end the
          // whole page.
          if (id == failing_id) return {pull_sync::PulledSaleKind::Failed, "Venta rota.", {}};
          // A refused sale has written its mark already: its savepoint must
          // take it back. A sale applied again keeps its one mark.
          const auto mark = c.exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('applied:" +
                                   std::to_string(id) + "', '1', 'x')");
          if (!mark.ok()) return {pull_sync::PulledSaleKind::Failed, mark.error().message, {}};
          if (id == held_id) return {pull_sync::PulledSaleKind::Held, "Venta en espera.", {}};
          // Only sales that were accepted are noted, in the order they came. The lists live in
          // memory, so they also show sales whose page was rolled back afterwards, and they grow
          // over several calls.
          applied_order.push_back(id);
          applied_sales.push_back(sale);
          return {};
        });
  }
  // The prefix matches both cursor keys, the legacy one and v2. The order is that of text:
  // "applied:" comes before "last_", and "applied:4" would follow "applied:35".
  std::vector<std::string> stored() {
    return rows(database(), 
        "SELECT key || '=' || COALESCE(value, 'NULL') FROM app_meta WHERE key LIKE 'applied:%' OR key LIKE "
        "'last_sales_pull_cursor%' ORDER BY key");
  }
  // A local sale that carries the cloud id; deleted when deleted_at is set.
  void local_sale(const std::string& local_id, std::int64_t remote_id, const char* deleted_at = nullptr) {
    // Without a deletion time the column gets a real NULL, not an empty text, so the sale counts
    // as present.
    exec(database(),
         "INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
         "updated_at, deleted_at) VALUES ('" + local_id + "', " + std::to_string(remote_id) +
             ", 9, 41, 1, 1, '2026-05-01', 'x', 'x', " +
             (deleted_at ? "'" + std::string(deleted_at) + "'" : std::string("NULL")) + ")");
  }
  void outbox_event(const std::string& event_id, const std::string& local_id, const std::string& type,
                    const std::string& status) {
    // The event is tied to the sale by its local id, so it affects a pulled sale only through the
    // local copy that carries the cloud id.
    exec(database(),
         "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, created_at, updated_at) VALUES ('" + event_id + "', 9, 'dev', '" + local_id + "', '" +
             type + "', 'x', 'h', '{}', '" + status + "', 'x', 'x')");
  }
  std::string held_text(std::int64_t id) {
    const auto found = rows(database(), "SELECT sale_json FROM sales_pull_deferred WHERE remote_id = " +
                                            std::to_string(id));
    return found.empty() ? "<none>" : found.front();
  }
  std::vector<std::string> held() {
    return rows(database(), "SELECT remote_id || '@' || checked_at FROM sales_pull_deferred ORDER BY remote_id");
  }
  // These lists survive rollbacks and later calls; a test that runs several pages has to clear
  // them or expect the sum.
  std::vector<std::int64_t> applied_order;
  std::vector<json::Json> applied_sales;
  // No test sale has the id -1, so by default the writer refuses none.
  std::int64_t held_id = -1;
};

TEST_F(SalesPageTest, RefusedPagesStoreNothing) {
  // One sale waits in the queue, so each case also proves that a refused page leaves the recovery
  // without effect.
  hold_back(40, "2026-05-01T00:00:00Z", pulled_sale(40).dump());
  // The pages differ from a valid one in one point each. A success field may be absent, as in
  // legacy_page, but when present it must be the boolean true: the text "true" is refused like
  // false. The duplicate sale is found even with another sale between its two copies.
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
    // Neither a mark nor a cursor: the valid sales standing next to a bad one are not stored
    // either.
    EXPECT_TRUE(stored().empty()) << error;
    EXPECT_EQ(held(), std::vector<std::string>{"40@2026-05-01T00:00:00Z"}) << error;
  }
}

TEST_F(SalesPageTest, AFailingSaleRollsBackThePageAndTheRecoveredSales) {
  hold_back(40, "2026-05-01T00:00:00Z", pulled_sale(40).dump());
  // Sale 40 is recovered first, then 1 and 2 are written, and 3 fails with all of that already
  // done in the transaction.
  const auto got = apply(legacy_page({pulled_sale(1), pulled_sale(2), pulled_sale(3)}), 3);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Venta rota.");
  // Proves that the three sales really were written before the failure, so the empty table below
  // is the work of the rollback.
  EXPECT_EQ(applied_order, (std::vector<std::int64_t>{40, 1, 2}));
  EXPECT_TRUE(stored().empty());
  // Sale 40 is back in the queue with its old check time, so it keeps its place for the next page.
  EXPECT_EQ(held(), std::vector<std::string>{"40@2026-05-01T00:00:00Z"});

  applied_order.clear();
  const auto again = apply(legacy_page({pulled_sale(1), pulled_sale(2), pulled_sale(3)}));
  ASSERT_TRUE(again.ok()) << again.error().message;
  // The recovered sale counts with the page's own: 1 + 3 = 4.
  EXPECT_EQ(again.value().applied, 4);
  EXPECT_FALSE(again.value().has_more);
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:1=1", "applied:2=1", "applied:3=1", "applied:40=1",
                                                "last_sales_pull_cursor=2026-06-01T09:59:00Z"}));
  // A held sale leaves the queue in the same transaction that applies it.
  EXPECT_TRUE(held().empty());
}

TEST_F(SalesPageTest, RecoveryTakesFiftyOldestFirst) {
  // Sixty held sales whose check times run against their ids, with one tie.
  for (std::int64_t id = 1; id <= 60; ++id) {
    char at[32];
    // Minute 60 - id: sale 1 gets :59, sale 58 gets :02 and sale 59 gets :01. Sale 60 would get
    // :00 and is set to :01 as well, which makes the tie.
    std::snprintf(at, sizeof at, "2026-05-01T00:%02d:00Z", static_cast<int>(id == 60 ? 1 : 60 - id));
    hold_back(id, at, pulled_sale(id).dump());
  }
  // An empty page is valid when no more follows, and it still runs the recovery.
  const auto got = apply(legacy_page({}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value().applied, 50);
  std::vector<std::int64_t> expected = {59, 60};  // both at :01, by remote id
  // After 59 and 60 come 48 more, from 58 down to 11. Sales 1 to 10 have the latest check times
  // and stay behind, hence the 10 rows below.
  for (std::int64_t id = 58; expected.size() < 50; --id) expected.push_back(id);
  EXPECT_EQ(applied_order, expected);
  EXPECT_EQ(rows(database(), "SELECT count(*) FROM sales_pull_deferred"), std::vector<std::string>{"10"});
}

TEST_F(SalesPageTest, AnUnreadableHeldSaleIsPostponedAndThePageCommits) {
  hold_back(7, "2026-05-01T00:00:00Z", "{no es json");
  // Valid JSON, but its remote_id is 9 in the row of sale 8; applying it would write one sale
  // under the other's place in the queue.
  hold_back(8, "2026-05-01T00:00:01Z", pulled_sale(9).dump());  // another sale's text
  const auto got = apply(legacy_page({pulled_sale(1)}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value().applied, 1);
  // Both rows stay with their check time moved to now. As the recovery takes the oldest first and
  // at most fifty, rows that cannot be read go to the back and do not block the others.
  EXPECT_EQ(held(), (std::vector<std::string>{std::string("7@") + kSalesPageNow, std::string("8@") + kSalesPageNow}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:1=1", "last_sales_pull_cursor=2026-06-01T09:59:00Z"}));
}

TEST_F(SalesPageTest, APostponeThatFindsNoRowFailsThePage) {
  hold_back(7, "2026-05-01T00:00:00Z", "{no es json");
  // RAISE(IGNORE) skips the row without any error, so the UPDATE succeeds with zero changed rows;
  // only a check of that number can notice it.
  exec(database(), "CREATE TRIGGER lose_postpone BEFORE UPDATE ON sales_pull_deferred BEGIN SELECT RAISE(IGNORE); END");
  const auto got = apply(legacy_page({pulled_sale(1)}));
  ASSERT_FALSE(got.ok());
  // A postponement that changes no row is an error and not a silent success, because the row would
  // keep its place at the head of the queue.
  EXPECT_EQ(got.error().message,
            "No se encontró una única entidad local para confirmar el evento; se conserva pendiente.");
  EXPECT_TRUE(stored().empty());
  exec(database(), "DROP TRIGGER lose_postpone");
}

TEST_F(SalesPageTest, APaidSaleWithoutLocalCopyIsPassedOverYetTheCursorMoves) {
  auto paid = pulled_sale(5);
  paid["payment_statut"] = "paid";
  auto partial = pulled_sale(6);
  partial["payment_statut"] = "partial";
  const auto got = apply(legacy_page({paid, partial}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  // Only the partial sale counts; the paid one is neither applied nor an error.
  EXPECT_EQ(got.value().applied, 1);
  // The cursor still takes the page's server time, so a sale passed over does not hold back the
  // download.
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:6=1", "last_sales_pull_cursor=2026-06-01T09:59:00Z"}));
}

TEST_F(SalesPageTest, TheBuiltPageWritesItsSalesWithTheCursor) {
  auto guard = database().lock();
  const auto got = pull_sales_page::check_sales_page(guard.conn(), legacy_page({pulled_sale(1)}), std::nullopt,
                                                     kSalesPageNow);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value().applied, 1);
  // The writer builds the local id from the cloud id and stores the sale as already synced.
  EXPECT_EQ(value(guard.conn(), "SELECT local_id || '|' || sync_status FROM sales WHERE remote_id = 1 AND "
                                "empresa_id = 9"),
            "remote-sale-1|synced");
  EXPECT_EQ(value(guard.conn(), "SELECT value FROM app_meta WHERE key = 'last_sales_pull_cursor'"),
            "2026-06-01T09:59:00Z");
}

// Each row gives one pulled sale a different local history, and all of them travel in one page, so
// a held sale must not disturb its neighbours.
TEST_F(SalesPageTest, TheLocalCopyDecidesWhetherAPageSaleIsTakenHeldOrLeft) {
  struct Case {
    const char* name;
    std::int64_t id;
    const char* event_type;  // null: a local copy without events; "" : no local copy
    const char* status;
    const char* deleted_at;
    bool taken;
    bool held;
  };
  // A creation or cancellation that is pending, failed or dismissed holds the pulled sale back,
  // since it would overwrite local work the cloud has not applied. An applied creation or a
  // pending payment does not. A local deletion comes before all this: the sale is neither applied
  // nor queued.
  const Case cases[] = {
      {"no local copy", 21, "", "", nullptr, true, false},
      {"a copy without events", 22, nullptr, "", nullptr, true, false},
      {"its creation applied by the cloud", 23, "sale.created", "applied", nullptr, true, false},
      {"its creation still pending", 24, "sale.created", "pending", nullptr, false, true},
      {"its cancellation failed", 25, "sale.cancelled", "failed", nullptr, false, true},
      {"its creation dismissed", 26, "sale.created", "dismissed", nullptr, false, true},
      {"only a payment pending", 27, "payment.created", "pending", nullptr, true, false},
      {"deleted here, with its creation pending", 28, "sale.created", "pending", "2026-05-20T00:00:00Z", false,
       false},
  };
  std::vector<json::Json> sales;
  std::vector<std::int64_t> taken;
  std::vector<std::string> held_rows;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string local_id = "loc-" + std::to_string(c.id);
    // The event type has three meanings: null creates the local copy alone, an empty text creates
    // nothing, and a name creates the copy and its event.
    if (c.event_type == nullptr || *c.event_type != '\0') local_sale(local_id, c.id, c.deleted_at);
    if (c.event_type != nullptr && *c.event_type != '\0') {
      outbox_event("ev-" + std::to_string(c.id), local_id, c.event_type, c.status);
    }
    auto sale = pulled_sale(c.id);
    // A text of its own in each sale lets the check on the held JSON tell which one was stored.
    sale["notes"] = c.name;
    sales.push_back(sale);
    if (c.taken) taken.push_back(c.id);
    // Held rows carry the time of this page as their check time.
    if (c.held) held_rows.push_back(std::to_string(c.id) + "@" + kSalesPageNow);
  }
  const auto got = apply(legacy_page(sales));
  ASSERT_TRUE(got.ok()) << got.error().message;
  // Four of the eight are applied (21, 22, 23 and 27), three are held, and the one deleted here
  // counts nowhere.
  EXPECT_EQ(got.value().applied, static_cast<std::int64_t>(taken.size()));
  EXPECT_EQ(applied_order, taken);
  EXPECT_EQ(held(), held_rows);
  // Held as pulled, compact.
  EXPECT_EQ(held_text(24), R"({"remote_id":24,"details":[],"payments":[],"notes":"its creation still pending"})");
}

// Two pages with a change of the event between them: first the sale has to wait, then the same
// queue entry is applied.
TEST_F(SalesPageTest, AHeldSaleWaitsInTheQueueUntilItsLocalEventsAreApplied) {
  local_sale("loc-7", 7);
  outbox_event("ev-7", "loc-7", "sale.created", "pending");
  // The two versions of sale 7 differ only in their notes, which shows later which copy the queue
  // kept.
  auto older = pulled_sale(7);
  older["notes"] = "antes";
  hold_back(7, "2026-05-01T00:00:00Z", older.dump());
  // Deleted here since they were held: both copies go, none is applied.
  local_sale("loc-5", 5, "2026-05-20T00:00:00Z");
  // Sale 5 is both in the queue and in the page, sale 6 only in the queue, so the deletion is
  // checked on both roads.
  hold_back(5, "2026-05-01T00:00:01Z", pulled_sale(5).dump());
  local_sale("loc-6", 6, "2026-05-20T00:00:00Z");
  hold_back(6, "2026-05-01T00:00:02Z", pulled_sale(6).dump());

  auto newer = pulled_sale(7);
  newer["notes"] = "después";
  const auto first = apply(legacy_page({newer, pulled_sale(5)}));
  ASSERT_TRUE(first.ok()) << first.error().message;
  // The page succeeds with zero sales applied: holding back and dropping are normal results, not
  // errors.
  EXPECT_EQ(first.value().applied, 0);
  EXPECT_TRUE(applied_order.empty());
  // Sales 5 and 6 have left the queue because their local copies are deleted; only 7 waits, with
  // the new check time.
  EXPECT_EQ(held(), std::vector<std::string>{std::string("7@") + kSalesPageNow});
  EXPECT_EQ(held_text(7), newer.dump()) << "deferred again: the page's copy replaces the held one";

  // The cloud applied the creation: the next page's recovery takes the held
  // copy, and the page carrying the sale again applies it once more.
  exec(database(), "UPDATE sync_events SET status = 'applied' WHERE event_id = 'ev-7'");
  const auto second = apply(legacy_page({pulled_sale(7)}));
  ASSERT_TRUE(second.ok()) << second.error().message;
  // The same sale counts twice, once from the recovery and once from the page.
  EXPECT_EQ(second.value().applied, 2);
  // The recovery runs before the page, so the page's copy is written last and wins.
  EXPECT_EQ(applied_order, (std::vector<std::int64_t>{7, 7}));
  ASSERT_EQ(applied_sales.size(), 2u);
  EXPECT_EQ(applied_sales[0], newer) << "the recovery applies the stored text";
  EXPECT_EQ(applied_sales[1], pulled_sale(7));
  EXPECT_TRUE(held().empty());
}

TEST_F(SalesPageTest, RefusalsInTheRecoveryArePostponedAndLoggedWhileFailuresStopThePage) {
  // Sale 11 fails validation before the writer sees it, while 12 is refused by the writer and 13
  // by the lookup of its local copy: three sources of the same postponement.
  auto no_payments = pulled_sale(11);
  no_payments.erase("payments");
  hold_back(11, "2026-05-01T00:00:00Z", no_payments.dump());
  hold_back(12, "2026-05-01T00:00:01Z", pulled_sale(12).dump());  // refused by the writer
  hold_back(13, "2026-05-01T00:00:02Z", pulled_sale(13).dump());  // two local copies
  // Two local sales with one cloud id leave no way to choose which of them to update.
  local_sale("loc-13a", 13);
  local_sale("loc-13b", 13);
  hold_back(14, "2026-05-01T00:00:03Z", pulled_sale(14).dump());
  held_id = 12;
  // The capture has to exist before the page runs in order to see its warnings.
  LogCapture log;
  const auto got = apply(legacy_page({pulled_sale(1)}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  // Sale 14, last in the queue, and the page's sale 1: the three refusals before them stopped
  // neither.
  EXPECT_EQ(got.value().applied, 2);
  EXPECT_EQ(applied_order, (std::vector<std::int64_t>{14, 1}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:1=1", "applied:14=1",
                                                "last_sales_pull_cursor=2026-06-01T09:59:00Z"}))
      << "the refused sale's own writes went with its savepoint";
  EXPECT_EQ(held(), (std::vector<std::string>{std::string("11@") + kSalesPageNow, std::string("12@") + kSalesPageNow,
                                              std::string("13@") + kSalesPageNow}));
  std::vector<std::string> warnings;
  for (const auto& line : log.lines()) {
    // Other parts may log during the page; only the lines of the sales page are compared.
    if (line.target != "app_lib::commands::pull_sync::sales_page") continue;
    EXPECT_EQ(line.level, log::Level::Warn);
    warnings.push_back(line.message);
  }
  // One warning for each refused sale, in the order of the queue, each with the reason of its own
  // refusal.
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "Proyección diferida de venta 11 retenida por validación: Venta sin payments válidos. Otras "
                "operaciones continúan.",
                "Proyección diferida de venta 12 retenida por validación: Venta en espera. Otras operaciones "
                "continúan.",
                "Proyección diferida de venta 13 retenida por validación: Hay más de una venta local para el mismo ID "
                "remoto. Otras operaciones continúan."}));

  // What stops a page: a failure in the recovery, and a refusal of one of
  // the page's own sales.
  hold_back(15, "2026-04-01T00:00:00Z", pulled_sale(15).dump());
  const std::vector<std::string> tables = {"app_meta", "sales_pull_deferred"};
  // Taken after sale 15 is queued and before either stop, so both failures are compared with the
  // same state, check times included.
  const auto before = table_dump(database(), tables);
  // The same two writer results weigh differently by origin: a failure stops the page even for a
  // held sale, while a refusal stops it only for one of the page's own sales. Sale 15 has the
  // oldest check time, so the recovery reaches it first.
  const struct {
    const char* name;
    json::Json page;
    std::int64_t failing;
    std::int64_t refused;
    const char* error;
  } stops[] = {
      {"a held sale whose writer fails", legacy_page({pulled_sale(2)}), 15, -1, "Venta rota."},
      {"a page sale the writer refuses", legacy_page({pulled_sale(2), pulled_sale(3)}), -1, 3, "Venta en espera."},
  };
  for (const auto& stop : stops) {
    held_id = stop.refused;
    const auto refused = apply(stop.page, stop.failing);
    ASSERT_FALSE(refused.ok()) << stop.name;
    EXPECT_EQ(refused.error().message, stop.error) << stop.name;
    // Whole tables are compared, so a postponement or a removal from the queue that survived the
    // rollback would show too.
    EXPECT_EQ(table_dump(database(), tables), before) << stop.name;
  }

  // Two local copies of one of the page's sales hold that sale back for a
  // person to reconcile; the page goes on and lands.
  held_id = -1;
  // A second capture, so the warnings of the earlier pages are not mixed in.
  LogCapture page_log;
  const auto past_pair = apply(legacy_page({pulled_sale(2), pulled_sale(13)}));
  ASSERT_TRUE(past_pair.ok()) << past_pair.error().message;
  EXPECT_NE(held_text(13), "<none>");
  EXPECT_NE(std::find(applied_order.begin(), applied_order.end(), 2), applied_order.end());
  std::vector<std::string> page_warnings;
  for (const auto& line : page_log.lines()) page_warnings.push_back(line.message);
  // The page's own wording, "Venta 13 retenida", differs from the recovery's "Proyección diferida
  // de venta 13", so this line proves that the copy in the page was held too and not only the
  // queued one.
  EXPECT_NE(std::find(page_warnings.begin(), page_warnings.end(),
                      "Venta 13 retenida: Hay más de una venta local para el mismo ID remoto. Otras operaciones "
                      "continúan."),
            page_warnings.end());
}

TEST_F(SalesPageTest, ALineContract2SaleConfirmsItsQueuedRepairOnlyWithItsLines) {
  for (const std::int64_t id : {31, 32, 33, 34}) local_sale("loc-" + std::to_string(id), id);
  outbox_event("ev-33", "loc-33", "sale.updated", "pending");  // its repair must wait
  // Five repairs are queued, but only 31 to 34 have a local sale.
  exec(database(), "INSERT INTO line_contract_repairs (empresa_id, remote_id) VALUES (9, 31), (9, 32), (9, 33), "
                   "(9, 34), (9, 35)");
  // The contract is passed as JSON so that a text, a decimal and an integer can be told apart. The
  // single line gets the id times ten, such as 310 for sale 31.
  const auto sale = [](std::int64_t id, const json::Json& contract, bool lines) {
    auto s = pulled_sale(id);
    s["line_contract"] = contract;
    if (lines) s["details"] = json::Json::array({json::Json::object({{"remote_id", id * 10}})});
    return s;
  };
  const auto repairs = [&] {
    return rows(database(), "SELECT remote_id || '|' || confirmed FROM line_contract_repairs ORDER BY remote_id");
  };
  // The mark is kept per company: the key ends in the company's id, 9.
  const auto seen = [&] {
    return rows(database(), "SELECT value FROM app_meta WHERE key = 'line_contract_2_seen:9'");
  };

  // Only the integer 2 speaks the contract.
  ASSERT_TRUE(apply(legacy_page({sale(31, "2", true), sale(32, 2.0, true)})).ok());
  // The text "2" and the decimal 2.0 leave both repairs untouched, although the sales themselves
  // are applied.
  EXPECT_EQ(repairs(), (std::vector<std::string>{"31|0", "32|0", "33|0", "34|0", "35|0"}));
  EXPECT_TRUE(seen().empty());

  // A failing page confirms nothing.
  const auto failed = apply(legacy_page({sale(31, 2, true), sale(36, 2, true)}), 36);
  ASSERT_FALSE(failed.ok());
  // Sale 31 met every condition, but sale 36 failed after it in the same page, so its confirmation
  // was rolled back as well.
  EXPECT_EQ(repairs(), (std::vector<std::string>{"31|0", "32|0", "33|0", "34|0", "35|0"}));
  EXPECT_TRUE(seen().empty());

  const auto got = apply(legacy_page({sale(31, 2, true), sale(32, 2, false), sale(33, 2, true), sale(35, 2, true)}));
  ASSERT_TRUE(got.ok()) << got.error().message;
  // All four are applied, including 32 and 33: confirming a repair is a separate decision that
  // never stops a sale.
  EXPECT_EQ(got.value().applied, 4);
  // 32 came without lines, 33 waits for its event, 34 was not pulled and 35
  // has no local sale to repair.
  EXPECT_EQ(repairs(), (std::vector<std::string>{"31|1", "32|0", "33|0", "34|0", "35|-1"}));
  EXPECT_EQ(seen(), std::vector<std::string>{"2"});
}

TEST_F(SalesPageTest, AV2PageStoresItsCursorTextUnderItsOwnKey) {
  // The end of the first window; the closing checkpoint must carry it as its after_time.
  constexpr const char* kUntil = "2026-06-01T12:00:00Z";
  const auto sale_at = [](const char* at, std::int64_t id) {
    auto s = pulled_sale(id);
    s["updated_at"] = at;
    return s;
  };
  // Turns a legacy page into a v2 one. The server time of 19:00 matches none of the cursors, so a
  // page that stored it by mistake would be noticed.
  const auto page = [](std::vector<json::Json> sales, const std::string& next, bool has_more) {
    auto p = legacy_page(sales, has_more);
    p["cursor_version"] = 2;
    p["next_cursor"] = next;
    p["server_time"] = "2026-06-01T19:00:00Z";
    return p;
  };
  const std::string legacy = "2026-06-01T09:00:00Z";
  exec(database(), "INSERT INTO app_meta (key, value, updated_at) VALUES ('last_sales_pull_cursor', '" + legacy +
                       "', 'x')");
  // Spaces inside the cloud's text are kept: it is stored as it came.
  const std::string first_next =
      "{ \"v\": 2, \"empresa_id\": 9, \"after_time\": \"2026-06-01T05:00:00-05:00\", \"after_id\": 7, \"until\": \"" +
      std::string(kUntil) + "\", \"bootstrap\": false }";
  // The cursor has to name the last sale: 05:00-05:00 is 10:00Z, and the id is 7. Both sales share
  // that time, so the rising ids 5 and 7 give the order.
  const auto first =
      apply(page({sale_at("2026-06-01T10:00:00Z", 5), sale_at("2026-06-01T10:00:00Z", 7)}, first_next, true), -1,
            legacy);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value().applied, 2);
  EXPECT_TRUE(first.value().has_more);
  // The legacy cursor keeps its old value; the v2 text is stored beside it, character by
  // character.
  EXPECT_EQ(stored(), (std::vector<std::string>{"applied:5=1", "applied:7=1", "last_sales_pull_cursor=" + legacy,
                                                "last_sales_pull_cursor_v2=" + first_next}));

  // The window is closed when after_time equals its end, with id 0 and no until.
  const std::string closed = sales_final_checkpoint(9, kUntil);
  // The cursor just stored goes back as the sent one, and a sale at 11:00 fits between its 10:00
  // and the window's end at 12:00.
  const auto second = apply(page({sale_at("2026-06-01T11:00:00Z", 3)}, closed, false), -1, first_next);
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(second.value().applied, 1);
  EXPECT_FALSE(second.value().has_more);
  EXPECT_EQ(stored().back(), "last_sales_pull_cursor_v2=" + closed);

  // A page the window refuses stores nothing and runs no recovery.
  hold_back(40, "2026-05-01T00:00:00Z", pulled_sale(40).dump());
  const std::vector<std::string> tables = {"app_meta", "sales_pull_deferred"};
  const auto before = table_dump(database(), tables);
  // Each page breaks one rule of the window: times must not go back (14:00, then 13:30), the
  // cursor must belong to company 9, and a server that has confirmed v2 may not return to legacy
  // pages.
  const struct {
    const char* name;
    json::Json page;
    const char* error;
  } refusals[] = {
      {"out of order",
       page({sale_at("2026-06-01T14:00:00Z", 9), sale_at("2026-06-01T13:30:00Z", 8)},
            sales_window_cursor(9, "2026-06-01T13:30:00Z", 8, "2026-06-01T18:00:00Z"), true),
       "Venta fuera de ventana o página v2 desordenada."},
      {"another company's cursor",
       page({sale_at("2026-06-01T14:00:00Z", 9)}, sales_window_cursor(10, "2026-06-01T14:00:00Z", 9, "2026-06-01T18:00:00Z"),
            true),
       "Cursor de ventas incompatible o de otra empresa."},
      {"a legacy page after the v2 cursor", legacy_page({pulled_sale(9)}),
       "El servidor dejó de confirmar el cursor v2 de ventas."},
  };
  for (const auto& r : refusals) {
    const auto got = apply(r.page, -1, closed);
    ASSERT_FALSE(got.ok()) << r.name;
    EXPECT_EQ(got.error().message, r.error) << r.name;
    EXPECT_EQ(table_dump(database(), tables), before) << r.name;
  }
  // Sale 40 is absent although it was queued. The list survives rollbacks, so the refused pages
  // never started the recovery at all, as opposed to starting it and undoing it.
  EXPECT_EQ(applied_order, (std::vector<std::int64_t>{5, 7, 3}));
}

}  // namespace
}  // namespace mq::testing
