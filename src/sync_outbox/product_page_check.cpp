/*
 * Decides whether a product's prices and stock are complete enough to use. validate_product_page
 * checks the outer shape first, then runs both arrays through entries_valid, which handles the ids
 * and leaves the remaining fields to a lambda. Each failure gives the same error.
 */
#include "sync_outbox/product_page_check.hpp"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "core/text/decimal_text.hpp"
#include "sync_outbox/push_answer.hpp"

namespace mq::sync_outbox {
namespace {

Error invalid_projection() { return Error{"La proyección de precios y existencias completos es inválida."}; }

// A number written as a string does not count; only "qte" accepts text.
bool has_number(const json::Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number();
}

// A decimal text whose value is finite.
bool is_finite_decimal_text(const std::string& written) {
  // The form is checked first because strtod stops quietly at the first character it cannot read.
  // A value too large for a double becomes infinity and is refused.
  return text::is_decimal_text(written) && std::isfinite(std::strtod(written.c_str(), nullptr));
}

// Each element an object whose `id_key` is a positive integer not seen before.
template <class F>
bool entries_valid(const json::Json& entries, const char* id_key, F&& rest_valid) {
  // An empty array passes, as there is no entry to break a rule. Ids 3, 5, 3 fail at the third
  // entry, because insert reports that 3 is already there. The set is new for each call, so a
  // price and a warehouse may share an id.
  std::set<std::int64_t> seen;
  for (const auto& entry : entries) {
    if (!entry.is_object()) return false;
    const auto id = json_int64_member(entry, id_key);
    if (!id || *id < 1 || !seen.insert(*id).second) return false;
    if (!rest_valid(entry)) return false;
  }
  return true;
}

}  // namespace

Result<void> validate_product_page(const json::Json& product) {
  if (!product.is_object() || !has_number(product, "Unit_price")) return invalid_projection();
  const auto prices = product.find("prices");
  const auto warehouses = product.find("warehouses");
  if (prices == product.end() || !prices->is_array() || warehouses == product.end() || !warehouses->is_array()) {
    return invalid_projection();
  }
  const bool prices_valid = entries_valid(*prices, "id", [](const json::Json& price) {
    const auto pvp = price.find("pvp");
    return has_number(price, "price") && (pvp == price.end() || pvp->is_null() || pvp->is_number());
  });
  const bool stock_valid = entries_valid(*warehouses, "warehouse_id", [](const json::Json& stock) {
    const auto qte = stock.find("qte");
    if (qte == stock.end()) return false;
    return qte->is_number() || (qte->is_string() && is_finite_decimal_text(qte->get<std::string>()));
  });
  if (!prices_valid || !stock_valid) return invalid_projection();
  return success();
}

}  // namespace mq::sync_outbox
