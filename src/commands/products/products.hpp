// Products, units, brands, categories and the tax list: what other units may
// call. Operations answer their record or a Spanish sentence; the ones taking
// a Guard write in a savepoint of their own, so they also run inside a
// caller's transaction (the LAN road, imports).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/products/product_type.hpp"  // imports read product types too
#include "commands/products/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command { class CommandTable; }

namespace mq::products {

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

// One price row of a product. Its id is product_id × 10000 + position; when
// that id overflows or belongs to another product's row, the row takes a
// fresh id below every price row instead, so no write ever replaces another
// product's price. A row of the same product with that id is replaced.
struct PriceRow {
  std::int64_t empresa_id = 0;
  std::int64_t product_id = 0;
  std::size_t position = 0;
  std::optional<std::int64_t> unit_id;
  double price = 0;
  std::optional<double> pvp;
  std::optional<std::string> name;
  std::optional<double> min_amount;
  std::optional<double> max_amount;
  std::string_view updated_at;
};
Result<void> write_price_row(db::Conn& c, const PriceRow& row);

// The form's price entries as price rows: an entry without unit, without a
// positive price and without a name is skipped (its position stays used).
// All rows or none: a failed row answers the engine's error (callers word
// it) and takes back the rows written before it.
Result<void> save_product_prices(db::Guard& g, std::int64_t empresa_id, std::int64_t product_id,
                                 std::span<const ProductPriceEntry> prices, std::string_view updated_at);

// ---- catalogue tables ----
enum class CatalogTable { Units, Brands, Categories };

// The id of a row created on this desktop: one below the lowest id of the
// whole table (all companies, deleted rows included) when that is negative,
// else -1. The key is table-wide, so another company's provisional rows
// count too. A failed read is an error ("Error consultando ids
// provisionales: ..."): a guessed id could collide.
Result<std::int64_t> next_provisional_id(db::Conn& c, CatalogTable table);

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

void register_products(command::CommandTable& t);

}  // namespace mq::products
