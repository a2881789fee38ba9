// The request records of the product and stock commands, decoded on the
// command road: their keys, value rules and the decoder's exact texts.
#include <gtest/gtest.h>

#include <string>

#include "commands/catalog/inventory/records.hpp"
#include "commands/catalog/products/records.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// These tests need the shop because requests travel through the real commands. The class signs
// nobody in; tests that must get past decoding call sign_in() and grant() themselves.
class ProductRequestsTest : public testing::ShopFixture {};

// The object is taken by value, so the shared base request of a case table stays intact while each
// case gets its own altered copy.
Json without(Json object, const char* key) {
  object.erase(key);
  return object;
}

// Adds the key when it is missing and replaces its value otherwise.
Json with(Json object, const char* key, Json value) {
  object[key] = std::move(value);
  return object;
}

Json with_element(Json array, Json element) {
  array.push_back(std::move(element));
  return array;
}

// The first n elements of an array.
Json first_elements(const Json& array, std::size_t n) { return Json(array.begin(), array.begin() + static_cast<long>(n)); }

// The outcome of one record on both decoding roads, from a parsed value and
// from text: "ok" or the message (the text road's position left off).
template <class T>
std::pair<std::string, std::string> array_outcomes(const Json& array) {
  // The same array is decoded twice, once as a value and once after being written out as text, so
  // that differences between the two decoders show up side by side.
  auto from_value = json::decode<T>(array);
  auto from_text = json::decode_text<T>(json::write_text(array));
  std::string text_message = from_text.ok() ? "ok" : from_text.error().message;
  // When the message has no position, find() gives npos and substr() keeps the whole text, so "ok"
  // passes through unchanged.
  text_message = text_message.substr(0, text_message.find(" at line "));
  return {from_value.ok() ? "ok" : from_value.error().message, text_message};
}

// Array forms are read by position. This one has all 21 elements: the category sits at index 2 as
// text, the prices at index 17, the device at 18, and the two fields that may be left off at 19
// and 20. The price list mixes an array entry with an object entry on purpose.
const Json kFullForm = Json::array({"Arroz", "A1", "12", 4, "1", 1.5, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, false,
                                    Json::array({Json::array({nullptr, 2.0, nullptr, nullptr, nullptr, nullptr}),
                                                 Json{{"price", 3}}}),
                                    "d", "img", 7});
// All 20 elements, with the device at index 13 and the price list at 19. The six elements after
// the device may be left off, so the shortest accepted update has 14.
const Json kFullUpdate = Json::array({5, "Arroz", "A1", nullptr, 1, 4, "1", 1.5, 2.0, nullptr, nullptr, nullptr,
                                      nullptr, "d", "img", 7, true, "x", "y", Json::array()});
// All 8 elements. The reason at index 4 is null here but must still be present in an array, so the
// shortest accepted adjustment has 5.
const Json kFullAdjustment = Json::array({1, 2, "set", 3.5, nullptr, "L1", "2030-01-01", "lot-1"});

