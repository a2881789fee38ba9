// Requests and answers of the product and catalogue commands. Request keys
// are snake_case except `minQuantity`/`maxQuantity` of a price entry; the
// field order is the array-form order and the order missing keys are
// reported in. Answers keep their declared member order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"

namespace mq::products {

// An optional field that an array may also leave off its end (absent), as
// an object may leave out its key.
inline constexpr json::Presence kTrailing = json::Presence::OptionalDefaulted;

struct ProductPriceEntry {
  std::optional<std::string> name;
  double price = 0;
  std::optional<double> pvp;
  std::optional<std::int64_t> min_quantity;
  std::optional<std::int64_t> max_quantity;
  std::optional<std::int64_t> unit_id;
};
constexpr auto json_record(const ProductPriceEntry*) {
  using json::field;
  using R = ProductPriceEntry;
  return json::record_fields<R>("ProductPriceEntry", field("name", &R::name), field("price", &R::price),
                                field("pvp", &R::pvp), field("minQuantity", &R::min_quantity),
                                field("maxQuantity", &R::max_quantity), field("unit_id", &R::unit_id));
}

struct ProductFormRequest {
  std::string name;
  std::string code;
  std::optional<std::int64_t> category_id;
  std::int64_t tax_id = 0;
  std::string tax_method;
  double cost = 0;
  std::int64_t unit_id = 0;
  std::optional<std::int64_t> brand_id;
  std::optional<std::string> codigo_aux;
  std::optional<std::string> ubicacion;
  std::optional<std::string> note;
  std::optional<std::string> type_product;
  std::optional<double> stock_alert;
  std::optional<std::string> price_configuration;
  std::optional<std::string> active_ingredient;
  std::optional<std::string> health_record;
  bool sin_lote = false;
  std::vector<ProductPriceEntry> prices;
  std::string device_id;
  std::optional<std::string> image;
  std::optional<std::int64_t> impresora_logica_id;
};
constexpr auto json_record(const ProductFormRequest*) {
  using json::field;
  using R = ProductFormRequest;
  return json::record_fields<R>(
      "ProductFormRequest", field("name", &R::name), field("code", &R::code),
      field("category_id", &R::category_id, kTrailing).as_lenient(), field("tax_id", &R::tax_id),
      field("tax_method", &R::tax_method), field("cost", &R::cost), field("unit_id", &R::unit_id),
      field("brand_id", &R::brand_id), field("codigo_aux", &R::codigo_aux), field("ubicacion", &R::ubicacion),
      field("note", &R::note), field("type_product", &R::type_product), field("stock_alert", &R::stock_alert),
      field("price_configuration", &R::price_configuration), field("active_ingredient", &R::active_ingredient),
      field("health_record", &R::health_record), field("sin_lote", &R::sin_lote), field("prices", &R::prices),
      field("device_id", &R::device_id), field("image", &R::image, kTrailing),
      field("impresora_logica_id", &R::impresora_logica_id, kTrailing));
}

struct UpdateProductRequest {
  std::int64_t remote_id = 0;
  std::string name;
  std::string code;
  std::optional<std::int64_t> category_id;
  std::int64_t unit_id = 0;
  std::int64_t tax_id = 0;
  std::string tax_method;
  double cost = 0;
  double price = 0;
  std::optional<std::string> type_product;
  std::optional<std::int64_t> brand_id;
  std::optional<std::string> codigo_aux;
  std::optional<std::string> note;
  std::string device_id;
  std::optional<std::string> image;
  std::optional<std::int64_t> impresora_logica_id;
  std::optional<bool> sin_lote;
  std::optional<std::string> active_ingredient;
  std::optional<std::string> health_record;
  std::optional<std::vector<ProductPriceEntry>> prices;
};
constexpr auto json_record(const UpdateProductRequest*) {
  using json::field;
  using R = UpdateProductRequest;
  return json::record_fields<R>(
      "UpdateProductRequest", field("remote_id", &R::remote_id), field("name", &R::name),
      field("code", &R::code), field("category_id", &R::category_id, kTrailing).as_lenient(),
      field("unit_id", &R::unit_id), field("tax_id", &R::tax_id), field("tax_method", &R::tax_method),
      field("cost", &R::cost), field("price", &R::price), field("type_product", &R::type_product),
      field("brand_id", &R::brand_id), field("codigo_aux", &R::codigo_aux), field("note", &R::note),
      field("device_id", &R::device_id), field("image", &R::image, kTrailing),
      field("impresora_logica_id", &R::impresora_logica_id, kTrailing), field("sin_lote", &R::sin_lote, kTrailing),
      field("active_ingredient", &R::active_ingredient, kTrailing),
      field("health_record", &R::health_record, kTrailing), field("prices", &R::prices, kTrailing));
}

struct DeleteProductRequest {
  std::int64_t remote_id = 0;
  std::string device_id;
};
constexpr auto json_record(const DeleteProductRequest*) {
  using json::field;
  using R = DeleteProductRequest;
  return json::record_fields<R>("DeleteProductRequest", field("remote_id", &R::remote_id),
                                field("device_id", &R::device_id));
}

struct DeleteProductsBulkRequest {
  std::vector<std::int64_t> remote_ids;
};
constexpr auto json_record(const DeleteProductsBulkRequest*) {
  using json::field;
  using R = DeleteProductsBulkRequest;
  return json::record_fields<R>("DeleteProductsBulkRequest", field("remote_ids", &R::remote_ids));
}

struct BulkUpdateTaxesRequest {
  std::vector<std::int64_t> remote_ids;
  std::int64_t tax_id = 0;
  std::optional<std::string> tax_method;
};
constexpr auto json_record(const BulkUpdateTaxesRequest*) {
  using json::field;
  using R = BulkUpdateTaxesRequest;
  return json::record_fields<R>("BulkUpdateTaxesRequest", field("remote_ids", &R::remote_ids),
                                field("tax_id", &R::tax_id), field("tax_method", &R::tax_method, kTrailing));
}

// The answer of create_product and update_product.
struct ProductRecord {
  std::string local_id;
  std::int64_t remote_id = 0;
  std::string name;
  std::string code;
  double cost = 0;
  double price = 0;
  std::optional<std::int64_t> category_id;
  std::optional<std::int64_t> brand_id;
  std::int64_t unit_id = 0;
  std::int64_t tax_id = 0;
  double tax_percent = 0;
  std::string tax_method;
  std::optional<std::string> type_product;
};
constexpr auto json_record(const ProductRecord*) {
  using json::field;
  using R = ProductRecord;
  return json::record_fields<R>(
      "ProductRecord", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("name", &R::name), field("code", &R::code), field("cost", &R::cost), field("price", &R::price),
      field("category_id", &R::category_id), field("brand_id", &R::brand_id), field("unit_id", &R::unit_id),
      field("tax_id", &R::tax_id), field("tax_percent", &R::tax_percent), field("tax_method", &R::tax_method),
      field("type_product", &R::type_product));
}

struct BulkDeleteResult {
  std::int64_t deleted_count = 0;
  std::vector<std::int64_t> not_found_ids;
};
constexpr auto json_record(const BulkDeleteResult*) {
  using json::field;
  using R = BulkDeleteResult;
  return json::record_fields<R>("BulkDeleteResult", field("deleted_count", &R::deleted_count),
                                field("not_found_ids", &R::not_found_ids));
}

struct BulkTaxUpdateResult {
  std::int64_t updated_count = 0;
  std::vector<std::int64_t> not_found_ids;
};
constexpr auto json_record(const BulkTaxUpdateResult*) {
  using json::field;
  using R = BulkTaxUpdateResult;
  return json::record_fields<R>("BulkTaxUpdateResult", field("updated_count", &R::updated_count),
                                field("not_found_ids", &R::not_found_ids));
}

// An element of the unit lists.
struct UnitEntry {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> short_name;
  std::optional<std::int64_t> base_unit;
  std::optional<std::string> operator_;
  std::optional<double> operator_value;
};
constexpr auto json_record(const UnitEntry*) {
  using json::field;
  using R = UnitEntry;
  return json::record_fields<R>("UnitEntry", field("id", &R::id), field("name", &R::name),
                                field("short_name", &R::short_name), field("base_unit", &R::base_unit),
                                field("operator", &R::operator_), field("operator_value", &R::operator_value));
}

// A unit, brand or category as created or renamed, and the brand and
// category list element.
struct CatalogEntry {
  std::int64_t id = 0;
  std::string name;
};
constexpr auto json_record(const CatalogEntry*) {
  using json::field;
  using R = CatalogEntry;
  return json::record_fields<R>("CatalogEntry", field("id", &R::id), field("name", &R::name));
}

struct TaxEntry {
  std::int64_t id = 0;
  std::string name;
  double rate = 0;  // a stored value that is not finite is written null
};
constexpr auto json_record(const TaxEntry*) {
  using json::field;
  using R = TaxEntry;
  return json::record_fields<R>("TaxEntry", field("id", &R::id), field("name", &R::name),
                                field("rate", &R::rate));
}

}  // namespace mq::products
