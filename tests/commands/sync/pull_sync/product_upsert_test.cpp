// One pulled product with its prices and stock, the product delta applier,
// the side sections, the settings and the additional issuers, each run the
// way the page applier runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/write_faults.hpp"
#include "db/db_test_support.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

// Drives the pull_sync appliers through apply_page, which answers with a string: "ok" when the
// page was applied, otherwise the refusal text. Company 7 is the one being synced throughout, and
// rows seeded under company 8 stand for another company's data. Most tests seed rows with SQL,
// apply a page, then compare dumped rows, so both the answer and what was stored are checked.
class PulledProductUpsertTest : public PulledSectionFixture {
 protected:
  // Runs a single record as if it were a whole page. The lambda ignores the page it is handed,
  // since the record is captured, so an empty object is enough. TRY returns early on an error, and
  // that error's text becomes the answer.
  std::string upsert(const json::Json& record) {
    return apply_page(
        [&](db::Conn& c, const json::Json&, std::string_view time_text) -> Result<void> {
          TRY(pull_sync::upsert_pulled_product(c, record, 7, time_text));
          return success();
        },
        json::Json::object());
  }
  std::string delta(const json::Json& products) {
    return apply_page(pull_sync::apply_pulled_product_delta, {{"products", products}});
  }
  std::vector<std::string> catalogue() {
    // The first column tags the table, so sorting by it groups the three kinds of row and the ids
    // then fix the order inside each group. UNION ALL needs the same column count on every side,
    // hence the empty sixth column for stock. IFNULL makes a null visible in the text that is
    // compared.
    return dump("SELECT 'p', remote_id, empresa_id, name, sync_status, IFNULL(deleted_at, '-') FROM products_local "
                "UNION ALL SELECT 'price', remote_id, product_id, price, IFNULL(pvp, 'NULL'), empresa_id FROM "
                "product_prices_local UNION ALL SELECT 'stock', product_id, warehouse_id, qte, empresa_id, '' FROM "
                "product_warehouses_local ORDER BY 1, 2, 3");
  }
  // Writes the row directly, without going through the applier. The fixed name 'Local' shows later
  // whether a pull overwrote the row. The status is pasted into the SQL unescaped, so it must not
  // contain a quote.
  void local_product(std::int64_t remote_id, std::int64_t empresa_id, const std::string& status) {
    run_sql("INSERT INTO products_local (remote_id, local_id, empresa_id, name, sync_status, updated_at) VALUES (" +
            std::to_string(remote_id) + ", 'product-" + std::to_string(remote_id) + "', " +
            std::to_string(empresa_id) + ", 'Local', '" + status + "', 'x')");
  }
};

// The price id is ten times the product id, so product 40 carries price 400 and different products
// never share one. The price names no product_id, which the upsert accepts as belonging to the
// enclosing product. The quantity is text on purpose, as numeric text must be stored as a number.
json::Json pulled_product(std::int64_t id, const std::string& name = "Nube") {
  return {{"id", id},
          {"name", name},
          {"Unit_price", 2.5},
          {"prices", json::Json::array({{{"id", id * 10}, {"price", 2}, {"pvp", 2.2}}})},
          {"warehouses", json::Json::array({{{"warehouse_id", 1}, {"qte", "4"}}})}};
}

