// What the sale code hands the synchronisation and the withholdings: the
// outbox batch, the origin event, journal lines, the tax codes and the
// withholding line objects; and the carried-over cost of a split line.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/sales/sales.hpp"
#include "core/json/writer.hpp"
#include "support/app_fixture.hpp"

namespace mq::sales {
namespace {

// Fixture rows go into the database as raw SQL; the tests then call the sale readers and JSON
// builders directly and compare results field by field or as exact text, while the tax codes go
// through the command itself. add_event and add_cost_line paste SQL fragments, so a test can plant
// a NULL or a blob that a typed helper would not let through. Each helper takes the database lock
// for its own call; a test that holds a guard writes through that guard's connection instead.
constexpr std::string_view kPushBatchSql =
    "SELECT e.event_id, e.empresa_id, COALESCE(NULLIF(TRIM(e.device_id), ''), ?1), e.local_entity_id, e.type, "
    "e.payload_hash, e.payload_json FROM sync_events e WHERE e.status = 'pending' AND e.empresa_id = ?2 "
    "ORDER BY e.created_at";

class SaleSyncRowsTest : public testing::AppFixture {
 protected:
  // The assertion needs a void function, and a failure leaves only this helper: the calling test
  // carries on, with the SQL shown in the message.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // device, payload and type are SQL fragments and bring their own quotes, while id is bare text.
  // The id also fills created_at, so ids decide the batch order by text comparison.
  void add_event(const std::string& id, const std::string& device, const std::string& payload,
                 const std::string& type = "'sale.created'") {
    exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, created_at, updated_at) VALUES ('" + id + "', 1, " + device + ", 'sale-" + id + "', " + type +
         ", 'o', 'h" + id + "', " + payload + ", '" + id + "', 'u')");
  }
};

TEST_F(SaleSyncRowsTest, OutboxBatchStandsInThePushDeviceAndFailsWholeOnOneBadRow) {
  // Three blanks trim to nothing, NULLIF turns that into NULL and COALESCE falls through to ?1, so
  // this event leaves under dev-push.
  add_event("e1", "'   '", "'{}'");
  add_event("e2", "'dev-x'", "'{\"a\":1}'", "'box.opened'");
  auto guard = database().lock();
  auto& c = guard.conn();
  const std::vector<db::SqlValue> values = {std::string("dev-push"), std::int64_t{1}};

  const auto batch = read_outbox_batch(c, kPushBatchSql, values).value();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0].device_id, "dev-push");
  EXPECT_EQ(batch[0].local_entity_id, "sale-e1");
  EXPECT_EQ(batch[1].device_id, "dev-x");
  EXPECT_EQ(batch[1].type, "box.opened");
  EXPECT_EQ(batch[1].payload_json, "{\"a\":1}");

  // As text 'e15' sorts after 'e1' and before 'e2', so the bad row has a readable one on either
  // side. Its payload is a blob, which SQLite does not convert to text on insert. The insert uses
  // c because the guard is still held.
  ASSERT_TRUE(c.exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, created_at, updated_at) VALUES "
                     "('e15', 1, 'd', 'x', 't', 'o', 'h', X'7B7D', 'e15', 'u')")
                  .ok());
  EXPECT_FALSE(read_outbox_batch(c, kPushBatchSql, values).ok()) << "the middle row's payload is no text";
}

TEST_F(SaleSyncRowsTest, OriginEventOfTheCompanyOrNone) {
  add_event("e1", "'dev-a'", "'{}'");
  add_event("e2", "'dev-a'", "'{}'", "'sale.updated'");
  add_event("e3", "X'00'", "'{}'");
  auto guard = database().lock();
  auto& c = guard.conn();
  // The answer has two layers: the outer result says whether the read worked, the optional inside
  // it whether a row matched. The checks below use .value() for no row and .ok() for a failure.
  const auto origin = read_sale_origin_event(c, 1, "e1").value();
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->local_entity_id, "sale-e1");
  EXPECT_EQ(origin->device_id, "dev-a");
  EXPECT_EQ(origin->payload_hash, "he1");
  EXPECT_EQ(origin->remote_id, std::nullopt);
  EXPECT_FALSE(read_sale_origin_event(c, 2, "e1").value());
  EXPECT_FALSE(read_sale_origin_event(c, 1, "e2").value()) << "not a sale.created event";
  EXPECT_FALSE(read_sale_origin_event(c, 1, "e3").ok()) << "an unreadable device is a failure, not no row";
}

