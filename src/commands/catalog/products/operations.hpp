// The unit's command operations and the product price save, for its binding
// table. Operations answer their record or a Spanish sentence; the ones
// taking a Guard write in a savepoint of their own, so they also run inside
// a caller's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/products/products.hpp"
#include "commands/catalog/products/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "db/queries/provisional_ids.hpp"

namespace mq::db {
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command {
struct LanCall;
}

namespace mq::products {

// A change made here to a product the cloud sent holds it at the cloud
// version it was made over: a pull of that same version keeps the change.
// An assignment for an UPDATE of products_local.
#define MQ_PRODUCT_HELD_OVER_CLOUD_VERSION MQ_HELD_OVER_CLOUD_VERSION

// ---- products ----
Result<ProductRecord> create_product(const RequestCtx& ctx, db::Database& db, ProductFormRequest request);
Result<ProductRecord> update_product(const RequestCtx& ctx, db::Database& db, UpdateProductRequest request);
// The bodies after the permission check.
Result<ProductRecord> insert_product(const RequestCtx& ctx, db::Guard& g, const ProductFormRequest& request);
Result<ProductRecord> edit_product(const RequestCtx& ctx, db::Guard& g, const UpdateProductRequest& request);

Result<void> delete_product(const RequestCtx& ctx, db::Database& db, DeleteProductRequest request);
Result<BulkDeleteResult> delete_products_bulk(const RequestCtx& ctx, db::Database& db,
                                              DeleteProductsBulkRequest request);
Result<BulkTaxUpdateResult> bulk_update_product_taxes(const RequestCtx& ctx, db::Database& db,
                                                      BulkUpdateTaxesRequest request);
Result<BulkTaxUpdateResult> apply_bulk_tax_update(db::Guard& g, const BulkUpdateTaxesRequest& request);

// The form's price entries as price rows: an entry without unit, without a
// positive price and without a name is skipped (its position stays used).
// All rows or none: a failed row answers the engine's error (callers word
// it) and takes back the rows written before it.
Result<void> save_product_prices(db::Guard& g, std::int64_t empresa_id, std::int64_t product_id,
                                 std::span<const ProductPriceEntry> prices, std::string_view updated_at);

// ---- catalogue tables ----
Result<std::vector<UnitEntry>> get_units(const RequestCtx& ctx, db::Database& db);
Result<std::vector<UnitEntry>> get_sub_units(db::Database& db, std::int64_t unit_id);
Result<CatalogEntry> create_unit(const RequestCtx& ctx, db::Database& db, std::string name,
                                 std::optional<std::string> short_name, std::optional<std::int64_t> base_unit,
                                 std::optional<std::string> op, std::optional<double> operator_value);
Result<CatalogEntry> update_unit(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name,
                                 std::optional<std::string> short_name);
Result<void> delete_unit(const RequestCtx& ctx, db::Database& db, std::int64_t id);

Result<std::vector<CatalogEntry>> get_brands(const RequestCtx& ctx, db::Database& db);
Result<CatalogEntry> create_brand(const RequestCtx& ctx, db::Database& db, std::string name);
Result<CatalogEntry> update_brand(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name);
Result<void> delete_brand(const RequestCtx& ctx, db::Database& db, std::int64_t id);
Result<std::vector<CatalogEntry>> get_categories(const RequestCtx& ctx, db::Database& db);
Result<CatalogEntry> create_category(const RequestCtx& ctx, db::Database& db, std::string name);
Result<CatalogEntry> update_category(const RequestCtx& ctx, db::Database& db, std::int64_t id, std::string name);
Result<void> delete_category(const RequestCtx& ctx, db::Database& db, std::int64_t id);

// Every tax rate, lowest first; no company or session needed.
Result<std::vector<TaxEntry>> get_taxes(db::Database& db);

// ---- the steps a paired terminal runs (lan.cpp), each refused without the
// session's permission ----
Result<json::Json> lan_create_product(const command::LanCall& call);
Result<json::Json> lan_update_product(const command::LanCall& call);
Result<json::Json> lan_bulk_update_product_taxes(const command::LanCall& call);

}  // namespace mq::products