TEST_F(PulledProductUpsertTest, ARefusedRecordLeavesThePageUnapplied) {
  local_product(30, 8, "synced");
  // Price 990 already belongs to product 31 of the same company, so sending it inside product 40
  // has to clash with the stored owner.
  run_sql("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, price, updated_at) VALUES "
          "(990, 7, 31, 1, 'x')");
  // The pair of product 40 and warehouse 2 is held by company 8, which makes the same pair in a
  // record for company 7 a refusal.
  run_sql("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
          "(40, 2, 8, 1, 'x')");
  const auto before = catalogue();
  json::Json foreign_price = pulled_product(40);
  foreign_price["prices"] = json::Json::array({{{"id", 990}, {"price", 3}}});
  json::Json foreign_stock = pulled_product(40);
  foreign_stock["warehouses"] = json::Json::array({{{"warehouse_id", 2}, {"qte", 1}}});
  // Here the clash is inside the record: price 41 is stored nowhere, but it names product 39 while
  // it sits in product 40.
  json::Json priced_elsewhere = pulled_product(40);
  priced_elsewhere["prices"] = json::Json::array({{{"id", 41}, {"product_id", 39}, {"price", 3}}});
  // An explicit null owner is refused, although leaving the key out is accepted, so the two must
  // not be treated alike.
  json::Json null_owner = pulled_product(40);
  null_owner["prices"] = json::Json::array({{{"id", 41}, {"product_id", nullptr}, {"price", 3}}});
  json::Json bad_prices = pulled_product(40);
  bad_prices["prices"] = "todos";
  json::Json no_warehouse = pulled_product(40);
  no_warehouse["warehouses"] = json::Json::array({{{"qte", 1}}});
  json::Json no_price_id = pulled_product(40);
  no_price_id["prices"] = json::Json::array({{{"price", 3}}});
  // 40.5 must be refused and not cut down to 40, which would write to another product.
  json::Json fractional_id = pulled_product(40);
  fractional_id["id"] = 40.5;

  const struct {
    const char* name;
    json::Json record;
    std::string expected;
  } cases[] = {
      {"an id of 0", pulled_product(0), "Producto sin ID válido; no se confirmó la página."},
      {"a fractional id", fractional_id, "Producto sin ID válido; no se confirmó la página."},
      {"prices not a list", bad_prices, "El producto 40 tiene prices inválido; no se confirmó la página."},
      {"a price stored for another product", foreign_price,
       "El precio pertenece a otro producto o empresa; no se confirmó la página."},
      {"a price naming another product", priced_elsewhere,
       "El precio pertenece a otro producto; no se confirmó la página."},
      {"a price naming no product", null_owner, "El precio pertenece a otro producto; no se confirmó la página."},
      {"a price without id", no_price_id, "Precio sin ID válido; no se confirmó la página."},
      {"stock held by another company", foreign_stock,
       "La existencia pertenece a otra empresa; no se confirmó la página."},
      {"stock without warehouse", no_warehouse, "Stock sin bodega válida; no se confirmó la página."},
  };
  // Nothing is reseeded between cases, because each refusal must leave the catalogue as it was.
  // The second check would catch a product row written before its price or stock was refused.
  for (const auto& c : cases) {
    EXPECT_EQ(upsert(c.record), c.expected) << c.name;
    EXPECT_EQ(catalogue(), before) << c.name;
  }
}

TEST_F(PulledProductUpsertTest, AProductIsWrittenWholeWithItsPricesAndStock) {
  // Product 40 starts out deleted, so the "-" expected for it below shows that pulling a product
  // again clears deleted_at.
  local_product(40, 7, "synced");
  run_sql("UPDATE products_local SET deleted_at = 'ayer' WHERE remote_id = 40");
  json::Json record = pulled_product(40);
  // Warehouse 1 appears twice and the last entry wins, giving 6.0 and neither 4 nor the sum 10.
  // The quantity "no" is not a number and is stored as 0.0 without refusing the record.
  record["warehouses"] = json::Json::array(
      {{{"warehouse_id", 1}, {"qte", "4"}}, {{"warehouse_id", 2}, {"qte", "no"}}, {{"warehouse_id", 1}, {"qte", 6}}});
  record["prices"] = json::Json::array({{{"id", 400}, {"price", "7.25"}, {"pvp", "8"}}});
  record["prices_complete"] = true;
  ASSERT_EQ(upsert(record), "ok");
  EXPECT_EQ(catalogue(), (std::vector<std::string>{
                             "p|40|7|Nube|synced|-",
                             "price|400|40|7.25|8.0|7",
                             "stock|40|1|6.0|7|",
                             "stock|40|2|0.0|7|",
                         }));

  // An incomplete snapshot adds to the list; a complete empty one clears it.
  record["prices_complete"] = false;
  // Price 401 comes without a pvp, which then takes the price itself, 9.0. Price 400 is not in
  // this list but stays, because the snapshot is marked incomplete.
  record["prices"] = json::Json::array({{{"id", 401}, {"price", 9}}});
  ASSERT_EQ(upsert(record), "ok");
  EXPECT_EQ(dump("SELECT remote_id, price, IFNULL(pvp, 'NULL') FROM product_prices_local ORDER BY 1"),
            (std::vector<std::string>{"400|7.25|8.0", "401|9.0|9.0"}));
  record["prices_complete"] = true;
  // With the list marked complete, absence means removal, so both 400 and 401 go. The product
  // keeps the flag as 1, which the side price section later relies on.
  record["prices"] = json::Json::array();
  ASSERT_EQ(upsert(record), "ok");
  EXPECT_TRUE(dump("SELECT remote_id FROM product_prices_local").empty());
  EXPECT_EQ(dump("SELECT prices_complete FROM products_local WHERE remote_id = 40"), (std::vector<std::string>{"1"}));
}

