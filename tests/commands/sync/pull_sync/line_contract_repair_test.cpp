// The repairs of pulled sales' line contract: when a waiting repair may be
// confirmed, when it is abandoned, and the start's look that queues them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "db/migrate.hpp"

namespace mq::testing {
namespace {

// Tests put rows into a local database, run a repair function under the database lock, and read
// back what it left in line_contract_repairs. Its confirmed column carries the state: 0 waits, 1
// is confirmed, -1 is abandoned. Sales, payments and events are tied together by local ids, so the
// short ids passed to the helpers decide which events count for a sale.
class LineContractRepairTest : public PulledSectionFixture {
 public:
  using PulledSectionFixture::run_sql;
  // The extra texts are spliced onto the ends of the column and value lists, so both start with a
  // comma and must name the same number of items, as ", deleted_at" goes with ", 'x'".
  void sale(const std::string& local_id, std::int64_t remote_id, const std::string& extra_columns = "",
            const std::string& extra_values = "") {
    run_sql("INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
            "updated_at" + extra_columns + ") VALUES ('" + local_id + "', " + std::to_string(remote_id) +
            ", 7, 3, 1, 1, 'x', 'x', 'x'" + extra_values + ")");
  }
  // The entity lands in local_entity_id, which ties the event to a sale's or a payment's local id.
  // The payload is spliced into the SQL unescaped, so it must hold no single quote.
  void event(const std::string& id, const std::string& entity, const std::string& type, const std::string& status,
             const std::string& payload = "{}") {
    run_sql("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
            "payload_hash, payload_json, status, created_at, updated_at) VALUES ('" + id + "', 7, 'd', '" + entity +
            "', '" + type + "', 'x', 'h', '" + payload + "', '" + status + "', 'x', 'x')");
  }
  // Links the payment to its sale by local id; an event filed under the payment then reaches the
  // sale through this row.
  void payment(const std::string& local_id, const std::string& sale_local_id) {
    run_sql("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, date, payment_method_id, montant, "
            "created_at, updated_at) VALUES ('" + local_id + "', '" + sale_local_id + "', 7, 'x', 1, 1, 'x', 'x')");
  }

