// Bulk import of products: one product per acceptable row, with the
// catalogue rows it names, its price rows and its opening stock.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>

#include "commands/catalog/imports/import_catalog.hpp"
#include "commands/catalog/imports/operations.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/products/products.hpp"
#include "commands/company/users/users.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/product_search_index.hpp"
#include "db/queries/provisional_ids.hpp"
#include "sync_outbox/local_id.hpp"
#include "db/connection.hpp"
#include "core/text/text_bound.hpp"

namespace mq::imports {

using detail::trimmed_or_none;

namespace {

// Percent used when a row gives no rate. It picks the tax row and is also stored as the product's
// tax_percent, so the two agree. A row that gives 0 keeps 0, because only an absent value is
// replaced.
constexpr double kDefaultIvaRate = 15;
// Floor for the factor of a sale unit: a slot whose contiene is 0 or negative is passed on as
// 0.001, so the factor stays above zero.
constexpr double kSmallestSlotFactor = 0.001;

// What the rows of one import share. All fields are set before the first row and then only read,
// except next_product_id, which is why import_product_row takes the context by non-const
// reference.
struct ImportContext {
  std::int64_t empresa_id = 0;
  std::int64_t warehouse_id = 0;
  std::int64_t default_unit = 1;
  // Percent added to the cost of rows that bring no price of their own; none leaves such products
  // at 0.
  std::optional<double> auto_margin_percent;
  std::string now;
  // The id the next product row will take. It counts down, so ids used in one import form an
  // unbroken descending run, and the index update at the end relies on that.
  std::int64_t next_product_id = -1;
};

// The unit of rows that name none: the lowest id of any company, or 1.
Result<std::int64_t> lowest_unit_id(db::Conn& c) {
  // An empty table gives no value rather than an error, and only then is 1 used; a failed read
  // goes back to the caller.
  const auto lowest = TRY(db::query_value<std::int64_t>(c, "Error consultando unidades",
                                                        "SELECT remote_id FROM units_local ORDER BY remote_id LIMIT 1"));
  return lowest ? *lowest : 1;
}

// Picks the product's price from the first source that applies: the price list, the row's price,
// then cost plus margin. A price list decides alone, so a first slot of 0 gives 0 even when the
// row's price is 8. With no price, a cost of 10 and a margin of 30 give 10 * 1.30 = 13; a cost of
// 0 gives 0 whatever the margin.
double product_price(const ProductImportRow& row, double cost, std::optional<double> margin) {
  if (!row.prices.empty()) return row.prices.front().price > 0 ? row.prices.front().price : 0.0;
  if (row.price > 0) return row.price;
  if (margin) return money::round_money(cost * (1 + *margin / 100));
  return 0;
}

// The company's live product names and non-empty codes, read once. The
// import holds the lock and its transaction, so afterwards only its own rows
// join them; a per-row query would scan the company's products every row.
struct LiveKeys {
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> codes;

  bool taken(std::string_view name, std::string_view code) const {
    // Either match is enough. Text is compared byte for byte, so "Arroz" and "ARROZ" count as two
    // names. An empty code matches nothing, otherwise the second product without a code would be
    // refused.
    return names.count(std::string(name)) > 0 || (!code.empty() && codes.count(std::string(code)) > 0);
  }
  // Called only once a row has been written. A failed row therefore leaves its name and code free
  // for a later row of the same spreadsheet.
  void add(std::string_view name, std::string_view code) {
    names.emplace(name);
    if (!code.empty()) codes.emplace(code);
  }
};

// A failed read fails the import: read as "no products", every row would
// pass the duplicate check.
Result<LiveKeys> read_live_keys(db::Conn& c, std::int64_t empresa_id) {
  constexpr std::string_view kContext = "Error consultando productos";
  LiveKeys keys;
  // Inactive and deleted products are left out, so their names and codes can be imported again.
  auto stmt = c.prepare(
      "SELECT name, code FROM products_local WHERE empresa_id = ?1 AND is_active = 1 AND deleted_at IS NULL");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, empresa_id);
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    // A step without a row is the normal end of the reading; it is the only way out that returns
    // the keys.
    if (!*row) return keys;
    if (!stmt->is_null(0)) keys.names.insert(stmt->text(0));
    if (!stmt->is_null(1) && !stmt->text(1).empty()) keys.codes.insert(stmt->text(1));
  }
}