// The cloud's version of a product is the digest of its record in the value
// form (keys in byte order at every level) with its stock left out, so a
// stock move alone is no edit.
TEST_F(PulledProductUpsertTest, TheCloudVersionIsTheRecordsValueFormWithoutItsStock) {
  // The digest is taken over these exact bytes. "Unit_price" comes first because capitals sort
  // before lower case in byte order, "Ñ" is written as itself and not as an escape, the null
  // "zona" is kept, and whole numbers stay without a decimal point.
  const std::string expected = crypto::sha256_hex(
      R"({"Unit_price":2.5,"id":41,"name":"Ñu","prices":[{"id":410,"price":2,"pvp":2.2}],"tax_method":"1",)"
      R"("zona":null})");
  // The keys are given in a different order from the expected text, at the top level and inside
  // the price, so the digest can only match if both levels are sorted.
  json::Json record = {{"zona", nullptr},
                       {"warehouses", json::Json::array({{{"warehouse_id", 1}, {"qte", 4}}})},
                       {"name", "Ñu"},
                       {"tax_method", "1"},
                       {"id", 41},
                       {"prices", json::Json::array({{{"pvp", 2.2}, {"price", 2}, {"id", 410}}})},
                       {"Unit_price", 2.5}};
  ASSERT_EQ(upsert(record), "ok");
  EXPECT_EQ(dump("SELECT cloud_version FROM products_local WHERE remote_id = 41"),
            (std::vector<std::string>{expected}));
  record["warehouses"] = json::Json::array({{{"warehouse_id", 1}, {"qte", 9}}, {{"warehouse_id", 2}, {"qte", 1}}});
  ASSERT_EQ(upsert(record), "ok");
  EXPECT_EQ(dump("SELECT cloud_version FROM products_local WHERE remote_id = 41"),
            (std::vector<std::string>{expected}));
  // A record with no warehouses key at all must give the same version as one whose stock was left
  // out of the digest.
  record.erase("warehouses");
  ASSERT_EQ(upsert(record), "ok");
  EXPECT_EQ(dump("SELECT cloud_version FROM products_local WHERE remote_id = 41"),
            (std::vector<std::string>{expected}));
}

// Python computes the expected prices from the same inputs with the same
// double arithmetic, rounding halves away from zero at six decimals.
constexpr const char* kPriceOracle = R"PY(
import json, sys
from decimal import Decimal, ROUND_HALF_UP
def r6(scaled):
    return float(Decimal(scaled).to_integral_value(rounding=ROUND_HALF_UP)) / 1000000
def number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)
out = []
for c in json.load(open(sys.argv[1])):
    price = float(c["price"]) if number(c["price"]) else 0.0
    cost = c["cost"]
    if number(cost) and price <= 0 and cost > 0 and c["mode"] == "AUTO_MARGIN" \
            and c["margin"] is not None and c["margin"] >= 0:
        price = r6(cost * (1 + c["margin"] / 100) * 1000000)
    net = price
    if c["tax_method"] == "2" and c["tax_percent"] > 0:
        net = r6(price / (c["tax_percent"] / 100 + 1) * 1000000)
    out.append("%.15g|%.15g" % (price, net))
sys.stdout.write("\n".join(out))
)PY";

