// What the admin list and the sale screens read: paging, the name search,
// the validity flag and the served list on the company's calendar, and the
// categories of the products in a cart.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <set>

#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Stores promotions directly in the table and reads them back through the commands, signed in as
// the company. Rows of company 2 and deleted rows are added to show that they stay out.
class PromotionListsTest : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the sign-in would go on with a fixture that is not ready.
    if (HasFatalFailure()) return;
    sign_in();
  }
  // A stored promotion; `extra` are more "column, value" pairs of the row.
  void store_promotion(const std::string& id, const std::string& name, int priority = 0, int active = 1,
                       const std::string& starts_on = "NULL", const std::string& ends_on = "NULL",
                       const std::string& extra_columns = "", const std::string& extra_values = "",
                       std::int64_t empresa_id = kCompany) {
    // The dates and the extra pairs go in as SQL text. A date brings its own quotes, as in
    // "'2025-03-01'", and the extras begin with a comma, since they follow the last column and the
    // last value.
    exec(fmt::format("INSERT INTO promotions_local (local_id, empresa_id, name, kind, scope, percent, priority, "
                     "is_active, starts_on, ends_on, created_at, updated_at{}) VALUES ('{}', {}, '{}', 'percent', "
                     "'all', 10, {}, {}, {}, {}, 'x', 'x'{})",
                     extra_columns, id, empresa_id, name, priority, active, starts_on, ends_on, extra_values));
  }
  static std::vector<std::string> names_of(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["name"]);
    return out;
  }
  std::vector<std::string> listed(const Json& args) { return names_of(ok("list_promotions", args)["promotions"]); }
};

TEST_F(PromotionListsTest, PagesAreOrderedAndBounded) {
  // These 32 have priority 0 and names from "Promo 00" to "Promo 31", enough to fill more than one
  // page.
  for (int i = 0; i < 32; ++i) store_promotion(fmt::format("p{:02}", i), fmt::format("Promo {:02}", i));
  store_promotion("paused", "A pausada", 9, 0);
  store_promotion("high", "Z alta", 5);
  store_promotion("lower", "a minúscula", 1);
  store_promotion("upper", "B mayúscula", 1);
  store_promotion("gone", "Borrada", 0, 1, "NULL", "NULL", ", deleted_at", ", 'x'");
  store_promotion("foreign", "Ajena", 0, 1, "NULL", "NULL", "", "", 2);
  const Json first = ok("list_promotions");
  // The total counts the whole list, not the page: 32 numbered promotions and the paused, high,
  // lower and upper ones make 36. The page itself holds 30 rows when no size is given.
  EXPECT_EQ(first["total"], 36);
  ASSERT_EQ(first["promotions"].size(), 30u);
  const auto names = names_of(first["promotions"]);
  // Active promotions come first, then the higher priority, then the name in byte order, which
  // puts "B" before "a".
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"Z alta", "B mayúscula", "a minúscula", "Promo 00"}));
  // The paused promotion has the highest priority, 9, and still closes the last page, because
  // being active is compared first.
  EXPECT_EQ(listed({{"page", 2}}).back(), "A pausada");
  struct Case {
    const char* label;
    Json args;
    std::size_t rows;
    std::string first;
  };
  // Sizes and pages below 1 are raised to 1. On the far page, the offset of (page - 1) * 100 does
  // not fit in 64 bits, and the answer must still be an empty page. With two rows a page, page 2
  // starts at the third row, "a minúscula".
  const Case cases[] = {
      {"perPage 0 is one row", {{"perPage", 0}}, 1, "Z alta"},
      {"perPage beyond the cap", {{"perPage", 500000}}, 36, "Z alta"},
      {"page 0 is page 1", {{"page", 0}, {"perPage", 2}}, 2, "Z alta"},
      {"page 2 of two", {{"page", 2}, {"perPage", 2}}, 2, "a minúscula"},
      {"far page", {{"page", 9223372036854775807LL}, {"perPage", 100}}, 0, ""},
      {"only active", {{"onlyActive", true}, {"perPage", 100}}, 35, "Z alta"},
      {"null flags", {{"onlyActive", nullptr}, {"search", nullptr}, {"perPage", 100}}, 36, "Z alta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto got = listed(c.args);
    EXPECT_EQ(got.size(), c.rows);
    // The far page has no first row, and front() on an empty vector is undefined.
    if (!got.empty()) EXPECT_EQ(got.front(), c.first);
  }
}