constexpr std::string_view kRowContext = "Error guardando el producto";

// Counts the row as skipped and reports it twice: as plain text, and as a record with row number
// and kind. The text is copied into the first list before it is moved into the second, so the two
// pushes must keep this order.
void skip(BulkImportResult& result, std::uint32_t n, std::string message, const char* kind) {
  ++result.skipped;
  result.errors.push_back(message);
  result.error_rows.push_back(ImportErrorRow{n, std::move(message), kind});
}

// Writes the price rows of an imported product, with the sale units they
// name, all of them or none.
Result<void> write_import_prices(db::Guard& g, const ImportContext& ic, const ProductImportRow& row,
                                 std::int64_t product_id, std::int64_t unit_id, double price) {
  db::Conn& c = g.conn();
  // Without a price list the product still gets one price row, at position 0 in its own unit, with
  // the price already worked out for the product. A single write needs no savepoint.
  if (row.prices.empty()) {
    return products::write_price_row(c, products::PriceRow{ic.empresa_id, product_id, 0, unit_id, price,
                                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                            ic.now});
  }
  // Nested inside the savepoint of the row. An early return from the loop skips the commit below,
  // so price rows and sale units written so far do not stay.
  auto tx = TRY(g.savepoint("write_import_prices"));
  for (std::size_t i = 0; i < row.prices.size(); ++i) {
    const ImportPriceSlot& slot = row.prices[i];
    std::int64_t slot_unit = unit_id;
    // A slot needs both a unit name and a contiene to get a sale unit; with either absent it is
    // priced in the product's own unit. The sale unit takes the product's unit as its base, so a
    // contiene of 12 is passed as "/" and 12.
    if (slot.unidad_venta && !slot.unidad_venta->empty() && slot.contiene) {
      // The sale unit's name is used as the spreadsheet wrote it.
      slot_unit = TRY(find_or_create_unit(c, ic.empresa_id, *slot.unidad_venta, unit_id, "/",
                                          std::max(*slot.contiene, kSmallestSlotFactor), ic.now));
    }
    TRY(products::write_price_row(c, products::PriceRow{ic.empresa_id, product_id, i, slot_unit, slot.price,
                                                        slot.pvp, slot.name, slot.min_amount, slot.max_amount,
                                                        ic.now}));
  }
  return tx.commit("Error guardando los precios importados");
}

