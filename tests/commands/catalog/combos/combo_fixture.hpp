// A signed-in company for the combo commands, with the products a recipe
// names and the reads the combo tests check with.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/json.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {

class ComboFixture : public ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    if (HasFatalFailure()) return;
    sign_in();
    grant({"products_add", "products_edit", "products_delete"});
  }

  // A product of the catalogue with its code, cost and units.
  void add_product(std::int64_t id, const std::string& name, const std::string& code, double cost = 0,
                   const std::string& type = "1", const std::string& unit_id = "NULL",
                   const std::string& sale_unit_id = "NULL", std::int64_t empresa_id = kCompany) {
    exec("INSERT INTO products_local (remote_id, empresa_id, name, code, cost, type_product, unit_id, sale_unit_id, "
         "updated_at) VALUES (" + std::to_string(id) + ", " + std::to_string(empresa_id) + ", '" + name + "', '" +
         code + "', " + json::Json(cost).dump() + ", '" + type + "', " + unit_id + ", " + sale_unit_id + ", 'x')");
  }

  // A combo row straight into the table, as the cloud pull leaves one.
  void add_combo_row(std::int64_t id, const std::string& name, const std::string& type, const std::string& code = "",
                     std::int64_t empresa_id = kCompany) {
    exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES (" +
         std::to_string(id) + ", " + std::to_string(empresa_id) + ", '" + name + "', '" + code + "', '" + type +
         "', 'x')");
  }

  static json::Json combo_input(const std::string& name, double price = 5, const std::string& tax_method = "1") {
    return json::Json{{"name", name}, {"tax_method", tax_method}, {"price", price}};
  }

  // The new combo's id, from create_combo.
  std::int64_t create(json::Json input) {
    const json::Json answer = ok("create_combo", json::Json{{"input", std::move(input)}});
    return answer.is_number_integer() ? answer.get<std::int64_t>() : 0;
  }

  void set_counter(std::int64_t value) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_local_product_id', '" +
         std::to_string(value) + "', 'x')");
  }
  std::string counter() { return text_of("SELECT COALESCE(MAX(value), 'none') FROM app_meta WHERE key = "
                                         "'next_local_product_id'"); }

  // A combo's recipe as "product×quantity@unit" items, then "| " and the
  // variants as "product×quantity+extra@unit", in insertion order.
  std::string recipe(std::int64_t combo_id) {
    const std::string id = std::to_string(combo_id);
    return text_of("SELECT COALESCE((SELECT group_concat(product_id || 'x' || quantity || '@' || COALESCE(unit_id, '-'), "
                   "' ') FROM (SELECT * FROM combo_items_local WHERE combo_product_id = " + id +
                   " ORDER BY id)), '') || ' | ' || COALESCE((SELECT group_concat(product_id || 'x' || quantity || '+' "
                   "|| extra_price || '@' || COALESCE(unit_id, '-'), ' ') FROM (SELECT * FROM combo_variants_local "
                   "WHERE combo_product_id = " + id + " ORDER BY id)), '')");
  }
};

}  // namespace mq::testing