// Stores one product per case under its own settings, then has a Python script work out the same
// prices and compares the two lists as text. With cost 10 and margin 30 the price is 10 * 1.3 =
// 13. With tax method "2" and 12 percent, a price of 112 has a net of 112 / 1.12 = 100.
TEST_F(PulledProductUpsertTest, TheSalePriceFollowsTheMarginAndTaxRules) {
  struct PriceCase {
    json::Json price;
    json::Json cost;
    const char* tax_method;
    double tax_percent;
    const char* mode;
    json::Json margin;
  };
  // Edge cases sit beside the plain ones. The text price "12.50" counts as 0, so the margin gives
  // 13, while the text cost "10" is no cost and leaves 0. A price of 4 is kept, a margin of 0
  // gives the cost, and a negative or null margin does nothing. "2 " and "02" are not "2", so
  // their net stays 11.5. The last cost is about 1.5 once scaled by a million, right at the
  // rounding half.
  const std::vector<PriceCase> cases = {
      {0, 10, "1", 0, "AUTO_MARGIN", 30},        {0, 10, "1", 0, "AUTO_MARGIN", 0},
      {"12.50", 10, "1", 0, "AUTO_MARGIN", 30},  {0, "10", "1", 0, "AUTO_MARGIN", 30},
      {0, 10, "1", 0, "MANUAL", 30},             {0, 10, "1", 0, "AUTO_MARGIN", -5},
      {0, 10, "1", 0, "AUTO_MARGIN", nullptr},   {4, 10, "1", 0, "AUTO_MARGIN", 30},
      {11.5, 0, "2", 15, "MANUAL", nullptr},     {112, 0, "2", 12, "MANUAL", nullptr},
      {10, 0, "2", 15, "MANUAL", nullptr},       {11.5, 0, "2 ", 15, "MANUAL", nullptr},
      {11.5, 0, "02", 15, "MANUAL", nullptr},    {0, 7.77, "2", 12, "AUTO_MARGIN", 33.333},
      {0, 0.0000015, "1", 0, "AUTO_MARGIN", 0},
  };
  json::Json oracle_input = json::Json::array();
  std::vector<std::string> stored;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // The settings row has the fixed id 1, so the previous case's row must go before the next is
    // inserted.
    run_sql("DELETE FROM settings_snapshot");
    run_sql(std::string("INSERT INTO settings_snapshot (id, empresa_id, price_configuration, "
                        "auto_sale_price_margin_percent, updated_at) VALUES (1, 7, '") +
            c.mode + "', " + (c.margin.is_null() ? std::string("NULL") : c.margin.dump()) + ", 'x')");
    // Each case gets its own product id, from 100 up, so no case reads prices stored by an earlier
    // one.
    const auto id = static_cast<std::int64_t>(100 + i);
    json::Json record = {{"id", id},        {"Unit_price", c.price},           {"cost", c.cost},
                         {"tax_method", c.tax_method}, {"tax_percent", c.tax_percent}};
    ASSERT_EQ(upsert(record), "ok") << i;
    // The condition on total_price makes the row disappear if it differs from unit_price, and the
    // size check then fails. The %.15g format matches the script's, so equal doubles give equal
    // text.
    const auto row = dump("SELECT printf('%.15g', unit_price), printf('%.15g', net_price) FROM products_local WHERE "
                          "remote_id = " + std::to_string(id) + " AND total_price = unit_price");
    ASSERT_EQ(row.size(), 1u) << i;
    stored.push_back(row[0]);
    // The values go over with their JSON types intact, because the script must tell the text
    // "12.50" from a number.
    oracle_input.push_back({{"price", c.price},
                            {"cost", c.cost},
                            {"tax_method", c.tax_method},
                            {"tax_percent", c.tax_percent},
                            {"mode", c.mode},
                            {"margin", c.margin}});
  }
  const auto scratch = home() / "price-cases.json";
  const auto script = home() / "price-oracle.py";
  {
    // Both streams close at the end of this block, which flushes the files before Python opens
    // them.
    std::ofstream out(scratch);
    out << oracle_input.dump();
    std::ofstream code(script);
    code << kPriceOracle;
  }
  const std::string oracle = command_output("/usr/bin/python3 '" + script.string() + "' '" + scratch.string() + "'");
  std::vector<std::string> expected;
  std::istringstream lines(oracle);
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  // The script prints one line per case, so a different count means it did not run to the end; its
  // output is shown to say why.
  ASSERT_EQ(expected.size(), cases.size()) << oracle;
  EXPECT_EQ(stored, expected);
}

