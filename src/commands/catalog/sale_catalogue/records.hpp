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
  using json::field;
  using R = ProductPriceItem;
  return json::record_fields<R>(
      "ProductPriceItem", field("remote_id", &R::remote_id), field("product_id", &R::product_id),
      field("unit_id", &R::unit_id), field("unit_name", &R::unit_name), field("price", &R::price),
      field("pvp", &R::pvp), field("name", &R::name), field("min_amount", &R::min_amount),
      field("max_amount", &R::max_amount), field("operator", &R::operator_),
      field("operator_value", &R::operator_value));
}

struct WarehouseStock {
  std::int64_t warehouse_id = 0;
  std::string warehouse_name;
  double qte = 0;
};
constexpr auto json_record(const WarehouseStock*) {
  using json::field;
  using R = WarehouseStock;
  return json::record_fields<R>("WarehouseStock", field("warehouse_id", &R::warehouse_id),
                                field("warehouse_name", &R::warehouse_name), field("qte", &R::qte));
}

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
  using json::field;
  using R = ProductInfo;
  return json::record_fields<R>(
      "ProductInfo", field("pricing_mode", &R::pricing_mode), field("prices_complete", &R::prices_complete),
      field("id", &R::id), field("name", &R::name), field("code", &R::code), field("codigo_aux", &R::codigo_aux),
      field("description", &R::description), field("category_name", &R::category_name),
      field("brand_name", &R::brand_name), field("type_product", &R::type_product),
      field("unit_name", &R::unit_name), field("cost", &R::cost), field("unit_price", &R::unit_price),
      field("total_price", &R::total_price), field("tax_percent", &R::tax_percent),
      field("tax_method", &R::tax_method), field("stock_qte", &R::stock_qte), field("image_url", &R::image_url),
      field("is_active", &R::is_active), field("sale_unit_name", &R::sale_unit_name),
      field("prices", &R::prices), field("stock_by_warehouse", &R::stock_by_warehouse));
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
constexpr auto json_record(const ProductItem*) {
  using json::field;
  using R = ProductItem;
  return json::record_fields<R>(
      "ProductItem", field("pricing_mode", &R::pricing_mode), field("prices_complete", &R::prices_complete),
      field("id", &R::id), field("name", &R::name), field("code", &R::code), field("codigo_aux", &R::codigo_aux),
      field("description", &R::description), field("category_id", &R::category_id),
      field("brand_id", &R::brand_id), field("type_product", &R::type_product), field("unit_id", &R::unit_id),
      field("sale_unit_id", &R::sale_unit_id), field("tax_id", &R::tax_id), field("tax_percent", &R::tax_percent),
      field("tax_method", &R::tax_method), field("cost", &R::cost), field("unit_price", &R::unit_price),
      field("net_price", &R::net_price), field("total_price", &R::total_price),
      field("vender_sin_ajuste", &R::vender_sin_ajuste), field("image_url", &R::image_url),
      field("stock_qte", &R::stock_qte), field("warehouse_id", &R::warehouse_id),
      field("updated_at", &R::updated_at), field("active_ingredient", &R::active_ingredient),
      field("health_record", &R::health_record), field("sin_lote", &R::sin_lote),
      field("unit_name", &R::unit_name), field("sale_unit_name", &R::sale_unit_name),
      field("prices", &R::prices));
}

struct ProductsPage {
  std::vector<ProductItem> products;
  std::int32_t current_page = 1;
  std::int32_t per_page = 1;
  std::int32_t total = 0;
  std::int32_t total_pages = 1;
  bool has_next_page = false;
};
constexpr auto json_record(const ProductsPage*) {
  using json::field;
  using R = ProductsPage;
  return json::record_fields<R>("ProductsPage", field("products", &R::products),
                                field("current_page", &R::current_page), field("per_page", &R::per_page),
                                field("total", &R::total), field("total_pages", &R::total_pages),
                                field("has_next_page", &R::has_next_page));
}

struct ProductCodeMatch {
  std::optional<ProductItem> product;
  std::int64_t exact_count = 0;
  std::int64_t prefix_count = 0;
};
constexpr auto json_record(const ProductCodeMatch*) {
  using json::field;
  using R = ProductCodeMatch;
  return json::record_fields<R>("ProductCodeMatch", field("product", &R::product),
                                field("exact_count", &R::exact_count), field("prefix_count", &R::prefix_count));
}

}  // namespace mq::sale_catalogue