// Writes one row's catalogue rows, product, prices and stock in a savepoint
// of its own: a failed read or write takes back everything of the row.
Result<void> import_product_row(db::Guard& g, ImportContext& ic, const ProductImportRow& row, std::string_view name,
                                std::string_view code, std::int64_t tax_id, double rate) {
  db::Conn& c = g.conn();
  // Each TRY below may leave the function early; the row's writes are kept only if the commit at
  // the end is reached.
  auto tx = TRY(g.savepoint("import_product_row"));
  std::optional<std::int64_t> category_id;
  if (auto category = trimmed_or_none(row.category)) {
    category_id = TRY(detail::find_or_create_category(c, ic.empresa_id, *category, ic.now));
  }
  // An absent, zero or negative cost becomes 0, which also makes a price derived from the margin
  // 0.
  const double cost = row.cost && *row.cost > 0 ? *row.cost : 0.0;
  const double price = product_price(row, cost, ic.auto_margin_percent);
  const std::string type = normalize_product_type(row.type_product.value_or(""));
  const std::string tax_method = row.tax_method.value_or("1");
  std::int64_t unit_id = ic.default_unit;
  // A blank unit name counts as none and keeps the default unit. A named unit is asked for without
  // a base and with factor 1, so it stands on its own, and the price slots can then build their
  // sale units on it.
  if (auto unit = trimmed_or_none(row.unit)) {
    unit_id = TRY(find_or_create_unit(c, ic.empresa_id, *unit, std::nullopt, "*", 1.0, ic.now));
  }
  std::optional<std::int64_t> brand_id;
  if (auto brand = trimmed_or_none(row.brand)) {
    brand_id = TRY(detail::find_or_create_brand(c, ic.empresa_id, *brand, ic.now));
  }
  const std::optional<std::string> description = trimmed_or_none(row.note);
  // The id is used up whether or not the row is written.
  const std::int64_t remote_id = ic.next_product_id--;
  {
    // The parameters are numbered because some fill several columns: ?8 is both the unit and the
    // sale unit, ?12 all three prices, ?13 both times. A new column needs a number of its own,
    // here and in the binds. The enclosing block destroys the statement before the prices and
    // stock are written.
    auto insert = TRY(c.prepare(
        "INSERT INTO products_local (remote_id, local_id, empresa_id, sync_status, name, code, description, "
        "category_id, brand_id, type_product, unit_id, sale_unit_id, tax_id, tax_percent, tax_method, cost, "
        "unit_price, net_price, total_price, vender_sin_ajuste, is_active, last_seen_at, sync_version, "
        "impresora_logica_id, stock_alert, updated_at) VALUES (?1, ?2, ?3, 'local', ?4, ?5, ?17, ?6, ?16, ?7, "
        "?8, ?8, ?9, ?10, ?14, ?11, ?12, ?12, ?12, 'accepted', 1, ?13, 'desktop.import.v1', ?15, ?18, ?13)"));
    insert.bind(1, remote_id)
        .bind(2, sync_outbox::new_local_id())
        .bind(3, ic.empresa_id)
        .bind(4, name)
        .bind(5, code)
        .bind(6, category_id)
        .bind(7, type)
        .bind(8, unit_id)
        .bind(9, tax_id)
        .bind(10, rate)
        .bind(11, cost)
        .bind(12, price)
        .bind(13, ic.now)
        .bind(14, tax_method)
        .bind(15, row.impresora_logica_id)
        .bind(16, brand_id)
        .bind(17, description)
        .bind(18, row.stock_alert);
    TRY(insert.run());
  }
  // Runs after the product insert because the price rows carry the product's new id. A failure
  // here also takes back the product.
  TRY(write_import_prices(g, ic, row, remote_id, unit_id, price));
  // Service products never get stock, and an absent or zero quantity writes none.
  if (!is_service_product_type(type) && row.stock && *row.stock != 0) {
    // A negative opening stock is written as given.
    TRY(inventory::set_stock(c, inventory::StockPlace{ic.warehouse_id, remote_id, ic.empresa_id},
                             inventory::StockCause{"import", {}, {}}, *row.stock, ic.now));
  }
  return tx.commit("Error guardando el producto importado");
}

}  // namespace