TEST_F(PulledProductUpsertTest, TheDeltaLeavesUnsentLocalChangesAlone) {
  // Four stored products cover the ways a row can react: 50 is synced and ours, 51 and 53 hold
  // unsent changes, and 52 belongs to company 8.
  local_product(50, 7, "synced");
  local_product(51, 7, "pending");
  local_product(52, 8, "synced");
  local_product(53, 7, "pending");
  // Only 50 qualifies for deletion: 51 is pending, 52 is another company's and 99 is unknown, and
  // those three are passed over without a refusal. Product 50 is also in the created list and ends
  // up live as "Vuelve", so deletions must take effect before the records. Pending 53 ignores its
  // cloud record, and 54 is inserted though it came as an update.
  ASSERT_EQ(delta({{"deleted", {50, 51, 52, 99}},
                   {"created", json::Json::array({pulled_product(53), pulled_product(50, "Vuelve")})},
                   {"updated", json::Json::array({pulled_product(54, "Nuevo")})}}),
            "ok");
  EXPECT_EQ(dump("SELECT remote_id, empresa_id, name, sync_status, IFNULL(deleted_at, '-') FROM products_local "
                 "ORDER BY remote_id"),
            (std::vector<std::string>{
                "50|7|Vuelve|synced|-",
                "51|7|Local|pending|-",
                "52|8|Local|synced|-",
                "53|7|Local|pending|-",
                "54|7|Nuevo|synced|-",
            }));

  const auto before = catalogue();
  // Every case begins with the valid deletion of 50, so an unchanged catalogue shows that a later
  // refusal undoes it or comes before it. The delta's texts are shorter than those upsert gives
  // for the same kind of record.
  const struct {
    const char* name;
    json::Json products;
    std::string expected;
  } refusals[] = {
      {"a deleted 0", {{"deleted", {50, 0}}}, "Baja de producto inválida."},
      {"a deleted text", {{"deleted", {50, "5"}}}, "Baja de producto inválida."},
      {"a deleted fraction", {{"deleted", {50, 5.5}}}, "Baja de producto inválida."},
      {"a record without id", {{"deleted", {50}}, {"created", json::Json::array({{{"name", "x"}}})}},
       "Producto sin ID válido."},
      {"an id of another company", {{"deleted", {50}}, {"updated", json::Json::array({pulled_product(52)})}},
       "El ID del producto pertenece a otra empresa."},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(delta(r.products), r.expected) << r.name;
    EXPECT_EQ(catalogue(), before) << r.name;
  }
  // A page without any of the lists, or without the products section, is accepted as nothing to
  // do.
  EXPECT_EQ(delta(json::Json::object()), "ok");
  EXPECT_EQ(apply_page(pull_sync::apply_pulled_product_delta, json::Json::object()), "ok");
}

