// The complete price and stock projection a pulled product must carry.
#include <gtest/gtest.h>

#include "sync_outbox/product_page_check.hpp"

namespace mq::sync_outbox {
namespace {

// The labelled products start from a small valid shape and most break it in one place, so a
// refusal points to the rule named by its label.
TEST(ProductPageCheck, EveryBrokenRuleRefusesTheProduct) {
  struct Case { const char* label; const char* product; bool valid; };
  // Ids must be positive integers, unique within their own list only: 3 may be both a price and a
  // warehouse, while 3.0 is refused for its form. Prices must be JSON numbers and pvp may be
  // absent or null. A quantity may also be text, but then the whole text has to be a finite
  // number: "-1.5e3" passes, "12,50" and " 12.5" do not, and "1e999" is beyond the largest double,
  // about 1.8e308. Keys are case-sensitive, so unit_price does not count as Unit_price.
  const Case cases[] = {
      {"complete", R"({"Unit_price":1.5,"prices":[{"id":1,"price":2,"pvp":null}],"warehouses":[{"warehouse_id":1,"qte":"12.50"}]})", true},
      {"empty lists", R"({"Unit_price":0,"prices":[],"warehouses":[]})", true},
      {"same id in both lists", R"({"Unit_price":1,"prices":[{"id":3,"price":1}],"warehouses":[{"warehouse_id":3,"qte":-2}]})", true},
      {"exponent text", R"({"Unit_price":1,"prices":[],"warehouses":[{"warehouse_id":1,"qte":"-1.5e3"}]})", true},
      {"repeated price id", R"({"Unit_price":1,"prices":[{"id":1,"price":1},{"id":1,"price":2}],"warehouses":[]})", false},
      {"repeated warehouse", R"({"Unit_price":1,"prices":[],"warehouses":[{"warehouse_id":2,"qte":1},{"warehouse_id":2,"qte":1}]})", false},
      {"decimal comma", R"({"Unit_price":1,"prices":[],"warehouses":[{"warehouse_id":1,"qte":"12,50"}]})", false},
      {"leading space", R"({"Unit_price":1,"prices":[],"warehouses":[{"warehouse_id":1,"qte":" 12.5"}]})", false},
      {"inf", R"({"Unit_price":1,"prices":[],"warehouses":[{"warehouse_id":1,"qte":"inf"}]})", false},
      {"too large", R"({"Unit_price":1,"prices":[],"warehouses":[{"warehouse_id":1,"qte":"1e999"}]})", false},
      {"pvp as text", R"({"Unit_price":1,"prices":[{"id":1,"price":1,"pvp":"2"}],"warehouses":[]})", false},
      {"price as text", R"({"Unit_price":1,"prices":[{"id":1,"price":"1"}],"warehouses":[]})", false},
      {"id 0", R"({"Unit_price":1,"prices":[{"id":0,"price":1}],"warehouses":[]})", false},
      {"negative id", R"({"Unit_price":1,"prices":[{"id":-2,"price":1}],"warehouses":[]})", false},
      {"id with a fraction", R"({"Unit_price":1,"prices":[{"id":3.0,"price":1}],"warehouses":[]})", false},
      {"lower-case unit price", R"({"unit_price":1,"prices":[],"warehouses":[]})", false},
      {"stock without qte", R"({"Unit_price":1,"prices":[],"warehouses":[{"warehouse_id":1}]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every text here is well-formed JSON, so a refusal comes from the check and not from parsing.
    const auto checked = validate_product_page(json::Json::parse(c.product));
    EXPECT_EQ(checked.ok(), c.valid);
    // All the broken rules share one message, which means only the traced label tells which case
    // failed.
    if (!checked.ok()) EXPECT_EQ(checked.error().message, "La proyección de precios y existencias completos es inválida.");
  }
}

}  // namespace
}  // namespace mq::sync_outbox