Result<BulkImportResult> bulk_import_products(const RequestCtx& ctx, db::Database& db,
                                              std::vector<ProductImportRow> items,
                                              std::optional<double> auto_margin_percent) {
  using text::bounded_view;
  // Texts are measured before the lock is taken and before any write. A text over its bound ends
  // the whole import, unlike the row faults found later, which only skip their row.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ProductImportRow& r = items[i];
    TRY(text::check_row_text_bounds(i + 1, {{"El código del producto", bounded_view(r.code), text::kCodeBound},
                                            {"El nombre del producto", r.name, text::kProductNameBound},
                                            {"La categoría del producto", bounded_view(r.category), text::kNameBound},
                                            {"El tipo de producto", bounded_view(r.type_product), text::kLabelBound},
                                            {"El método de impuesto", bounded_view(r.tax_method), text::kLabelBound},
                                            {"La unidad del producto", bounded_view(r.unit), text::kNameBound},
                                            {"La marca del producto", bounded_view(r.brand), text::kNameBound},
                                            {"La nota del producto", bounded_view(r.note), text::kNoteBound}}));
    for (const auto& slot : r.prices) {
      TRY(text::check_row_text_bounds(i + 1, {{"El nombre del precio", bounded_view(slot.name), text::kNameBound},
                                              {"La unidad de venta del precio", bounded_view(slot.unidad_venta),
                                               text::kNameBound}}));
    }
  }
  // Declared before the lock guard, so it lives until the function returns and is destroyed after
  // the guard.
  const auto wide = TRY(db::widen_writer_cache(db));
  auto g = db.lock();
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "products_add"))) return Error{"No tienes permiso para importar productos."};
  ImportContext ic;
  ic.empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (ic.empresa_id <= 0) return Error{"Sin sesión activa"};
  ic.now = time::now_rfc3339();
  ic.warehouse_id = TRY(resolve_import_warehouse(ctx, c));
  ic.default_unit = TRY(lowest_unit_id(c));
  ic.auto_margin_percent = auto_margin_percent;

  // The write transaction opens before the ids are taken and the live keys are read, so no other
  // writer can add a product between those reads and the inserts.
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error("Error iniciando la importación de productos", tx.error());
  // One id for each row, whether it is written or skipped: an id left unused
  // is never given later either.
  ic.next_product_id = TRY(db::take_provisional_ids(c, db::ProvisionalTable::Products,
                                                    static_cast<std::int64_t>(items.size()), ic.now));
  LiveKeys live = TRY(read_live_keys(c, ic.empresa_id));
  // Kept because the loop counts next_product_id down; the index update needs both ends of the
  // run.
  const std::int64_t first_id = ic.next_product_id;
  TRY(db::hold_product_search_index(c));
  BulkImportResult result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ProductImportRow& row = items[i];
    const auto n = static_cast<std::uint32_t>(i + 1);
    const std::string_view name = text::trim_unicode_space(row.name);
    if (name.empty()) {
      skip(result, n, fmt::format("Fila {}: nombre vacío.", n), "invalid");
      continue;
    }
    const std::string_view code = row.code ? text::trim_unicode_space(*row.code) : std::string_view{};
    // Also catches repeats within the spreadsheet: of two rows with the same name, the first is
    // written and the second is reported as a duplicate.
    if (live.taken(name, code)) {
      skip(result, n, fmt::format("Fila {}: '{}' ya existe (omitido).", n, name), "duplicate");
      continue;
    }
    const double rate = row.iva.value_or(kDefaultIvaRate);
    // Looked up before the row's savepoint opens, so a rate without a tax row skips the row with
    // nothing to undo and no product id used.
    auto tax_id = mq::find_tax_id_by_rate(c, rate);
    if (!tax_id.ok()) {
      skip(result, n, fmt::format("Fila {}: {}", n, tax_id.error().message), "error");
      continue;
    }
    auto written = import_product_row(g, ic, row, name, code, *tax_id, rate);
    // Some failures (a full disk, an I/O error) end the whole transaction,
    // taking the rows before with them: then nothing was imported.
    if (!written.ok() && !c.in_transaction()) return db::db_error(kRowContext, written.error());
    // The transaction is still open here, so only this row was taken back and the import can go
    // on.
    if (!written.ok()) {
      skip(result, n, with_final_period(fmt::format("Fila {}: {}: {}", n, kRowContext, written.error().message)), "error");
      continue;
    }
    live.add(name, code);
    ++result.created;
  }
  // Indexes the products held back above, from the lowest id used to the first. If the first id is
  // -11 and three rows used one, next_product_id is -14 and the range is -13 to -11. If no row
  // used an id, the lower end is -10, above -11, and the range is empty.
  TRY(db::index_held_products(c, ic.next_product_id + 1, first_id));
  TRY(tx->commit("Error guardando la importación de productos"));
  return result;
}

}  // namespace mq::imports
