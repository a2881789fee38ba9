// The answers of the sale screen's catalogue: a product as it is sold (its
// stock in one warehouse and its price list), a page of them, a code match,
// and the product card with its stock in every warehouse. They are only ever
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::sale_catalogue {

struct ProductPriceItem {
  std::int64_t remote_id = 0;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> unit_id;
  std::optional<std::string> unit_name;
  double price = 0;
  std::optional<double> pvp;
  std::optional<std::string> name;
  std::optional<double> min_amount;
  std::optional<double> max_amount;
  std::optional<std::string> operator_;
  std::optional<double> operator_value;
};
constexpr auto json_record(const ProductPriceItem*) {
  using R = ProductPriceItem;
  return json::record_of<R>("ProductPriceItem", json::member<&R::operator_>().keyed("operator"));
}

struct WarehouseStock {
  std::int64_t warehouse_id = 0;
  std::string warehouse_name;
  double qte = 0;
};
constexpr auto json_record(const WarehouseStock*) { return json::record_of<WarehouseStock>("WarehouseStock"); }

struct ProductInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> codigo_aux;
  std::optional<std::string> description;
  std::optional<std::string> category_name;
  std::optional<std::string> brand_name;
  std::optional<std::string> type_product;
  std::optional<std::string> unit_name;
  double cost = 0;
  double unit_price = 0;
  double total_price = 0;
  double tax_percent = 0;
  std::string tax_method;
  double stock_qte = 0;
  std::optional<std::string> image_url;
  bool is_active = true;
  std::optional<std::string> sale_unit_name;
  std::optional<std::string> pricing_mode;
  bool prices_complete = false;
  std::vector<ProductPriceItem> prices;
  std::vector<WarehouseStock> stock_by_warehouse;
};
// The page reads these keys in this order; the struct keeps the reader's.
constexpr auto json_record(const ProductInfo*) {
  using R = ProductInfo;
  return json::record_of<R>("ProductInfo", json::before<&R::id>(json::member<&R::pricing_mode>()),
                            json::before<&R::id>(json::member<&R::prices_complete>()));
}

// A product as the sale screen sells it: its stock in the warehouse asked
// about and its price list.
struct ProductItem {
  std::optional<std::string> pricing_mode;
  bool prices_complete = false;
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> codigo_aux;
  std::optional<std::string> description;
  std::optional<std::int64_t> category_id;
  std::optional<std::int64_t> brand_id;
  std::optional<std::string> type_product;
  std::optional<std::int64_t> unit_id;
  std::optional<std::int64_t> sale_unit_id;
  std::optional<std::int64_t> tax_id;
  double tax_percent = 0;
  std::string tax_method;
  double cost = 0;
  double unit_price = 0;
  double net_price = 0;
  double total_price = 0;
  std::optional<std::string> vender_sin_ajuste;
  std::optional<std::string> image_url;
  double stock_qte = 0;
  std::int64_t warehouse_id = 0;
  std::optional<std::string> updated_at;
  std::optional<std::string> active_ingredient;
  std::optional<std::string> health_record;
  bool sin_lote = false;
  std::optional<std::string> unit_name;
  std::optional<std::string> sale_unit_name;
  std::vector<ProductPriceItem> prices;
};
constexpr auto json_record(const ProductItem*) { return json::record_of<ProductItem>("ProductItem"); }

struct ProductsPage {
  std::vector<ProductItem> products;
  std::int32_t current_page = 1;
  std::int32_t per_page = 1;
  std::int32_t total = 0;
  std::int32_t total_pages = 1;
  bool has_next_page = false;
};
constexpr auto json_record(const ProductsPage*) { return json::record_of<ProductsPage>("ProductsPage"); }

struct ProductCodeMatch {
  std::optional<ProductItem> product;
  std::int64_t exact_count = 0;
  std::int64_t prefix_count = 0;
};
constexpr auto json_record(const ProductCodeMatch*) { return json::record_of<ProductCodeMatch>("ProductCodeMatch"); }

}  // namespace mq::sale_catalogue