// Each step of the delta failing in turn, reads too (the owner of a product
// and of a price, the margin): the page is refused saying what it was doing,
// never the engine's text alone, and nothing of it is kept.
TEST_F(PulledProductUpsertTest, EachFailedStepOfTheDeltaSaysWhatItWasDoing) {
  // The margin settings matter here: product 61 has a cost and no price, so its price has to be
  // worked out from them.
  run_sql("INSERT OR REPLACE INTO settings_snapshot (id, empresa_id, price_configuration, auto_sale_price_margin_percent, "
          "updated_at) VALUES (1, 7, 'AUTO_MARGIN', 30, 'x')");
  local_product(60, 7, "synced");
  // Price 600 is the id pulled_product gives product 60, so the check of a price's owner finds a
  // stored row.
  run_sql("INSERT INTO product_prices_local (remote_id, empresa_id, product_id, price, updated_at) VALUES "
          "(600, 7, 60, 1, 'x')");
  json::Json complete = pulled_product(60, "Completo");
  complete["prices_complete"] = true;
  const json::Json margin = {{"id", 61}, {"cost", 10}, {"prices", json::Json::array()}};
  const json::Json page = {{"deleted", {62}},
                           {"updated", json::Json::array({complete, margin, pulled_product(63)})}};
  const auto before = catalogue();
  // The lock is held only while the faults are armed. They are disarmed before returning because
  // the pointer refers to the loop's local object, and because the later catalogue reads must not
  // fail.
  const auto run = [&](db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults(&guard.conn(), &faults);
    }
    const std::string answer = delta(page);
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  };
  // Past the last step nothing fails and the page is applied.
  int n = 1;
  // Each pass makes step n fail, moving one step further along. An empty failed_sql means the page
  // finished before reaching step n, so that pass must succeed. The unchanged catalogue after each
  // failure also keeps every pass starting from the same rows.
  for (;; ++n) {
    db::WriteFaults faults{.fail_at = n, .reads = true};
    const std::string answer = run(faults);
    if (faults.failed_sql.empty()) {
      EXPECT_EQ(answer, "ok");
      break;
    }
    SCOPED_TRACE("paso " + std::to_string(n) + ": " + faults.failed_sql);
    EXPECT_FALSE(answer.starts_with(db::kWriteFaultMessage)) << answer;
    EXPECT_NE(answer, "ok");
    ASSERT_EQ(catalogue(), before);
  }
  // If the faults were never armed, the first pass would succeed with n at 1 and the loop would
  // prove nothing, so a minimum number of steps is required.
  EXPECT_GT(n, 10);
  EXPECT_NE(catalogue(), before);
}

TEST_F(PulledProductUpsertTest, SideSectionsAreLenientAndKeepACompleteSnapshot) {
  local_product(60, 7, "synced");
  // Product 60 already holds a complete price list, so price 1 sent for it below is dropped.
  run_sql("UPDATE products_local SET prices_complete = 1 WHERE remote_id = 60");
  // Unlike the product upsert, this section refuses nothing here. Product 61 has no stored row yet
  // keeps its prices, the text "x" becomes 0.0, an unusable or absent pvp stays NULL, and a record
  // with neither id nor product is stored under 0 and 0.
  ASSERT_EQ(apply_page(pull_sync::apply_pulled_product_prices,
                       {{"product_prices",
                         {{"created", json::Json::array({{{"id", 1}, {"product_id", 60}, {"price", 5}},
                                                         {{"id", 2}, {"product_id", 61}, {"price", "7.25"}},
                                                         {{"id", 3}, {"product_id", 61}, {"price", "x"}, {"pvp", "y"}},
                                                         {{"price", 1}}})}}}}),
            "ok");
  EXPECT_EQ(dump("SELECT remote_id, product_id, price, IFNULL(pvp, 'NULL') FROM product_prices_local ORDER BY 1"),
            (std::vector<std::string>{"0|0|1.0|NULL", "2|61|7.25|NULL", "3|61|0.0|NULL"}));

  ASSERT_EQ(apply_page(pull_sync::apply_pulled_product_warehouses,
                       {{"product_warehouses",
                         {{"created", json::Json::array({{{"product_id", 60}, {"warehouse_id", 1}, {"qte", "3"}}})}}}}),
            "ok");
  EXPECT_EQ(dump("SELECT product_id, warehouse_id, qte, empresa_id FROM product_warehouses_local"),
            (std::vector<std::string>{"60|1|3.0|7"}));

  run_sql("INSERT INTO product_dates_local (local_id, remote_id, product_id, lote, expiration_date, qty, updated_at) "
          "VALUES ('mine', 8, 60, 'L8', '2027-01-01', 1, 'x'), ('pd-5', 5, 60, 'L5', '2027-01-01', 1, 'x'), "
          "('pd-6', 6, 60, 'L6', '2027-01-01', 1, 'x')");
  // Only the numeric 5 deletes a row; the text "6" and 7.5 are ignored. Record 8 is matched by its
  // remote id, so the row keeps its local id 'mine'. Record 6 names no product and keeps 60. The
  // text quantity "4" becomes 0.0 here, while the stock section above reads "3" as 3.0.
  ASSERT_EQ(apply_page(pull_sync::apply_pulled_product_dates,
                       {{"product_dates",
                         {{"deleted", {5, "6", 7.5}},
                          {"created", json::Json::array({{{"id", 8}, {"product_id", 61}, {"lote", "L8b"}, {"qty", 2}}})},
                          {"updated", json::Json::array({{{"id", 6}, {"lote", "L6b"}, {"qty", "4"}}})}}}}),
            "ok");
  EXPECT_EQ(dump("SELECT local_id, remote_id, product_id, lote, qty FROM product_dates_local ORDER BY local_id"),
            (std::vector<std::string>{"mine|8|61|L8b|2.0", "pd-6|6|60|L6b|0.0"}));

  // Without a session all three sections refuse, even for a page that holds nothing for them.
  run_sql("DELETE FROM auth_session");
  for (const auto applier : {&pull_sync::apply_pulled_product_prices, &pull_sync::apply_pulled_product_warehouses,
                             &pull_sync::apply_pulled_product_dates}) {
    EXPECT_EQ(apply_page(applier, json::Json::object()), "La sesión de sincronización no está disponible.");
  }
}

