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

// Used by both creation and editing, so a change here alters both requests.
struct ProductPriceEntry {
  std::optional<std::string> name;
  double price = 0;
  std::optional<double> pvp;
  std::optional<std::int64_t> min_quantity;
  std::optional<std::int64_t> max_quantity;
  std::optional<std::int64_t> unit_id;
};
// The pointer is never read; its type alone selects the overload. The same holds for every
// json_record below, and each one lists only the fields that differ from the default treatment.
constexpr auto json_record(const ProductPriceEntry*) {
  using R = ProductPriceEntry;
  return json::record_of<R>("ProductPriceEntry", json::member<&R::min_quantity>().keyed("minQuantity"),
                            json::member<&R::max_quantity>().keyed("maxQuantity"));
}

// Every text field here is measured by product_text_bounds; a new one needs its own line there.
struct ProductFormRequest {
  std::string name;
  std::string code;
  std::optional<std::int64_t> category_id;
  // product_tax_rate refuses ids below 1, so a value left at this default does not pass as a tax.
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
  using R = ProductFormRequest;
  return json::record_of<R>("ProductFormRequest", json::member<&R::category_id>(kTrailing).as_lenient(),
                            json::member<&R::image>(kTrailing), json::member<&R::impresora_logica_id>(kTrailing));
}

// The order differs from the creation request: `unit_id` comes before `tax_id` here and after it
// there, so the two array forms are not interchangeable. Location, stock alert and price
// configuration cannot be sent with an edit.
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
  // Optional here but plain in the creation request, so an edit can tell an absent value from
  // false.
  std::optional<bool> sin_lote;
  std::optional<std::string> active_ingredient;
  std::optional<std::string> health_record;
  // Absent and empty are different values, although the text check treats both as having no
  // entries.
  std::optional<std::vector<ProductPriceEntry>> prices;
};
constexpr auto json_record(const UpdateProductRequest*) {
  using R = UpdateProductRequest;
  // All the fields from `image` to the end are marked trailing, so an array may stop before any of
  // them. A required field added after them would break that.
  return json::record_of<R>("UpdateProductRequest", json::member<&R::category_id>(kTrailing).as_lenient(),
                            json::member<&R::image>(kTrailing), json::member<&R::impresora_logica_id>(kTrailing),
                            json::member<&R::sin_lote>(kTrailing), json::member<&R::active_ingredient>(kTrailing),
                            json::member<&R::health_record>(kTrailing), json::member<&R::prices>(kTrailing));
}

struct DeleteProductRequest {
  std::int64_t remote_id = 0;
  std::string device_id;
};
constexpr auto json_record(const DeleteProductRequest*) {
  return json::record_of<DeleteProductRequest>("DeleteProductRequest");
}

// Carries ids only; the single deletion also has a `device_id`.
struct DeleteProductsBulkRequest {
  std::vector<std::int64_t> remote_ids;
};
constexpr auto json_record(const DeleteProductsBulkRequest*) {
  return json::record_of<DeleteProductsBulkRequest>("DeleteProductsBulkRequest");
}

struct BulkUpdateTaxesRequest {
  std::vector<std::int64_t> remote_ids;
  // Any value below 1, this default included, asks for the zero-rate tax instead of naming one.
  std::int64_t tax_id = 0;
  // Absent or null leaves each product's own method in place; an empty text is a value and would
  // be written.
  std::optional<std::string> tax_method;
};
constexpr auto json_record(const BulkUpdateTaxesRequest*) {
  using R = BulkUpdateTaxesRequest;
  return json::record_of<R>("BulkUpdateTaxesRequest", json::member<&R::tax_method>(kTrailing));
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
  // In `products_local` the column of this name is a copy of the tax's rate, which the bulk tax
  // update writes together with `tax_id`.
  double tax_percent = 0;
  std::string tax_method;
  std::optional<std::string> type_product;
};
constexpr auto json_record(const ProductRecord*) { return json::record_of<ProductRecord>("ProductRecord"); }

struct BulkDeleteResult {
  std::int64_t deleted_count = 0;
  std::vector<std::int64_t> not_found_ids;
};
constexpr auto json_record(const BulkDeleteResult*) { return json::record_of<BulkDeleteResult>("BulkDeleteResult"); }

// Each requested id adds to exactly one of the two fields, so the count plus the list's size
// equals the number of ids sent, repeats included.
struct BulkTaxUpdateResult {
  std::int64_t updated_count = 0;
  std::vector<std::int64_t> not_found_ids;
};
constexpr auto json_record(const BulkTaxUpdateResult*) {
  return json::record_of<BulkTaxUpdateResult>("BulkTaxUpdateResult");
}

// An element of the unit lists.
struct UnitEntry {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> short_name;
  // Null marks a base unit; otherwise it is the id of the unit this one is converted to.
  std::optional<std::int64_t> base_unit;
  std::optional<std::string> operator_;
  // Applied as `operator_` says: a quantity of 24 with factor 12 becomes 288 under "*" and 2 under
  // "/".
  std::optional<double> operator_value;
};
constexpr auto json_record(const UnitEntry*) {
  using R = UnitEntry;
  // `operator` is a C++ keyword, so the member carries an underscore and the key is given here.
  return json::record_of<R>("UnitEntry", json::member<&R::operator_>().keyed("operator"));
}

// A unit, brand or category as created or renamed, and the brand and
// category list element.
struct CatalogEntry {
  // For a unit just created this is the provisional id.
  std::int64_t id = 0;
  std::string name;
};
constexpr auto json_record(const CatalogEntry*) { return json::record_of<CatalogEntry>("CatalogEntry"); }

// get_taxes selects its columns under these names, so renaming a field means changing that query
// too.
struct TaxEntry {
  std::int64_t id = 0;
  std::string name;
  double rate = 0;  // a stored value that is not finite is written null
};
constexpr auto json_record(const TaxEntry*) { return json::record_of<TaxEntry>("TaxEntry"); }

}  // namespace mq::products
