// get_box_product_sales: the lines of the box's sales, with the name and
// category fallbacks, for open, closed and deleted boxes.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/cash/cash_register/cash_fixture.hpp"

namespace mq {
namespace {

using json::Json;

class BoxProductSalesTest : public testing::CashFixture {
 protected:
  void SetUp() override {
    CashFixture::SetUp();
    // The administrator's view: every user's box.
    grant({"record_view"});
    exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (4, 1, 'Bebidas', 'x')");
    exec("INSERT INTO products_local (remote_id, empresa_id, name, category_id, updated_at) VALUES "
         "(1, 1, 'Agua', 4, 'x'), (2, 1, 'Pan', NULL, 'x')");
  }
  void add_line(const char* sale, std::int64_t product, const char* custom_name, const char* product_name,
                double quantity, double unit_price) {
    static int next = 0;
    const auto text = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("NULL"); };
    exec("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, custom_name, product_name, created_at, updated_at) VALUES ('line-" +
         std::to_string(++next) + "', '" + sale + "', 1, " + std::to_string(product) + ", " + std::to_string(quantity) +
         ", " + std::to_string(unit_price) + ", 0, " + std::to_string(quantity * unit_price) + ", " +
         text(custom_name) + ", " + text(product_name) + ", 'x', 'x')");
  }
  Json lines(const char* box) { return ok("get_box_product_sales", Json{{"boxLocalId", box}}); }
  // The lines as "HH:MM name/category;", sorted: lines of one sale come in
  // no stated order. Checks that the answer itself is in date order.
  static std::string names(const Json& lines) {
    std::vector<std::string> entries;
    std::string previous;
    for (const auto& line : lines) {
      const std::string date = line["date"].get<std::string>();
      EXPECT_LE(previous, date);
      previous = date;
      entries.push_back(date.substr(11, 5) + " " + line["product_name"].get<std::string>() + "/" +
                        line["category_name"].get<std::string>() + ";");
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& e : entries) out += e;
    return out;
  }
};

TEST_F(BoxProductSalesTest, ListsTheOwnersLinesWithTheirFallbacks) {
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00");
  add_sale("s-open", kUser, "2025-03-01T08:00:00+00:00", 1);       // at the opening
  add_sale("s-mid", kUser, "2025-03-01T10:00:00+00:00", 1);
  add_sale("s-other-user", 8, "2025-03-01T10:00:00+00:00", 1);
  add_sale("s-deleted", kUser, "2025-03-01T10:00:00+00:00", 1, "2025-03-01T11:00:00+00:00");
  add_sale("s-before", kUser, "2025-03-01T07:59:59+00:00", 1);
  add_line("s-open", 1, "Agua grande", "Agua", 2, 0.5);   // custom name first
  add_line("s-mid", 1, nullptr, "Agua 1L", 1, 1);         // stored product name
  add_line("s-mid", 2, nullptr, nullptr, 3, 0.25);        // catalogue name, no category
  add_line("s-mid", 77, nullptr, nullptr, 1, 9);          // unknown product
  add_line("s-mid", 1, nullptr, nullptr, 1, 1);           // the same product again, listed again
  add_line("s-other-user", 1, nullptr, nullptr, 1, 1);
  add_line("s-deleted", 1, nullptr, nullptr, 1, 1);
  add_line("s-before", 1, nullptr, nullptr, 1, 1);

  const Json open = lines("box-a");
  EXPECT_EQ(names(open),
            "08:00 Agua grande/Bebidas;10:00 Agua 1L/Bebidas;10:00 Agua/Bebidas;10:00 Pan/Sin categoria;"
            "10:00 Producto #77/Sin categoria;");
  EXPECT_EQ(open[0].dump(),
            "{\"date\":\"2025-03-01T08:00:00+00:00\",\"product_name\":\"Agua grande\",\"category_name\":\"Bebidas\","
            "\"quantity\":2.0,\"unit_price\":0.5,\"total\":1.0}");

  // Another user asking sees the owner's lines; a closed box ends at its
  // close, a sale at the close itself included; a deleted box is answered.
  sign_in(kCompany, 8);
  exec("UPDATE boxes_local SET status = 1, closed_at = '2025-03-01T10:00:00+00:00', deleted_at = 'x'");
  add_sale("s-after-close", kUser, "2025-03-01T10:00:01+00:00", 1);
  add_line("s-after-close", 1, nullptr, nullptr, 1, 1);
  EXPECT_EQ(names(lines("box-a")), names(open));
}

// The lines are those of the sales the box report counts: an order still
// open at its table is no sale yet, a debt entered from older books none of
// the box's, and a reopened box leaves out the spell it stood closed, when
// another box of its owner sold.
TEST_F(BoxProductSalesTest, TheLinesAreThoseOfTheSalesTheReportCounts) {
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00");
  exec("INSERT INTO box_reopenings (box_local_id, closed_at, reopened_at) VALUES "
       "('box-a', '2025-03-01T09:00:00+00:00', '2025-03-01T11:00:00+00:00')");
  add_sale("s-sold", kUser, "2025-03-01T08:30:00+00:00", 1);
  add_sale("s-order", kUser, "2025-03-01T08:40:00+00:00", 1);
  exec("UPDATE sales SET statut = 'Ordenado' WHERE local_id = 's-order'");
  add_sale("s-old-debt", kUser, "2025-03-01T08:50:00+00:00", 1);
  exec("UPDATE sales SET origin = 'pending_account' WHERE local_id = 's-old-debt'");
  add_sale("s-while-closed", kUser, "2025-03-01T10:00:00+00:00", 1);
  add_sale("s-reopened", kUser, "2025-03-01T11:30:00+00:00", 1);
  for (const char* sale : {"s-sold", "s-order", "s-old-debt", "s-while-closed", "s-reopened"}) {
    add_line(sale, 1, nullptr, sale, 1, 1);
  }
  EXPECT_EQ(names(lines("box-a")), "08:30 s-sold/Bebidas;11:30 s-reopened/Bebidas;");
  EXPECT_EQ(ok("get_box_report", Json{{"boxLocalId", "box-a"}})["sales_count"], 2);
}

TEST_F(BoxProductSalesTest, AnUnreadableLineIsLeftOutAndAnUnreadableBoxIsNotFound) {
  insert_box("box-a", kUser, "2025-03-01T08:00:00+00:00");
  add_sale("s-mid", kUser, "2025-03-01T10:00:00+00:00", 1);
  add_line("s-mid", 1, nullptr, nullptr, 1, 1);
  add_line("s-mid", 2, nullptr, nullptr, 3, 0.25);
  exec("UPDATE sale_details SET quantity = 'tres' WHERE product_id = 2");
  EXPECT_EQ(names(lines("box-a")), "10:00 Agua/Bebidas;");
  exec("UPDATE boxes_local SET user_id = 'ana' WHERE local_id = 'box-a'");
  EXPECT_EQ(refused("get_box_product_sales", Json{{"boxLocalId", "box-a"}}), "Caja no encontrada");
}

TEST_F(BoxProductSalesTest, UnknownBoxesAndEmptyBoxes) {
  EXPECT_EQ(refused("get_box_product_sales", Json{{"boxLocalId", "nope"}}), "Caja no encontrada");
  EXPECT_EQ(refused("get_box_product_sales", Json{{"boxLocalId", 5}}),
            "Dato inválido en «boxLocalId» del comando get_box_product_sales: se esperaba un texto y llegó un número");
  insert_box("box-empty", kUser, "2025-03-01T08:00:00+00:00");
  EXPECT_EQ(call("get_box_product_sales", Json{{"boxLocalId", "box-empty"}}).json, "[]");
}

}  // namespace
}  // namespace mq