TEST_F(PromotionListsTest, SearchIsALikePatternOnTheName) {
  store_promotion("a", "2x1 Bebidas");
  store_promotion("b", "Bebidas 50% off");
  store_promotion("c", "Bebidas 50 off");
  store_promotion("d", "Snack_Box");
  store_promotion("e", "SnackXBox");
  struct Case {
    const char* search;
    std::vector<std::string> names;
    int total;
  };
  // The search is trimmed, ignores case and matches anywhere in the name. With "50%" the sign
  // stands for any text, so "50 off" is found too. A search of only blanks filters nothing. Names
  // are in byte order: the blank comes before "%", and "X" before "_".
  const Case cases[] = {
      {"  bebidas ", {"2x1 Bebidas", "Bebidas 50 off", "Bebidas 50% off"}, 3},
      {"50%", {"Bebidas 50 off", "Bebidas 50% off"}, 2},  // % keeps its meaning
      {"k_b", {"SnackXBox", "Snack_Box"}, 2},               // so does _
      {"   ", {"2x1 Bebidas", "Bebidas 50 off", "Bebidas 50% off", "SnackXBox", "Snack_Box"}, 5},
      {"nada", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    const Json page = ok("list_promotions", {{"search", c.search}});
    EXPECT_EQ(names_of(page["promotions"]), c.names);
    EXPECT_EQ(page["total"], c.total);
  }
}

// The company is in Guayaquil (UTC-5): at 22:00 of March 1st there, the UTC
// date is already March 2nd.
TEST_F(PromotionListsTest, TodayIsTheCompanysDate) {
  // By the UTC date, "ends-today" would be over and "starts-tomorrow" would be running; the flags
  // below must say the opposite.
  time::for_test_set_now(time::parse_rfc3339("2025-03-02T03:00:00Z"));
  store_promotion("ends-today", "Termina hoy", 0, 1, "NULL", "'2025-03-01'");
  store_promotion("starts-today", "Empieza hoy", 0, 1, "'2025-03-01'", "NULL");
  store_promotion("starts-tomorrow", "Empieza mañana", 0, 1, "'2025-03-02'", "NULL");
  store_promotion("ended", "Terminó ayer", 0, 1, "NULL", "'2025-02-28'");
  store_promotion("open", "Sin fechas");
  store_promotion("paused", "Pausada", 0, 0);
  store_promotion("gone", "Borrada", 0, 1, "NULL", "NULL", ", deleted_at", ", 'x'");
  std::map<std::string, bool> flags;
  const Json listed = ok("list_promotions");
  for (const auto& row : listed["promotions"]) flags[row["local_id"]] = row["in_date_range"];
  // The first and the last day both belong to the range, and a missing date sets no limit. The
  // flag is about dates alone: the paused promotion has it as true. The deleted one is not listed
  // at all.
  EXPECT_EQ(flags, (std::map<std::string, bool>{{"ends-today", true},
                                                {"starts-today", true},
                                                {"starts-tomorrow", false},
                                                {"ended", false},
                                                {"open", true},
                                                {"paused", true}}));
  EXPECT_EQ(ok("get_promotion", {{"localId", "starts-tomorrow"}})["in_date_range"], false);
  // The served list needs both an active promotion and a date in range. With equal priorities the
  // names decide the order.
  EXPECT_EQ(names_of(ok("list_active_promotions")),
            (std::vector<std::string>{"Empieza hoy", "Sin fechas", "Termina hoy"}));
  // This is midnight in Guayaquil, the start of March 2nd: the promotion that ended on the 1st
  // drops out and the one starting on the 2nd comes in.
  time::for_test_set_now(time::parse_rfc3339("2025-03-02T05:00:00Z"));
  EXPECT_EQ(names_of(ok("list_active_promotions")),
            (std::vector<std::string>{"Empieza hoy", "Empieza mañana", "Sin fechas"}));
}

TEST_F(PromotionListsTest, ServedPromotionsCarryTheirTargets) {
  store_promotion("all", "b todo", 1);
  // The hours run past midnight, from 22:00 to 02:00, and are served as they are stored.
  store_promotion("mixed", "B mixta", 1, 1, "NULL", "NULL", ", weekdays, time_from, time_to, min_amount",
                  ", '6,7', '22:00', '02:00', 5");
  // store_promotion writes the scope 'all' itself, so another scope has to be set afterwards.
  exec("UPDATE promotions_local SET scope = 'product' WHERE local_id = 'mixed'");
  store_promotion("top", "z primera", 4);
  exec("INSERT INTO promotion_targets_local (promotion_local_id, target_type, target_id) VALUES "
       "('mixed', 'product', 5), ('mixed', 'category', 9), ('mixed', 'product', -3), ('mixed', 'brand', 11)");
  const Json served = ok("list_active_promotions");
  // Priority 4 comes first; the other two share priority 1, and in byte order "B" goes before "b".
  EXPECT_EQ(names_of(served), (std::vector<std::string>{"z primera", "B mixta", "b todo"}));
  // The whole text is compared, so a new, missing or moved member fails here. The product ids come
  // as 5 and then -3, as they were inserted and not by value.
  EXPECT_EQ(served[1].dump(),
            R"({"local_id":"mixed","name":"B mixta","kind":"percent","scope":"product","percent":10.0,)"
            R"("buy_qty":null,"pay_qty":null,"fixed_price":null,"min_qty":null,"min_amount":5.0,)"
            R"("weekdays":"6,7","time_from":"22:00","time_to":"02:00","priority":1,"product_ids":[5,-3],)"
            R"("category_ids":[9,11]})");
  // A promotion without targets still has both lists, empty rather than null.
  EXPECT_EQ(served[2]["product_ids"].dump() + served[2]["category_ids"].dump(), "[][]");
}

TEST_F(PromotionListsTest, CategoriesOfTheCartsProducts) {
  seed_product(5, "Cola");
  seed_product(6, "Pan");
  seed_product(-4, "Local");
  seed_product(8, "Ajeno", 2);
  // Product 6 is left without a category, and product 8 gets one but belongs to company 2, so
  // neither may be in the answer.
  exec("UPDATE products_local SET category_id = 30 WHERE remote_id IN (5, -4, 8)");
  // Product 5 is asked for twice and 77 does not exist.
  const Json pairs = ok("fetch_product_categories", {{"productIds", {5, 6, 5, -4, 8, 77}}});
  std::set<std::string> got;
  for (const auto& p : pairs) got.insert(p.dump());
  EXPECT_EQ(got, (std::set<std::string>{"[-4,30]", "[5,30]"}));
  // The set would hide a repeated pair, so the number of pairs is checked as well: product 5 is
  // answered once.
  EXPECT_EQ(pairs.size(), 2u);
  sign_out();
  // With no products to look up, the answer is an empty list even when signed out.
  EXPECT_EQ(ok("fetch_product_categories", {{"productIds", Json::array()}}).dump(), "[]");
}

}  // namespace
}  // namespace mq::testing
