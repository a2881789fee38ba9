// Bulk imports of products, clients and suppliers from the page's
// spreadsheets, and the helpers the imports share (the warehouse chooser,
// the unit finder, the product type codes).
//
// Rows are independent: a bad row is reported and skipped and the import
// goes on. Each row is written whole or not at all (its catalogue rows,
// product, prices and stock together): a failed write takes back the row
// and reports it. The whole import runs in one transaction for speed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/imports/imports.hpp"
#include "commands/catalog/imports/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command {
struct LanCall;
}

namespace mq::imports {

Result<BulkImportResult> bulk_import_products(const RequestCtx& ctx, db::Database& db,
                                              std::vector<ProductImportRow> items,
                                              std::optional<double> auto_margin_percent);
Result<BulkImportResult> bulk_import_clients(const RequestCtx& ctx, db::Database& db,
                                             std::vector<ClientImportRow> items);
Result<BulkImportResult> bulk_import_suppliers(const RequestCtx& ctx, db::Database& db,
                                               std::vector<SupplierImportRow> items);
// The supplier import after its permission check (the LAN road runs it for
// a terminal user after its own check).
Result<BulkImportResult> import_suppliers(const RequestCtx& ctx, db::Guard& g,
                                          const std::vector<SupplierImportRow>& items);

// The company's unit of that name (ASCII letters compared without case,
// deleted units included), created when absent with a provisional id. A
// failed read answers "Error consultando catálogo: " and the engine's text,
// a failed creation the engine's text alone: a guessed unit would price or
// count the product in the wrong unit.
Result<std::int64_t> find_or_create_unit(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                         std::optional<std::int64_t> base_unit, std::string_view op,
                                         double operator_value, std::string_view now);

// The stored product type code of a word or code from a spreadsheet.
std::string normalize_product_type(std::string_view type_product);

// The step a paired terminal runs (lan.cpp).
Result<json::Json> lan_bulk_import_suppliers(const command::LanCall& call);

}  // namespace mq::imports
