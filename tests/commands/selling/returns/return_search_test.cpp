// The return screen's reads: which sales a query finds and whether each has
// lines left, and one sale with what each line still allows to return.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "commands/selling/returns/return_fixture.hpp"

namespace mq::testing {
namespace {

class ReturnSearchTest : public ReturnFixture {
 protected:
  // Joins the ids in the order of the answer, each followed by a space, so one comparison checks
  // both which sales were found and how they are sorted. No match gives an empty string.
  std::string found(const std::string& query) {
    std::string ids;
    for (const auto& row : ok("search_sales_for_return", {{"query", query}})) {
      ids += row["local_id"].get<std::string>() + " ";
    }
    return ids;
  }
};

TEST_F(ReturnSearchTest, ABlankQueryListsTheFiftyNewestLiveSalesOfTheCompany) {
  // The minutes run from 01 to 52 and are padded to two digits, so the dates sort as text in the
  // order of i. Of the 52 sales the limit of fifty drops the two oldest, s01 and s02.
  for (int i = 1; i <= 52; ++i) {
    store_sale({.local_id = fmt::format("s{:02d}", i), .date = fmt::format("2025-02-01T10:{:02d}:00+00:00", i)});
  }
  // This sale and the next are dated after all the others, so they would take the first places if
  // the filter on removal or company failed.
  store_sale({.local_id = "gone", .date = "2026-01-01T00:00:00+00:00", .deleted_at = "2026-01-02"});
  store_sale({.local_id = "other", .date = "2026-01-01T00:00:00+00:00", .empresa_id = 2});
  // Spaces and a tab are trimmed away and count as no query.
  const auto rows = ok("search_sales_for_return", {{"query", " \t "}});
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[0]["local_id"], "s52");
  EXPECT_EQ(rows[49]["local_id"], "s03");
  for (const auto& row : rows) {
    EXPECT_NE(row["local_id"], "gone");
    EXPECT_NE(row["local_id"], "other");
  }
}

TEST_F(ReturnSearchTest, MatchesNumberLocalIdOrClientNameWithoutCase) {
  // The client has a local id and a remote id because sales point at it by either one; both ways
  // must lead to its name. The dates below fall day by day, which fixes the order of the matches.
  add_client("cl1", 4, "Tienda Abcde", "0999");
  store_sale({.local_id = "by-ref", .date = "2025-03-05", .remote_ref = "X-aBc-1"});
  store_sale({.local_id = "by-id-ABC", .date = "2025-03-04"});
  store_sale({.local_id = "by-client", .date = "2025-03-03", .client_id = 4});
  store_sale({.local_id = "by-client-local", .date = "2025-03-02", .client_local_id = "cl1"});
  store_sale({.local_id = "none", .date = "2025-03-01", .remote_ref = "00012", .origin = "PedidosYa"});
  // The query is trimmed and matched inside the text: "abc" is found in "X-aBc-1", "by-id-ABC" and
  // "Tienda Abcde".
  EXPECT_EQ(found("  abc "), "by-ref by-id-ABC by-client by-client-local ");
  EXPECT_EQ(found("00012"), "none ") << "a sale PedidosYa collected is still found";
  // The underscore stands for the second zero of "00012".
  EXPECT_EQ(found("0_012"), "none ") << "an underscore typed is a wildcard";
  EXPECT_EQ(found("zzz"), "");
}

TEST_F(ReturnSearchTest, EveryKeyIsWrittenAndPendingLinesCountRows) {
  // No client 77 is added here, and the sale is answered with the name "Cliente".
  store_sale({.local_id = "v3", .date = "2025-03-02", .grand_total = 30, .paid_amount = 2, .client_id = 77});
  // Three lines of 5 each, so 15 units are sold and three return rows are needed before the sale
  // stops showing lines left.
  for (const char* line : {"d1", "d2", "d3"}) store_line("v3", line, 9, 5);
  // The rows are spread over two returns to show that they are counted for the sale as a whole.
  store_return({.local_id = "ra", .sale_local_id = "v3"});
  store_return({.local_id = "rb", .sale_local_id = "v3"});
  store_return_line("ra", "ra1", 9, 0.5);
  store_return_line("rb", "rb1", 9, 0.5);
  // Two rows against three lines leave one pending, so the flag is true.
  EXPECT_EQ(ok("search_sales_for_return", {{"query", "v3"}}).dump(),
            R"([{"local_id":"v3","remote_id":null,"ref_":null,"date":"2025-03-02","client_id":77,)"
            R"("client_name":"Cliente","receipt_type":"00","grand_total":30.0,"paid_amount":2.0,)"
            R"("payment_statut":"paid","type_return":null,"has_pending_return":true}])");
  store_return_line("rb", "rb2", 9, 0.5);
  EXPECT_EQ(ok("search_sales_for_return", {{"query", "v3"}})[0]["has_pending_return"], false)
      << "three return rows on a sale of three lines, whatever their quantities";
}

// Line "d1" sold 5 and had 2 returned, which leaves 3. The 1.5 returned of product 8 names no sale
// line, so it counts in full against both "d2" and "d3"; each sold 1, and the result stops at 0
// instead of going to -0.5.
TEST_F(ReturnSearchTest, ASaleForReturnShowsWhatEachLineStillAllows) {
  add_product({.id = 9, .name = "Clavo"});
  add_product({.id = 8, .name = "Tornillo"});
  store_sale({.local_id = "v1", .remote_id = 501, .remote_ref = "00042"});
  store_line("v1", "d1", 9, 5);
  store_line("v1", "d2", 8, 1);
  store_line("v1", "d3", 8, 1);
  // The line's own name must win over the product's "Clavo", and its quote mark must come out
  // escaped in the JSON.
  exec("UPDATE sale_details SET product_name = 'Clavo 2\"' WHERE local_id = 'd1'");
  store_return({.local_id = "ra", .sale_local_id = "v1"});
  store_return_line("ra", "ra1", 9, 2);
  store_return_line("ra", "ra2", 8, 1.5);
  // A return of another sale with the same product. If its 3 were counted, "d1" would allow 0 and
  // not 3.
  store_return({.local_id = "rother", .sale_local_id = "v2"});
  store_return_line("rother", "ro1", 9, 3);

  const auto sale = ok("get_sale_for_return", {{"saleLocalId", "v1"}});
  EXPECT_EQ(sale["remote_id"], 501);
  EXPECT_EQ(sale["ref_"], "00042");
  ASSERT_EQ(sale["details"].size(), 3u);
  struct Expect {
    const char* line;
    const char* name;
    double returned;
    double returnable;
  };
  const Expect expected[] = {{"d1", "Clavo 2\"", 2, 3}, {"d2", "Tornillo", 1.5, 0}, {"d3", "Tornillo", 1.5, 0}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.line);
    // Lines are looked up by id, whatever their order; without this flag a line absent from the
    // answer would pass unnoticed.
    bool seen = false;
    for (const auto& line : sale["details"]) {
      if (line["local_id"] != e.line) continue;
      seen = true;
      EXPECT_EQ(line["product_name"], e.name);
      EXPECT_EQ(line["already_returned"].get<double>(), e.returned);
      EXPECT_EQ(line["returnable_quantity"].get<double>(), e.returnable);
    }
    EXPECT_TRUE(seen);
  }
  const auto text = call("get_sale_for_return", {{"saleLocalId", "v1"}}).json;
  // Searched in the raw text, since the parsed values above would hide the order of the keys, the
  // form of the numbers and the escaping.
  EXPECT_NE(text.find(R"({"local_id":"d1","product_id":9,"product_name":"Clavo 2\"","product_code":null,)"
                      R"("sale_unit_id":null,"original_quantity":5.0,"unit_price":1.0,"total":5.0,"tax_net":0.0,)"
                      R"("tax_method":"1","tax_percent":0.0,"discount":0.0,"discount_method":"2",)"
                      R"("already_returned":2.0,"returnable_quantity":3.0})"),
            std::string::npos)
      << text;
}