TEST_F(PulledProductUpsertTest, SettingsKeepWhatTheDesktopOwns) {
  // Every seeded value differs from the default, so a column that was reset shows up in the dump.
  run_sql("INSERT OR REPLACE INTO settings_snapshot (id, empresa_id, print_format, default_client_id, default_client_local_id, "
          "lotes_enabled, expiry_notification_days, auto_sale_price_margin_percent, include_tax_in_cost, updated_at) "
          "VALUES (1, 7, '58mm', 12, 'client-12', 1, 15, 25, 1, 'x')");
  run_sql("UPDATE auth_session SET timezone = 'America/Guayaquil'");
  const auto settings = [&] {
    // The time zone lives in the session row and not in the settings, so it is read through a
    // subquery to check both in one line.
    return dump("SELECT currency, decimal_number, print_format, default_client_id, default_client_local_id, "
                "lotes_enabled, expiry_notification_days, IFNULL(auto_sale_price_margin_percent, 'NULL'), "
                "include_tax_in_cost, (SELECT timezone FROM auth_session) FROM settings_snapshot")
        .at(0);
  };
  const auto apply = [&](const json::Json& section) {
    return apply_page(pull_sync::apply_pulled_settings, {{"settings", section}});
  };
  ASSERT_EQ(apply({{"created", json::Json::array()}, {"updated", json::Json::array()}}), "ok");
  EXPECT_EQ(settings(), "USD|2|58mm|12|client-12|1|15|25.0|1|America/Guayaquil") << "an empty section changes nothing";

  // The cases run in order on the same row, so each starts from what the last one left. Missing
  // cloud fields fall back to USD, 2 and 80mm, and 2.9 is cut to 2. A blank defualt_timezone does
  // not fall through to timezone, so UTC remains from the case before. With the dirty flag set,
  // 80mm and 2 survive the incoming A4 and 4.
  const struct {
    const char* name;
    json::Json record;
    bool dirty;
    std::string expected;
  } cases[] = {
      {"defaults and the kept columns", {{"defualt_timezone", " America/Lima "}}, false,
       "USD|2|80mm|12|client-12|1|15|25.0|1|America/Lima"},
      {"cloud values", {{"currency", "EUR"}, {"decimal_number", "3"}, {"print_format", "A4"}, {"timezone", "UTC"}},
       false, "EUR|3|A4|12|client-12|1|15|25.0|1|UTC"},
      {"a fraction and a blank zone",
       {{"decimal_number", 2.9}, {"defualt_timezone", "  "}, {"timezone", "Europe/Madrid"},
        {"include_tax_in_cost", true}},
       false, "USD|2|80mm|12|client-12|1|15|25.0|1|UTC"},
      {"point-of-sale fields edited here", {{"print_format", "A4"}, {"decimal_number", 4}}, true,
       "USD|2|80mm|12|client-12|1|15|25.0|1|UTC"},
  };
  for (const auto& c : cases) {
    // The flag is written for each case, including the "0", so that it never carries over from the
    // one before.
    run_sql(std::string("INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES('pos_settings_local_dirty','") +
            (c.dirty ? "1" : "0") + "','x')");
    ASSERT_EQ(apply({{"updated", json::Json::array({c.record})}}), "ok") << c.name;
    EXPECT_EQ(settings(), c.expected) << c.name;
  }
  // With no row to keep values from, the desktop's own columns take their defaults: no client,
  // tracking off and 30 days' notice.
  run_sql("DELETE FROM settings_snapshot");
  ASSERT_EQ(apply({{"created", json::Json::array({json::Json::object()})}}), "ok");
  EXPECT_EQ(dump("SELECT IFNULL(default_client_id, 'NULL'), lotes_enabled, expiry_tracking_enabled, "
                 "lot_tracking_enabled, expiry_notification_days FROM settings_snapshot"),
            (std::vector<std::string>{"NULL|0|0|0|30"}));
}

