/*
 * Checks how reported row changes become counts, per topic and per table. A change passes through
 * record_table_change, which looks at the table name; a watched table raises both its own count
 * and that of the topic it maps to, and other names leave both alone. The counts belong to the
 * whole process and no test resets them, so the tests read a starting value and compare
 * differences. Only the check of the empty start needs a process of its own.
 */
#include "change_counters/change_counters.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mq::change_counters {
namespace {

// A topic has no entry until its first counted change, so a missing one reads as 0 and
// before-and-after differences work in whatever order the tests run. Each call takes a new
// snapshot; a value kept from an earlier call does not move.
std::uint64_t counter(const std::string& topic) {
  const auto snapshot = change_versions_snapshot();
  const auto it = snapshot.find(topic);
  return it == snapshot.end() ? 0 : it->second;
}

TEST(ChangeTopicForTable, MapsEveryWatchedTable) {
  const std::map<std::string_view, std::string_view> expected{
      {"sales", "sales"},
      {"sale_details", "sales"},
      {"payment_sales", "sales"},
      {"sale_documents", "sales"},
      {"brands", "products"},
      {"categories", "products"},
      {"units_local", "products"},
      {"products_local", "products"},
      {"product_prices_local", "products"},
      {"product_warehouses_local", "products"},
      {"app_meta", "app_meta"},
      {"companies", "company"},
      {"quotations", "quotations"},
      {"quotation_details", "quotations"},
      {"warehouses", "warehouses"},
      {"boxes_local", "cash"},
      {"box_cash_movements", "cash"},
      {"held_orders", "held_orders"},
      {"permissions", "permissions"},
      {"banks_local", "banks"},
      {"spaces_local", "restaurant"},
      {"tables_local", "restaurant"},
      {"clients_local", "clients"},
      {"desktop_users", "users"},
      {"issuers_local", "issuers"},
      {"expenses_local", "expenses"},
      {"vehicles_local", "workshop"},
      {"work_orders_local", "workshop"},
      {"work_order_details_local", "workshop"},
      {"work_order_images_local", "workshop"},
      {"work_order_statuses_local", "workshop"},
      {"purchases_local", "purchases"},
      {"purchase_details_local", "purchases"},
      {"payment_purchases_local", "purchases"},
      {"suppliers_local", "suppliers"},
      {"tax_codes_local", "tax_codes"},
      {"combo_items_local", "combos"},
      {"combo_variants_local", "combos"},
      {"settings_snapshot", "settings"},
      {"pos_settings_snapshot", "pos_settings"},
      {"payment_methods_local", "payment_methods"},
      {"sale_returns_local", "returns"},
      {"sale_return_details_local", "returns"},
      {"sale_return_documents", "returns"},
      {"expense_categories_local", "expense_categories"},
      {"advance_transactions_local", "advances"},
  };
  // The map keeps one entry per key, so a table listed twice would not add to the size. This
  // guards the list itself before the loop relies on it.
  ASSERT_EQ(expected.size(), 46u);
  std::set<std::string_view> topics;
  for (const auto& [table, topic] : expected) {
    SCOPED_TRACE(table);
    EXPECT_EQ(change_topic_for_table(table), std::optional<std::string_view>(topic));
    topics.insert(topic);
  }
  // Several tables share a topic, so the set is smaller than the map: the four sales tables add
  // "sales" once, the six product tables "products" once.
  EXPECT_EQ(topics.size(), 26u);
}

TEST(ChangeTopicForTable, MatchesOnlyTheWholeExactName) {
  // Near misses of watched names: other case, stray spaces, a cut or longer name, a schema prefix.
  // "products" and "company" are topics, not tables, and must not map to themselves.
  const char* unwatched[] = {"Sales",      "SALES",
                             "sales ",     " sales",
                             "sale",       "sync_events",
                             "error_log",  "",
                             "products",   "sales_details",
                             "main.sales", "sqlite_master",
                             "company",    "box_cash_movements_old"};
  for (const char* table : unwatched) {
    SCOPED_TRACE(table);
    EXPECT_EQ(change_topic_for_table(table), std::nullopt);
  }
  // The length of 7 is given by hand because a view built from the bare literal would end at the
  // zero byte and be plain "sales", which is watched.
  EXPECT_EQ(change_topic_for_table(std::string_view("sales\0x", 7)), std::nullopt);
}

TEST(RecordTableChange, CountsOncePerCallForWatchedTablesOnly) {
  const auto before = change_versions_snapshot();
  const std::uint64_t restaurant = counter("restaurant");
  const std::uint64_t cash = counter("cash");

  record_table_change(18, "main", "tables_local", 1);  // insert
  record_table_change(23, "main", "tables_local", 1);  // update of the same row counts again
  record_table_change(9, "main", "spaces_local", 4);   // delete
  for (int i = 0; i < 10; ++i) record_table_change(9, "main", "box_cash_movements", i);
  // Two calls for tables_local and one for spaces_local meet in one topic, giving 3. Repeated
  // changes are not merged, so ten calls for one cash table give 10.
  EXPECT_EQ(counter("restaurant"), restaurant + 3);
  EXPECT_EQ(counter("cash"), cash + 10);

  const auto counted = change_versions_snapshot();
  record_table_change(18, "main", "sync_events", 1);
  record_table_change(18, "main", "Sales", 1);
  record_table_change(18, "main", nullptr, 1);
  record_table_change(18, nullptr, "unknown", 1);
  // Comparing whole maps also shows that an ignored name adds no entry, not even one at 0. A null
  // table name has to be accepted and ignored as well.
  EXPECT_EQ(change_versions_snapshot(), counted);
  EXPECT_GE(counted.size(), before.size());
}

// A table's own count moves with its rows only: the other tables of its
// topic and the unwatched ones leave it.
TEST(TableChangeCount, CountsTheTableItselfNotItsTopic) {
  const std::uint64_t products = table_change_count("products_local");
  const std::uint64_t stock = table_change_count("product_warehouses_local");
  const std::uint64_t topic = counter("products");
  record_table_change(18, "main", "products_local", 1);
  record_table_change(23, "main", "products_local", 1);
  record_table_change(23, "main", "product_warehouses_local", 1);
  record_table_change(18, "main", "sync_events", 1);
  EXPECT_EQ(table_change_count("products_local"), products + 2);
  EXPECT_EQ(table_change_count("product_warehouses_local"), stock + 1);
  // The topic gathers both tables: 2 changes of products_local plus 1 of product_warehouses_local
  // make 3.
  EXPECT_EQ(counter("products"), topic + 3);
  // Zero can be expected outright here, without a starting value, because changes of an unwatched
  // table are never stored, however many were reported.
  EXPECT_EQ(table_change_count("sync_events"), 0u);
  EXPECT_EQ(table_change_count("Products_local"), 0u);
}

TEST(ChangeVersionsSnapshot, IsAnIndependentCopy) {
  auto copy = change_versions_snapshot();
  // The brackets insert a 0 into the copy when the topic is not there yet, so the later comparison
  // holds with or without earlier changes.
  const std::uint64_t seen = copy["advances"];
  record_table_change(18, "main", "advance_transactions_local", 1);
  EXPECT_EQ(copy["advances"], seen);
  EXPECT_EQ(counter("advances"), seen + 1);
}

// Run in a fresh process: 0 when the counters start empty and the first
// counted change is the only entry.
int first_counts_in_a_fresh_process() {
  // Each step returns its own number, so the exit code tells which one failed: 1 for counts
  // present at the start, 2 for an unwatched table leaving an entry, 3 for a wrong result after
  // the first counted change.
  if (!change_versions_snapshot().empty()) return 1;
  record_table_change(18, "main", "sync_events", 1);
  if (!change_versions_snapshot().empty()) return 2;
  record_table_change(18, "main", "products_local", 1);
  const std::map<std::string, std::uint64_t> expected{{"products", 1}};
  return change_versions_snapshot() == expected ? 0 : 3;
}

// The "threadsafe" style runs this test alone in a new process of the test
// program, before any other test has counted anything.
TEST(ChangeVersionsSnapshotDeathTest, EmptyBeforeTheFirstCountedChange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The function runs in the child process, so its change does not reach the counters of this one.
  // _Exit ends the child at once with the function's result, without running exit handlers or
  // static destructors.
  EXPECT_EXIT(std::_Exit(first_counts_in_a_fresh_process()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mq::change_counters