TEST_F(SaleSyncRowsTest, JournalLinesInBothForms) {
  // The initialisers run description, account, debit, credit, whereas the expected text has its
  // keys in alphabetical order. The negative account must pass through unchanged.
  const std::vector<JournalLine> lines = {{"Venta", 4101, 12.5, 0}, {"", -7, 0, 12.5}};
  EXPECT_EQ(json::write_value(journal_lines_described_json(lines)),
            R"([{"account_id":4101,"credit":0.0,"debit":12.5,"description":"Venta"},)"
            R"({"account_id":-7,"credit":12.5,"debit":0.0,"description":""}])");
  EXPECT_EQ(json::write_value(journal_lines_short_json(lines)),
            R"([{"account_id":4101,"credit":0.0,"debit":12.5},{"account_id":-7,"credit":12.5,"debit":0.0}])");
  EXPECT_EQ(journal_lines_short_json({}), json::Json::array());
}

TEST_F(SaleSyncRowsTest, TaxCodesSortByTypeWithBlanksForNulls) {
  EXPECT_EQ(call("get_tax_codes").json, "[]");
  // The rows go in out of order. The one without a type comes first, and within IVA code 303
  // precedes 725 although it was inserted later.
  exec("INSERT INTO tax_codes_local (remote_id, code, percentage, type, name, updated_at) VALUES "
       "(3, '725', 30, 'IVA', 'Retención IVA 30%', 'u'), (1, '312', 1.75, 'RENTA', NULL, 'u'), "
       "(2, '303', 10, 'IVA', 'Honorarios', 'u'), (9, '999', 0, NULL, NULL, 'u')");
  EXPECT_EQ(call("get_tax_codes").json,
            R"([{"id":9,"code":"999","percentage":0.0,"type":"","name":""},)"
            R"({"id":2,"code":"303","percentage":10.0,"type":"IVA","name":"Honorarios"},)"
            R"({"id":3,"code":"725","percentage":30.0,"type":"IVA","name":"Retención IVA 30%"},)"
            R"({"id":1,"code":"312","percentage":1.75,"type":"RENTA","name":""}])");

  // Renaming the table makes the next read fail with SQLite's own message, which the command must
  // append to its sentence. It comes last because the command cannot read its table afterwards.
  exec("ALTER TABLE tax_codes_local RENAME TO tax_codes_gone");
  const auto failed = call("get_tax_codes");
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.json.find("Error consultando códigos: no such table: tax_codes_local"), std::string::npos)
      << failed.json;
}

TEST_F(SaleSyncRowsTest, WithholdingLinesOfIncomeAndIva) {
  // Each line holds code, base, percentage and amount: 15 at 30 percent gives 4.5. The second line
  // has four different numbers, so swapped fields would show.
  const std::vector<RetentionLineInput> lines = {{312, 100, 2, 2}, {725, 15, 30, 4.5}};
  // The comparison is on text, so key order counts, and so does the integer 0 of subTotalBase0
  // beside the decimal 100.0.
  EXPECT_EQ(json::write_text(build_income_withholding_lines(lines)),
            R"([{"subTotalDif0":100.0,"subTotalBase0":0,"codigo":312,"retentionPor":2.0,"valueIncome":2.0},)"
            R"({"subTotalDif0":15.0,"subTotalBase0":0,"codigo":725,"retentionPor":30.0,"valueIncome":4.5}])");
  EXPECT_EQ(json::write_text(build_iva_withholding_lines(lines)),
            R"([{"retentionIva15":100.0,"codigo":312,"retentionPor":2.0,"valueIncome":2.0},)"
            R"({"retentionIva15":15.0,"codigo":725,"retentionPor":30.0,"valueIncome":4.5}])");
  EXPECT_EQ(build_income_withholding_lines({}), json::Json::array());
  EXPECT_EQ(build_iva_withholding_lines({}), json::Json::array());
}

class SplitLineCostTest : public SaleSyncRowsTest {
 protected:
  // line_cost and covered are SQL fragments so that they can be NULL. The price goes through fmt,
  // which writes digits that read back as the same double; std::to_string would cut it to six
  // decimals and the exact price match could miss.
  void add_cost_line(const std::string& id, std::int64_t unit, double price, const std::string& line_cost,
                     const std::string& covered, double quantity = 4) {
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, quantity, "
         "unit_price, unit_cost, total, total_price, tax_percent, line_cost, line_cost_quantity, "
         "line_cost_includes_tax, created_at, updated_at) VALUES ('" + id + "', 'src', 1, 10, " +
         std::to_string(unit) + ", " + std::to_string(quantity) + ", " + fmt::format("{}", price) +
         ", 2.5, 1, 1, 15, " + line_cost + ", " + covered + ", 1, 'c', 'u')");
  }
  // Sale, company and product are fixed; only unit, price and quantity select the line. The lock
  // ends with the call, so a test can run exec() between two lookups.
  Result<std::optional<SplitLineCost>> lookup(std::optional<std::int64_t> unit, double price, double quantity) {
    auto guard = database().lock();
    return split_source_line_cost(guard.conn(), "src", 1, 10, unit, price, quantity);
  }
};