 protected:
  // Folds the error message and the boolean into one text, so a failing call shows up as a
  // mismatch that carries its message.
  std::string ready(std::int64_t remote_id) {
    auto guard = database().lock();
    const auto answer = pull_sync::line_contract_repair_ready(guard.conn(), 7, remote_id);
    if (!answer.ok()) return answer.error().message;
    return answer.value() ? "yes" : "no";
  }
  // Answers "none" for a missing row, which keeps it apart from a row still waiting at 0.
  std::string confirmed(std::int64_t remote_id) {
    const auto found = dump("SELECT confirmed FROM line_contract_repairs WHERE empresa_id = 7 AND remote_id = " +
                            std::to_string(remote_id));
    return found.empty() ? "none" : found.front();
  }
};

TEST_F(LineContractRepairTest, AWaitingRepairIsReadyWaitsOrIsAbandoned) {
  using Arrange = std::function<void(LineContractRepairTest&)>;
  // The answer and the state left behind are checked separately because "no" has two meanings:
  // with 0 the repair goes on waiting, with -1 the call itself has abandoned it.
  const struct {
    const char* name;
    Arrange arrange;
    std::string answer;
    std::string confirmed_after;
  } cases[] = {
      {"no related events", [](LineContractRepairTest& t) { t.sale("s", 900); }, "yes", "0"},
      {"events already applied or dismissed",
       [](LineContractRepairTest& t) {
         t.sale("s", 900);
         t.event("e1", "s", "sale.created", "applied");
         t.event("e2", "s", "sale.cancelled", "dismissed");
         t.payment("p", "s");
         // Filed under the payment "p", not the sale, so the case covers a finished event of both
         // kinds of entity.
         t.event("e3", "p", "payment.created", "skipped");
       },
       "yes", "0"},
      {"an event still pending",
       [](LineContractRepairTest& t) {
         t.sale("s", 900);
         t.event("e1", "s", "sale.created", "pending");
       },
       "no", "0"},
      {"an order update naming the sale",
       [](LineContractRepairTest& t) {
         t.sale("s", 900);
         // No sale has the local id "orden"; the event holds the repair back through the remote_id
         // 900 in its payload.
         t.event("o1", "orden", "order.updated", "pending", "{\"remote_id\":900}");
       },
       "no", "0"},
      {"an order update that is no JSON",
       [](LineContractRepairTest& t) {
         t.sale("s", 900);
         // Neither payload is an object with a remote_id: the first is a bare number, the second
         // has an unquoted key. Both must count as not naming the sale, without failing the call,
         // even though the digits 900 appear in them.
         t.event("o1", "orden", "order.updated", "pending", "900");
         t.event("o2", "orden", "order.updated", "pending", "{remote_id:900");
       },
       "yes", "0"},
      {"no local sale", nullptr, "no", "-1"},
      {"a deleted sale", [](LineContractRepairTest& t) { t.sale("s", 900, ", deleted_at", ", 'x'"); }, "no", "-1"},
      {"an annulled sale", [](LineContractRepairTest& t) { t.sale("s", 900, ", sri_state", ", 'ANULADA NC'"); }, "no",
       "-1"},
      {"one event synced beside a pending one",
       [](LineContractRepairTest& t) {
         t.sale("s", 900);
         // The pending event alone would give "no" and 0, as in the case above; the synced one
         // beside it outweighs the waiting and the row ends at -1.
         t.event("e1", "s", "sale.created", "synced");
         t.event("e2", "s", "sale.cancelled", "pending");
       },
       "no", "-1"},
      {"a payment's event done",
       [](LineContractRepairTest& t) {
         t.sale("s", 900);
         t.payment("p", "s");
         t.event("e3", "p", "payment.created", "done");
       },
       "no", "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses remote id 900 and local id "s", so rows left by the previous one would
    // change the next answer. Payments and events go before the sales they refer to.
    for (const char* table : {"payment_sales", "sync_events", "sales", "line_contract_repairs"}) {
      run_sql(std::string("DELETE FROM ") + table);
    }
    // Leaves confirmed to the column's default, which the cases ending in "0" show to be the
    // waiting state.
    run_sql("INSERT INTO line_contract_repairs (empresa_id, remote_id) VALUES (7, 900)");
    // The case without a local sale has no arrangement, and calling an empty std::function throws.
    if (c.arrange) c.arrange(*this);
    EXPECT_EQ(ready(900), c.answer);
    // Must follow the call to ready, since that call is what writes -1.
    EXPECT_EQ(confirmed(900), c.confirmed_after);
  }
  // Only a waiting row counts: confirmed and abandoned ones answer no as
  // they are, and a sale without a row reads nothing.
  run_sql("DELETE FROM line_contract_repairs");
  run_sql("INSERT INTO line_contract_repairs (empresa_id, remote_id, confirmed) VALUES (7, 901, 1), (7, 902, -1)");
  EXPECT_EQ(ready(901), "no");
  EXPECT_EQ(ready(902), "no");
  EXPECT_EQ(ready(903), "no");
  EXPECT_EQ(confirmed(901), "1");
  EXPECT_EQ(confirmed(903), "none");
}

TEST_F(LineContractRepairTest, AbandoningAllTouchesOnlyTheCompanysWaitingRepairs) {
  run_sql("INSERT INTO line_contract_repairs (empresa_id, remote_id, confirmed) VALUES (7, 1, 0), (7, 2, 1), "
          "(7, 3, 0), (8, 4, 0)");
  {
    auto guard = database().lock();
    // Naming remote id 3 leaves row 1 waiting, although it belongs to the same company.
    ASSERT_TRUE(pull_sync::abandon_line_contract_repairs(guard.conn(), 7, 3).ok());
  }
  EXPECT_EQ(dump("SELECT empresa_id, remote_id, confirmed FROM line_contract_repairs ORDER BY remote_id"),
            (std::vector<std::string>{"7|1|0", "7|2|1", "7|3|-1", "8|4|0"}));
  {
    auto guard = database().lock();
    // Without a remote id the call takes the company's remaining waiting row, 1. Row 2 stays
    // confirmed and row 4 of company 8 stays at 0.
    ASSERT_TRUE(pull_sync::abandon_line_contract_repairs(guard.conn(), 7, std::nullopt).ok());
  }
  EXPECT_EQ(dump("SELECT empresa_id, remote_id, confirmed FROM line_contract_repairs ORDER BY remote_id"),
            (std::vector<std::string>{"7|1|-1", "7|2|1", "7|3|-1", "8|4|0"}));

  // The odd updated_at makes an overwrite visible: marking company 7 again must leave this row as
  // it is.
  run_sql("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('line_contract_2_seen:7','2','primero')");
  {
    auto guard = database().lock();
    ASSERT_TRUE(pull_sync::mark_line_contract_2_seen(guard.conn(), 7).ok());
    ASSERT_TRUE(pull_sync::mark_line_contract_2_seen(guard.conn(), 8).ok());
  }
  // The third column is 1 where the first time survived and 0 where the row is new, as for company
  // 8.
  EXPECT_EQ(dump("SELECT key, value, updated_at = 'primero' FROM app_meta WHERE key LIKE 'line_contract_2_seen:%' "
                 "ORDER BY key"),
            (std::vector<std::string>{"line_contract_2_seen:7|2|1", "line_contract_2_seen:8|2|0"}));
}

TEST_F(LineContractRepairTest, APulledSaleTheRepairSelectsIsFoundByTheNextStart) {
  // The fixture's database has to start with the mark set, or its absence further down would prove
  // nothing.
  ASSERT_EQ(dump("SELECT value FROM app_meta WHERE key = 'line_contract_scan_clean'"),
            std::vector<std::string>{"1"});
  // A pulled sale whose line carries the rate in its tax amount.
  sale("remote-sale-910", 910, ", tax_net", ", 1.2");
  // One unit at 10 with 12 percent owes 1.2, the figure the sale holds, while the line's tax_net
  // holds 12, the rate itself.
  run_sql("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
          "total_price, tax_net, tax_percent, created_at, updated_at) VALUES ('d1', 'remote-sale-910', 7, 1, 1, 10, 10, 10, "
          "12, 12, 'x', 'x')");
  // No statement of the test removes the mark; storing the sale and its line is enough to clear
  // it.
  EXPECT_TRUE(dump("SELECT value FROM app_meta WHERE key = 'line_contract_scan_clean'").empty());
  {
    auto guard = database().lock();
    // Plays the part of the next start: with the mark gone, it queues the sale as a waiting
    // repair.
    ASSERT_TRUE(db::run_data_migrations(guard.conn()));
  }
  EXPECT_EQ(confirmed(910), "0");
  EXPECT_EQ(ready(910), "yes");
}

}  // namespace
}  // namespace mq::testing