// No user is signed in by this test, yet the answers are about the request's data, so decoding
// comes before the commands' own checks. Each sentence gives the full path to the faulty value,
// including list positions such as prices[0].
TEST_F(ProductRequestsTest, RefusedRequestsNameTheFirstFaultInKeyOrder) {
  const Json form = product_form("Arroz", "A1");
  // A complete update request, from which the two update cases remove or spoil a single key.
  const Json update{{"remote_id", 5}, {"name", "Arroz"}, {"code", ""}, {"unit_id", 1}, {"tax_id", 4},
                    {"tax_method", "1"}, {"cost", 1.0}, {"price", 2.0}, {"device_id", "d"}};
  struct Case {
    const char* label;
    const char* command;
    Json request;
    const char* problem;
  };
  // Integers must be spelled as integers: 2.0 is refused for tax_id although its value is whole.
  // With both cost and name wrong, cost is reported because it sorts first. The array of 18 is one
  // short of the accepted 19, but the sentence names the full size of 21. The id
  // 9223372036854775808 is one above the largest signed 64-bit value.
  const Case cases[] = {
      {"no device id", "create_product", without(form, "device_id"), "Dato inválido en «request.device_id» del comando create_product: es obligatorio y no llegó"},
      {"no sin_lote on creation", "create_product", without(form, "sin_lote"), "Dato inválido en «request.sin_lote» del comando create_product: es obligatorio y no llegó"},
      {"sin_lote as a number", "create_product", with(form, "sin_lote", 1),
       "Dato inválido en «request.sin_lote» del comando create_product: se esperaba un valor lógico (true o false) y llegó un número"},
      {"brand id as text", "create_product", with(form, "brand_id", "12"),
       "Dato inválido en «request.brand_id» del comando create_product: se esperaba un número entero y llegó un texto"},
      {"tax id written with a fraction", "create_product", with(form, "tax_id", 2.0),
       "Dato inválido en «request.tax_id» del comando create_product: se esperaba un número entero y llegó un número"},
      {"cost sorts before name", "create_product", with(with(form, "name", 5), "cost", "x"),
       "Dato inválido en «request.cost» del comando create_product: se esperaba un número y llegó un texto"},
      {"price entry without price", "create_product", with(form, "prices", Json::array({Json{{"pvp", 1.0}}})),
       "Dato inválido en «request.prices[0].price» del comando create_product: es obligatorio y no llegó"},
      {"price entry quantity with a fraction", "create_product",
       with(form, "prices", Json::array({Json{{"price", 1.0}, {"minQuantity", 1.5}}})),
       "Dato inválido en «request.prices[0].minQuantity» del comando create_product: se esperaba un número entero y llegó un número"},
      {"price entry of another kind", "create_product", with(form, "prices", Json::array({7})),
       "Dato inválido en «request.prices[0]» del comando create_product: se esperaba un objeto y llegó un número"},
      {"array form one short", "create_product", Json::array({"a", "b", nullptr, 4, "1", 1.0, 1, nullptr, nullptr,
                                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               nullptr, false, Json::array()}),
       "Dato inválido en «request» del comando create_product: se esperaba una lista de 21 elementos y llegó una de 18"},
      {"a text instead of the record", "create_product", "x",
       "Dato inválido en «request» del comando create_product: se esperaba un objeto y llegó un texto"},
      {"camelCase keys are not ours", "delete_product", Json{{"remoteId", 3}, {"deviceId", "d"}},
       "Dato inválido en «request.remote_id» del comando delete_product: es obligatorio y no llegó"},
      {"id list element as text", "delete_products_bulk", Json{{"remote_ids", Json::array({1, "2"})}},
       "Dato inválido en «request.remote_ids[1]» del comando delete_products_bulk: se esperaba un número entero y llegó un texto"},
      {"id beyond the signed range", "bulk_update_product_taxes",
       Json{{"remote_ids", Json::array({1})}, {"tax_id", 9223372036854775808ULL}},
       "Dato inválido en «request.tax_id» del comando bulk_update_product_taxes: se esperaba un número entero de -9223372036854775808 a 9223372036854775807 y llegó un número"},
      {"lot id as a number", "adjust_product_stock",
       Json{{"product_id", 1}, {"warehouse_id", 1}, {"mode", "add"}, {"value", 1}, {"date_local_id", 15}},
       "Dato inválido en «request.date_local_id» del comando adjust_product_stock: se esperaba un texto y llegó un número"},
      {"a number instead of the adjustment", "adjust_product_stock", 3,
       "Dato inválido en «request» del comando adjust_product_stock: se esperaba un objeto y llegó un número"},
      {"update without id", "update_product", without(update, "remote_id"), "Dato inválido en «request.remote_id» del comando update_product: es obligatorio y no llegó"},
      {"update with null price", "update_product", with(update, "price", nullptr),
       "Dato inválido en «request.price» del comando update_product: se esperaba un número y llegó un valor nulo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused(c.command, Json{{"request", c.request}}), c.problem);
  }
  // With no request at all the path stops at "request", because there is no field to name.
  EXPECT_EQ(refused("create_product", Json::object()), "Dato inválido en «request» del comando create_product: es obligatorio y no llegó");
}

// Uses plain TEST because the records are decoded directly, without a shop or a command.
TEST(ProductArrayForms, ArraysLeaveOffOnlyTheirTrailingOptionalFields) {
  struct Case {
    const char* label;
    // Filled in while the table is being built, so the decoding is over before the loop starts.
    // The first text comes from the value road, the second from the text road.
    std::pair<std::string, std::string> outcomes;
    const char* value_problem;  // the text road says the same, or "trailing characters" when too long
  };
  const char* const too_long = "trailing characters";
  // The reported length is usually the array's own, but a form that stops right before its
  // category reports one more: 2 elements give "invalid length 3", and the update of 3 gives 4.
  // Without the device the form has 18 elements and reports 18. An array with one extra element
  // reports its full size, 22 for the form and 9 for the adjustment.
  const Case cases[] = {
      {"form without image and area", array_outcomes<products::ProductFormRequest>(first_elements(kFullForm, 19)), "ok"},
      {"form in full", array_outcomes<products::ProductFormRequest>(kFullForm), "ok"},
      {"form without device", array_outcomes<products::ProductFormRequest>(first_elements(kFullForm, 18)),
       "invalid length 18, expected struct ProductFormRequest with 21 elements"},
      {"form ends before its category", array_outcomes<products::ProductFormRequest>(first_elements(kFullForm, 2)),
       "invalid length 3, expected struct ProductFormRequest with 21 elements"},
      {"form one too long", array_outcomes<products::ProductFormRequest>(with_element(kFullForm, nullptr)),
       "invalid length 22, expected fewer elements in array"},
      {"update of 14", array_outcomes<products::UpdateProductRequest>(first_elements(kFullUpdate, 14)), "ok"},
      {"update of 3", array_outcomes<products::UpdateProductRequest>(first_elements(kFullUpdate, 3)),
       "invalid length 4, expected struct UpdateProductRequest with 20 elements"},
      {"update of 13", array_outcomes<products::UpdateProductRequest>(first_elements(kFullUpdate, 13)),
       "invalid length 13, expected struct UpdateProductRequest with 20 elements"},
      {"update with a null list", array_outcomes<products::UpdateProductRequest>([] {
         Json a = kFullUpdate;
         // An explicit null in the last position is accepted just like leaving the price list off.
         a[19] = nullptr;
         return a;
       }()),
       "ok"},
      {"price entry of five", array_outcomes<products::ProductFormRequest>([] {
         Json a = kFullForm;
         // A price entry does not share this leniency: all six positions must be there, even when
         // the missing last one would be null.
         a[17] = Json::array({Json::array({nullptr, 2.0, nullptr, nullptr, nullptr})});
         return a;
       }()),
       "invalid length 5, expected struct ProductPriceEntry with 6 elements"},
      {"taxes without method", array_outcomes<products::BulkUpdateTaxesRequest>(Json::array({Json::array({1, 2}), 4})),
       "ok"},
      {"taxes without tax", array_outcomes<products::BulkUpdateTaxesRequest>(Json::array({Json::array({1})})),
       "invalid length 1, expected struct BulkUpdateTaxesRequest with 3 elements"},
      {"id as text", array_outcomes<products::BulkUpdateTaxesRequest>(Json::array({Json::array({"5"}), 4})),
       "invalid type: string \"5\", expected i64"},
      {"bulk delete of nothing", array_outcomes<products::DeleteProductsBulkRequest>(Json::array()),
       "invalid length 0, expected struct DeleteProductsBulkRequest with 1 element"},
      {"bulk delete of an empty list",
       array_outcomes<products::DeleteProductsBulkRequest>(Json::array({Json::array()})), "ok"},
      {"adjustment of 5", array_outcomes<inventory::AdjustStockRequest>(first_elements(kFullAdjustment, 5)), "ok"},
      {"adjustment without reason", array_outcomes<inventory::AdjustStockRequest>(first_elements(kFullAdjustment, 4)),
       "invalid length 4, expected struct AdjustStockRequest with 8 elements"},
      {"adjustment one too long", array_outcomes<inventory::AdjustStockRequest>(with_element(kFullAdjustment, "x")),
       "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.outcomes.first, c.value_problem);
    // The two roads differ only for arrays that are too long. The value road knows the size and
    // reports it, while the text road stops at the first unexpected character, so its expected
    // text is switched here.
    const bool long_array = std::string(c.value_problem).find("fewer elements") != std::string::npos;
    EXPECT_EQ(c.outcomes.second, long_array ? too_long : c.value_problem);
  }
}

// Being accepted is not enough: the fields that were left off must read as absent instead of
// picking up a default or a neighbour's value.
TEST(ProductArrayForms, LeftOffFieldsAreAbsent) {
  const auto form = json::decode<products::ProductFormRequest>(first_elements(kFullForm, 19));
  ASSERT_TRUE(form.ok()) << form.error().message;
  EXPECT_EQ(form->category_id, 12);  // lenient text
  EXPECT_FALSE(form->image);
  EXPECT_FALSE(form->impresora_logica_id);
  // ASSERT rather than EXPECT, because the next line indexes the second price and must not run on
  // a shorter list.
  ASSERT_EQ(form->prices.size(), 2u);  // array and object elements mixed
  // The integer 3 in the object entry is accepted where a decimal price is expected.
  EXPECT_EQ(form->prices[1].price, 3.0);
  // The update goes through the text road, so leaving fields off is checked on both decoders
  // within this test.
  const auto update = json::decode_text<products::UpdateProductRequest>(json::write_text(first_elements(kFullUpdate, 14)));
  ASSERT_TRUE(update.ok()) << update.error().message;
  EXPECT_EQ(update->device_id, "d");
  EXPECT_FALSE(update->image || update->impresora_logica_id || update->sin_lote || update->active_ingredient ||
               update->health_record || update->prices);
  const auto adjustment = json::decode<inventory::AdjustStockRequest>(first_elements(kFullAdjustment, 5));
  ASSERT_TRUE(adjustment.ok()) << adjustment.error().message;
  // The reason was sent as null and the other three were left off; both ways read as absent.
  EXPECT_FALSE(adjustment->reason || adjustment->lote || adjustment->expiration_date || adjustment->date_local_id);
}

// Other ids must be proper integers, but the category accepts nearly anything and never causes a
// decoding refusal in these cases. The session and the permission are needed to reach the category
// check.
TEST_F(ProductRequestsTest, CategoryIdIsReadLeniently) {
  sign_in();
  grant({"products_add"});
  // A positive category that the company lacks is refused by name, which shows
  // the decoded id; no id at all creates the product.
  struct Case {
    const char* label;
    Json category;
    const char* refusal;  // nullptr: created without a category
  };
  // Text is read as a number, blanks and exponents included. A fraction loses its decimals, 3.9
  // becoming 3, and a value beyond the range is held at the largest signed 64-bit integer. What
  // cannot be read as a number means no category, while false becomes 0, which is not looked up
  // either.
  const Case cases[] = {
      {"text", "12", "Categoria ID 12 no existe"},
      {"text with blanks", " 7 ", "Categoria ID 7 no existe"},
      {"fraction", 3.9, "Categoria ID 3 no existe"},
      {"true", true, "Categoria ID 1 no existe"},
      {"exponent text", "1e3", "Categoria ID 1000 no existe"},
      {"beyond the range as text", "99999999999999999999", "Categoria ID 9223372036854775807 no existe"},
      {"words", "abc", nullptr},
      {"empty array", Json::array(), nullptr},
      {"false", false, nullptr},
  };
  // Numbers the product names so that two created products do not collide as duplicates. It
  // advances only after a creation, since a refused request leaves its name free.
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Json request = with(product_form("Producto " + std::to_string(made)), "category_id", c.category);
    if (c.refusal != nullptr) {
      EXPECT_EQ(refused("create_product", Json{{"request", request}}), c.refusal);
    } else {
      const Json answer = ok("create_product", Json{{"request", request}});
      ++made;
      // Text without a number and the empty array answer null, whereas false keeps its decoded 0.
      EXPECT_EQ(answer["category_id"], c.category == false ? Json(0) : Json(nullptr));
    }
  }
}

// Most optional keys are missing from this update, and sin_lote is sent as null. Both must be
// accepted.
TEST_F(ProductRequestsTest, OptionalFieldsOfAnUpdateMayBeMissingOrNull) {
  sign_in();
  grant({"products_add", "products_edit"});
  // The flag starts as true so that the final check can tell "left alone" from "reset to false".
  const Json made = ok("create_product", Json{{"request", with(product_form("Azúcar"), "sin_lote", true)}});
  // The id is taken from the creation answer because the shop assigns it. The cost is written as
  // the integer 5, and the answer must still spell it 5.0.
  const Json update{{"remote_id", made["remote_id"]}, {"name", "Azúcar"}, {"code", ""}, {"unit_id", 1},
                    {"tax_id", 4}, {"tax_method", "1"}, {"cost", 5}, {"price", 2.0}, {"device_id", "d"},
                    {"sin_lote", nullptr}};
  const Json answer = ok("update_product", Json{{"request", update}});
  EXPECT_EQ(json::write_text(answer["cost"]), "5.0");
  // The column is still 1, so a null sin_lote keeps the stored flag instead of clearing it.
  EXPECT_EQ(int_of("SELECT sinLote FROM products_local WHERE remote_id = " + made["remote_id"].dump()), 1);
}

}  // namespace
}  // namespace mq