TEST_F(PulledProductUpsertTest, AdditionalIssuersKeepUnsentAndLocallyEditedValues) {
  // One row per rule: 1 is unsent, 2 was edited here, 3 is an ordinary synced issuer, and 4 is of
  // another type that this section must leave alone.
  run_sql("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, comercial_name, is_default, "
          "sync_state, locally_edited, updated_at) VALUES "
          "(1, 'rucadicional', '111', 'Pendiente', 'P', 0, 'pending', 0, 'x'), "
          "(2, 'rucadicional', '222', 'Editado', 'Mi nombre', 1, 'synced', 1, 'x'), "
          "(3, 'rucadicional', '333', 'Nube', 'N', 1, 'synced', 0, 'x'), "
          "(4, 'principal', '444', 'Principal', 'Pr', 1, 'synced', 0, 'x')");
  // Issuer 4 is not deleted because of its type, nor 3 because its id is text. Record 1 is skipped
  // whole. Record 2 takes the cloud ruc and legal name but keeps 'Mi nombre'. Record 3 has no ruc,
  // so the stored one becomes empty. The default mark stays on 2 and 3, and the record without id
  // is ignored.
  ASSERT_EQ(apply_page(pull_sync::apply_pulled_ruc_adicionales,
                       {{"ruc_adicionales",
                         {{"deleted", {4, "3"}},
                          {"created", json::Json::array({
                                          {{"id", 1}, {"ruc", "999"}, {"legal_name", "Cambiado"}},
                                          {{"id", 2}, {"ruc", "998"}, {"legal_name", "De nube"},
                                           {"comercial_name", "Otro"}},
                                          {{"id", 3}, {"legal_name", "Nube 2"}, {"comercial_name", "N2"}},
                                          {{"id", 5}, {"ruc", "555"}, {"legal_name", "Nuevo"}},
                                          {{"ruc", "sin id"}},
                                      })}}}}),
            "ok");
  EXPECT_EQ(dump("SELECT remote_id, issuer_type, ruc, legal_name, IFNULL(comercial_name, 'NULL'), is_default, "
                 "sync_state, is_active FROM issuers_local ORDER BY remote_id"),
            (std::vector<std::string>{
                "1|rucadicional|111|Pendiente|P|0|pending|1",
                "2|rucadicional|998|De nube|Mi nombre|1|synced|1",
                "3|rucadicional||Nube 2|N2|1|synced|1",
                "4|principal|444|Principal|Pr|1|synced|1",
                "5|rucadicional|555|Nuevo|NULL|0|synced|1",
            }));
  // A numeric id does delete, but only by switching is_active to 0; the row itself stays.
  ASSERT_EQ(apply_page(pull_sync::apply_pulled_ruc_adicionales, {{"ruc_adicionales", {{"deleted", {3}}}}}), "ok");
  EXPECT_EQ(dump("SELECT is_active FROM issuers_local WHERE remote_id = 3"), (std::vector<std::string>{"0"}));
}

}  // namespace
}  // namespace mq::testing