// An infinite stored real (SQLite keeps an overflowing literal so) is
// answered null in the sale and in each line; a line's quantity and total
// must be usable numbers, as the returnable quantity is made of them.
TEST_F(ReturnSearchTest, ASaleForReturnAnswersAmountsThatAreNotFiniteAsNull) {
  add_product({.id = 9, .name = "Clavo"});
  store_sale({.local_id = "v1", .grand_total = 10});
  store_line("v1", "d1", 9, 5);
  store_line("v1", "d2", 9, 1);
  // 9e999 is beyond the range of a double, so SQLite stores infinity, for which JSON has no
  // number.
  exec("UPDATE sales SET grand_total = 9e999, paid_amount = -9e999 WHERE local_id = 'v1'");
  exec("UPDATE sale_details SET unit_price = 9e999, tax_net = -9e999 WHERE local_id = 'd1'");
  const auto answer = call("get_sale_for_return", {{"saleLocalId", "v1"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // Parsing again also shows that the answer is valid JSON.
  const json::Json sale = json::Json::parse(answer.json);
  EXPECT_EQ(sale["grand_total"], nullptr);
  EXPECT_EQ(sale["paid_amount"], nullptr);
  EXPECT_EQ(sale["remote_id"], nullptr);
  ASSERT_EQ(sale["details"].size(), 2u);
  for (const auto& line : sale["details"]) {
    SCOPED_TRACE(line.dump());
    // Just "d1" was given infinite amounts. "d2" must keep its numbers, so a null stays with the
    // line that caused it.
    const bool infinite = line["local_id"] == "d1";
    for (const char* key : {"unit_price", "tax_net"}) {
      // The key has to be present with a null, not left out.
      EXPECT_TRUE(line.contains(key)) << key;
      EXPECT_EQ(line[key].is_null(), infinite) << key;
    }
    EXPECT_TRUE(line["returnable_quantity"].is_number());
  }

  // One line without a usable quantity refuses the whole sale, even though "d1" could still be
  // worked out.
  exec("UPDATE sale_details SET quantity = 9e999 WHERE local_id = 'd2'");
  EXPECT_EQ(refused("get_sale_for_return", {{"saleLocalId", "v1"}}),
            "Error consultando devolución: la línea vendida no tiene cantidad o total válidos");
}

// Return lines name their sale line and count against it alone; one stored
// without naming any counts against the lines of its product in its unit.
TEST_F(ReturnSearchTest, EachLineCountsWhatWasReturnedFromIt) {
  add_product({.id = 9, .name = "Huevos"});
  // Gives unit 42 a factor of 12, so the two lines sell the same product in different units and
  // their quantities must not be mixed.
  add_unit(42, "*", 12);
  store_sale({.local_id = "v1"});
  store_line("v1", "loose", 9, 30);
  store_line("v1", "box", 9, 2, 42);
  store_return({.local_id = "ra", .sale_local_id = "v1"});
  store_return_line("ra", "named", 9, 1);
  // store_return_line sets neither the sale line nor the unit, so both are added here; the rows
  // that follow leave the sale line unset on purpose.
  exec("UPDATE sale_return_details_local SET sale_detail_local_id = 'box', sale_unit_id = 42 WHERE local_id = 'named'");
  store_return_line("ra", "older", 9, 4);
  store_return_line("ra", "older-box", 9, 0.5);
  exec("UPDATE sale_return_details_local SET sale_unit_id = 42 WHERE local_id = 'older-box'");
  const auto sale = ok("get_sale_for_return", {{"saleLocalId", "v1"}});
  std::string figures;
  for (const auto& line : sale["details"]) {
    figures += fmt::format("{} {} {}; ", line["local_id"].get<std::string>(), line["already_returned"].get<double>(),
                           line["returnable_quantity"].get<double>());
  }
  // "older" has no unit and counts against the loose line: 30 - 4 = 26. The box line takes the 1
  // that names it and the 0.5 returned in its unit: 2 - 1.5 = 0.5.
  EXPECT_EQ(figures, "loose 4 26; box 1.5 0.5; ");
}

TEST_F(ReturnSearchTest, ASaleForReturnIsRefusedOrEmptyAsItsOriginSays) {
  // A sale without lines is answered with an empty list, and a client id that leads to no client
  // gives the name "Cliente".
  store_sale({.local_id = "empty", .client_local_id = "cl9"});
  // The spaces and lower case show that the origin is trimmed and compared without case.
  store_sale({.local_id = "py", .origin = " pedidosya "});
  store_sale({.local_id = "gone", .deleted_at = "2025-03-02"});
  EXPECT_EQ(call("get_sale_for_return", {{"saleLocalId", "empty"}}).json,
            R"({"local_id":"empty","remote_id":null,"ref_":null,"date":"2025-03-01T14:00:00+00:00","client_id":0,)"
            R"("client_name":"Cliente","receipt_type":"00","sub_total":0.0,"tax_net":0.0,"grand_total":10.0,)"
            R"("tax_rate":0.0,"discount":0.0,"shipping":0.0,"paid_amount":10.0,"warehouse_id":2,)"
            R"("type_return":null,"details":[]})");
  EXPECT_EQ(refused("get_sale_for_return", {{"saleLocalId", "py"}}),
            "Esta venta la cobró PedidosYa y no se puede anular aquí.");
  // A removed sale reads the same as one that does not exist.
  for (const char* sale : {"gone", "missing"}) {
    EXPECT_EQ(refused("get_sale_for_return", {{"saleLocalId", sale}}), "Venta no encontrada");
  }
}

TEST_F(ReturnSearchTest, AnUnreadableReturnedSumFailsTheLoad) {
  add_product({.id = 9, .name = "Clavo"});
  store_sale({.local_id = "v1"});
  store_line("v1", "d1", 9, 5);
  store_return({.local_id = "ra", .sale_local_id = "v1"});
  store_return_line("ra", "ra1", 9, 2);
  // With the table renamed, the query for returned quantities fails. The load must fail with it:
  // taking the failure as nothing returned would offer all 5 when 2 are already back.
  exec("ALTER TABLE sale_return_details_local RENAME TO hidden_return_lines");
  EXPECT_EQ(refused("get_sale_for_return", {{"saleLocalId", "v1"}}),
            "Error consultando devolución: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  exec("ALTER TABLE hidden_return_lines RENAME TO sale_return_details_local");
}

}  // namespace
}  // namespace mq::testing
