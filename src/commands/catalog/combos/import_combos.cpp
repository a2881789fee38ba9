// The combo import: combos from a spreadsheet, products named by code and
// units by name. A bad row becomes a line of the report and the import goes
// on. The import is one transaction for speed, each row a savepoint of its
// own: a row that fails after its first write is taken back whole (its combo
// row, its recipe and its provisional id) and reported.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "commands/catalog/combos/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "commands/company/users/users.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/product_search_index.hpp"
#include "db/queries/provisional_ids.hpp"
#include "db/queries/row_read.hpp"
#include "db/connection.hpp"

namespace mq::combos {

namespace {

// Codes are matched exactly; the first condition only lets the lookup use the
// index on the normalised code, which a plain `code = ?1` would hide from the
// planner by putting the value in place of the column.
constexpr const char* kItemProductSql =
    "SELECT remote_id, sale_unit_id, unit_id FROM products_local WHERE UPPER(TRIM(COALESCE(code, ''))) = "
    "UPPER(TRIM(?1)) AND +code = ?1 AND empresa_id = ?2 AND deleted_at IS NULL AND type_product != 'combo' LIMIT 1";
constexpr const char* kVariantProductSql =
    "SELECT remote_id FROM products_local WHERE UPPER(TRIM(COALESCE(code, ''))) = UPPER(TRIM(?1)) AND +code = ?1 "
    "AND empresa_id = ?2 AND deleted_at IS NULL LIMIT 1";
// Only this desktop's live combos are replaced: a cloud combo's code gets a
// local twin.
constexpr const char* kExistingComboSql =
    "SELECT remote_id FROM products_local WHERE UPPER(TRIM(COALESCE(code, ''))) = UPPER(TRIM(?1)) AND +code = ?1 "
    "AND empresa_id = ?2 AND type_product IN ('combo','7','ComboProducto') "
    "AND (remote_id < 0 OR type_product = 'combo') AND deleted_at IS NULL LIMIT 1";

struct ComboImportRun {
  db::Guard& g;
  std::int64_t empresa_id = 0;
  std::string now;
  ImportCombosResult result;
  // The provisional ids given out, for the search index.
  std::int64_t lowest_id = std::numeric_limits<std::int64_t>::max();
  std::int64_t highest_id = std::numeric_limits<std::int64_t>::min();
};

// A named unit of the company (ASCII letters in any case), else the
// product's sale unit, else its own unit.
// A failed look-up of the named unit fails the row: a fallback unit would
// be written into the recipe in its place.
Result<std::optional<std::int64_t>> import_item_unit(db::Conn& c, std::int64_t empresa_id,
                                                     const ImportComboItem& item, const db::Stmt& product) {
  if (item.unit_name && !item.unit_name->empty()) {
    auto unit = db::query_row(c, "SELECT remote_id FROM units_local WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) "
                                 "LIMIT 1",
                              empresa_id, *item.unit_name);
    if (!unit.ok() && unit.error().kind != ErrorKind::NotFound) return std::move(unit).error();
    if (unit.ok()) {
      if (auto id = db::read_int(*unit, 0); id.ok()) return *id;
    }
  }
  if (auto sale_unit = db::read_opt_int(product, 1); sale_unit.ok() && *sale_unit) return *sale_unit;
  if (auto unit = db::read_opt_int(product, 2); unit.ok()) return *unit;
  return std::nullopt;
}

enum class ComboWrite { Created, Updated };

// The product a lookup by trimmed code finds, the statement standing on its
// row; none when there is none or the lookup fails.
std::optional<db::Stmt> product_by_code(db::Conn& c, const char* sql, std::string_view code,
                                        std::int64_t empresa_id) {
  auto row = db::query_row(c, sql, text::trim_unicode_space(code), empresa_id);
  if (!row.ok() || !db::read_int(*row, 0).ok()) return std::nullopt;
  return std::move(row).value();
}

// The row's writes; the caller's savepoint takes them back on failure, and
// the error is the report's line.
Result<ComboWrite> write_import_combo(ComboImportRun& run, const ImportComboRow& row, std::string_view code,
                                      std::string_view name, std::int64_t tax_id, const std::vector<RecipeItem>& items,
                                      const std::vector<RecipeVariant>& variants) {
  db::Conn& c = run.g.conn();
  const double cost = TRY(combo_items_cost(c, items, run.empresa_id));
  const ComboPrices prices = combo_prices(row.price, row.tax_percent, row.tax_method);
  std::optional<std::int64_t> existing;
  if (auto found = db::query_row(c, kExistingComboSql, code, run.empresa_id); found.ok()) {
    if (auto id = db::read_int(*found, 0); id.ok()) existing = *id;
  }
  std::int64_t combo_id = 0;
  if (existing) {
    combo_id = *existing;
    // The code, category and picture are the combo's own. A combo the cloud
    // sent is held by its version mark, as the combo form's edit.
    const std::string context = fmt::format("Error actualizando '{}'", code);
    TRY(db::execute(
        c, context,
        "UPDATE products_local SET name = ?1, tax_id = ?2, tax_percent = ?3, tax_method = ?4, cost = ?5, "
        "unit_price = ?6, net_price = ?7, total_price = ?8, impresora_logica_id = ?9, updated_at = ?10, "
        MQ_HELD_OVER_CLOUD_VERSION " WHERE remote_id = ?11 AND empresa_id = ?12 AND type_product IN ('combo','7','ComboProducto') "
        "AND (remote_id < 0 OR type_product = 'combo')",
        name, tax_id, row.tax_percent, row.tax_method, cost, row.price, prices.net_price, prices.total_price,
        row.impresora_logica_id, run.now, combo_id, run.empresa_id));
    // Left in place, the old recipe would stand beside the new one.
    TRY(delete_combo_recipe(c, combo_id, context));
  } else {
    auto id = products::take_provisional_product_id(c, run.now);
    if (!id.ok()) return Error{fmt::format("Error creando '{}': {}", code, id.error().message)};
    combo_id = *id;
    TRY(db::execute(
        c, fmt::format("Error creando '{}'", code),
        "INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, tax_id, tax_percent, tax_method, "
        "cost, unit_price, net_price, total_price, impresora_logica_id, is_active, updated_at) VALUES (?1, ?2, ?3, ?4, "
        "'7', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 1, ?13)",
        combo_id, run.empresa_id, name, code, tax_id, row.tax_percent, row.tax_method, cost, row.price,
        prices.net_price, prices.total_price, row.impresora_logica_id, run.now));
  }
  if (auto saved = save_combo_recipe(c, combo_id, items, variants, run.now); !saved.ok()) {
    return Error{fmt::format("Error guardando receta de '{}': {}", code, saved.error().message)};
  }
  if (!existing) {
    run.lowest_id = std::min(run.lowest_id, combo_id);
    run.highest_id = std::max(run.highest_id, combo_id);
  }
  return existing ? ComboWrite::Updated : ComboWrite::Created;
}

// One row: its lookups, then its writes in a savepoint. Only a failure that
// ends the whole transaction is an error of the import.
Result<void> import_combo_row(ComboImportRun& run, const ImportComboRow& row) {
  db::Conn& c = run.g.conn();
  std::vector<std::string>& errors = run.result.errors;
  const std::string_view code = text::trim_unicode_space(row.code);
  const std::string_view name = text::trim_unicode_space(row.name);
  if (code.empty() || name.empty()) {
    errors.emplace_back("Fila sin código/nombre omitida");
    return success();
  }
  std::vector<RecipeItem> items;
  bool items_missing = false;
  for (const ImportComboItem& item : row.items) {
    const auto product = product_by_code(c, kItemProductSql, item.product_code, run.empresa_id);
    if (!product) {
      errors.push_back(fmt::format("Combo '{}': ingrediente '{}' no encontrado", code, item.product_code));
      items_missing = true;
      continue;
    }
    const auto unit = TRY(import_item_unit(c, run.empresa_id, item, *product));
    items.push_back({product->int64(0), item.quantity, unit});
  }
  if (items_missing) {
    errors.push_back(fmt::format("Combo '{}' omitido por errores en receta", code));
    return success();
  }
  std::vector<RecipeVariant> variants;
  for (const ImportComboVariant& variant : row.variants) {
    const auto product = product_by_code(c, kVariantProductSql, variant.product_code, run.empresa_id);
    if (!product) {
      errors.push_back(fmt::format("Combo '{}': variante '{}' no encontrada (se omite)", code, variant.product_code));
      continue;
    }
    variants.push_back({product->int64(0), variant.quantity, variant.extra_price, std::nullopt});
  }
  auto tax_id = find_tax_id_by_rate(c, row.tax_percent);
  if (!tax_id.ok()) {
    errors.push_back(fmt::format("Combo '{}': {}", code, tax_id.error().message));
    return success();
  }
  auto tx = TRY(run.g.savepoint("import_combo_row"));
  auto written = write_import_combo(run, row, code, name, *tax_id, items, variants);
  if (!written.ok()) {
    // A failure that ended the whole transaction (a full disk) took the rows
    // before with it: then nothing was imported.
    if (!c.in_transaction()) return std::move(written).error();
    TRY(tx.rollback());
    errors.push_back(std::move(written).error().message);
    return success();
  }
  TRY(tx.commit("Error guardando el combo importado"));
  ++(*written == ComboWrite::Created ? run.result.created : run.result.updated);
  return success();
}

}  // namespace

Result<ImportCombosResult> import_combos(const RequestCtx& ctx, db::Database& db, std::vector<ImportComboRow> combos) {
  using text::bounded_view;
  for (std::size_t i = 0; i < combos.size(); ++i) {
    const ImportComboRow& r = combos[i];
    TRY(text::check_row_text_bounds(i + 1, {{"El código del combo", r.code, text::kCodeBound},
                                            {"El nombre del combo", r.name, text::kProductNameBound},
                                            {"El método de impuesto del combo", r.tax_method, text::kLabelBound}}));
    for (const ImportComboItem& item : r.items) {
      TRY(text::check_row_text_bounds(i + 1, {{"El código del ingrediente", item.product_code, text::kCodeBound},
                                              {"La unidad del ingrediente", bounded_view(item.unit_name),
                                               text::kNameBound}}));
    }
    for (const ImportComboVariant& variant : r.variants) {
      TRY(text::check_row_text_bounds(i + 1, {{"El código de la variante", variant.product_code, text::kCodeBound}}));
    }
  }
  const auto wide = TRY(db::widen_writer_cache(db));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(combo_session_empresa_id(ctx, c));
  TRY(products::require_product_right(ctx, c, products::ProductRight::Add));
  ComboImportRun run{g, empresa_id, time::now_rfc3339(), {}};
  auto tx = TRY(g.begin_immediate());
  TRY(db::hold_product_search_index(c));
  for (const ImportComboRow& row : combos) TRY(import_combo_row(run, row));
  TRY(db::index_held_products(c, run.lowest_id, run.highest_id));
  TRY(tx.commit("Error guardando la importación de combos"));
  return std::move(run.result);
}

}  // namespace mq::combos