TEST_F(SplitLineCostTest, TheSourceCostScaledOrNoneOrAmbiguous) {
  exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
       "VALUES ('src', 1, 1, 1, 0, 'd', 'c', 'u')");
  // The detail rows name no type_product, so this catalogue type decides is_stock until the
  // updates at the end of the test.
  exec("INSERT INTO products_local (remote_id, empresa_id, name, type_product, updated_at) "
       "VALUES (10, 1, 'Pizza', '6', 'u')");
  add_cost_line("a", 1, 3.5, "10.0", "NULL");
  add_cost_line("b", 2, 1.25, "10.0", "0");
  add_cost_line("c", 3, 0.1, "1.0", "3");
  add_cost_line("d", 3, 0.2, "NULL", "NULL");
  add_cost_line("e1", 4, 9, "10.0", "4");
  add_cost_line("e2", 4, 9, "12.0", "4");
  add_cost_line("f1", 5, 7, "10.0", "4");
  add_cost_line("f2", 5, 7, "10.0", "4");

  const auto scaled = lookup(1, 3.5, 1).value();
  ASSERT_TRUE(scaled);
  // Line a stores no covered quantity (NULL), so its own quantity of 4 divides the cost: 10 * 1 /
  // 4 = 2.5. Line b stores 0 instead, which means no scaling at all.
  EXPECT_DOUBLE_EQ(scaled->line_cost, 2.5) << "a quarter of the four units' cost";
  EXPECT_DOUBLE_EQ(scaled->unit_cost, 2.5);
  EXPECT_DOUBLE_EQ(scaled->tax_percent, 15);
  EXPECT_TRUE(scaled->line_cost_includes_tax);
  EXPECT_FALSE(scaled->is_stock) << "the catalogue calls it a service";

  EXPECT_DOUBLE_EQ(lookup(2, 1.25, 3).value()->line_cost, 10) << "no covered quantity: the whole cost";
  // One of three covered units of a cost of 1.0 is a third, rounded to six decimals; the unrounded
  // third would fail this comparison.
  EXPECT_DOUBLE_EQ(lookup(3, 0.1, 1).value()->line_cost, 0.333333);
  EXPECT_FALSE(lookup(3, 0.2, 1).value()) << "a line without a stored cost";
  EXPECT_FALSE(lookup(1, 3.5000000001, 1).value()) << "prices compare exactly";
  EXPECT_DOUBLE_EQ(lookup(std::nullopt, 1.25, 2).value()->line_cost, 10) << "any unit when none is given";
  EXPECT_DOUBLE_EQ(lookup(5, 7, 2).value()->line_cost, 5) << "identical costs are one combination";

  // Lines e1 and e2 share unit and price but cost 10 and 12, so the lookup refuses rather than
  // pick one. Lines f1 and f2 agree on the cost and gave 10 * 2 / 4 = 5.
  const auto ambiguous = lookup(4, 9, 1);
  ASSERT_FALSE(ambiguous.ok());
  EXPECT_EQ(ambiguous.error().message, "No se puede identificar el costo original de la línea repartida");

  // A type stored on the line itself outranks the catalogue: 'combo' makes it stock while product
  // 10 keeps its type.
  exec("UPDATE sale_details SET type_product = 'combo' WHERE local_id = 'c'");
  EXPECT_TRUE(lookup(3, 0.1, 1).value()->is_stock);
  exec("UPDATE sale_details SET type_product = 'pieza' WHERE local_id = 'c'");
  EXPECT_FALSE(lookup(3, 0.1, 1).value()->is_stock);
  exec("UPDATE sale_details SET type_product = '' WHERE local_id = 'c'");
  EXPECT_TRUE(lookup(3, 0.1, 1).value()->is_stock);
}

TEST_F(SplitLineCostTest, ADatabaseFailureIsAnswered) {
  // No sale is needed here: the query names the column, so it fails before any row is looked for.
  exec("ALTER TABLE sale_details RENAME COLUMN line_cost_quantity TO gone");
  const auto failed = lookup(1, 1, 1);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("line_cost_quantity"), std::string::npos) << failed.error().message;
  EXPECT_EQ(presentation_read_error(10, failed.error()).message,
            "No se pudo resolver la presentación del producto 10: " + failed.error().message);
}

}  // namespace
}  // namespace mq::sales
