// The sale screen's product lookups over the local catalogue.
#include "commands/catalog/sale_catalogue/operations.hpp"
#include "commands/catalog/sale_catalogue/product_search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sale_catalogue {

namespace {

// The sale screen's log target, which log filters select by.
constexpr std::string_view kProductLookupLogTarget = "merquelia::commands::sales";
constexpr std::int32_t kMaxProductsPerPage = 100000;

// The columns of a ProductItem; the warehouse is ?1. The stock is a lookup
// of its own: as a join, a planner that takes the stock table for small
// would first read all of it into a filter.
constexpr std::string_view kProductItemSelect =
    "SELECT p.remote_id AS id, p.name, p.code, p.codigo_aux, p.description, p.category_id, p.brand_id, "
    "p.type_product, p.unit_id, p.sale_unit_id, p.tax_id, p.tax_percent, p.tax_method, p.cost, p.unit_price, "
    "p.net_price, p.total_price, p.vender_sin_ajuste, p.image_url, "
    "COALESCE((SELECT pw.qte FROM product_warehouses_local pw WHERE pw.product_id = p.remote_id "
    "AND pw.warehouse_id = ?1), 0) AS stock_qte, p.updated_at, "
    "p.active_ingredient, p.health_record, COALESCE(p.sinLote, 0) AS sin_lote, u.name AS unit_name, "
    "su.name AS sale_unit_name, p.pricing_mode, COALESCE(p.prices_complete, 0) AS prices_complete "
    "FROM products_local p LEFT JOIN units_local u ON u.remote_id = p.unit_id "
    "LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id ";

// The code key ?2 against either normalised code.
constexpr std::string_view kExactCodeCondition =
    "(UPPER(TRIM(COALESCE(p.code, ''))) = ?2 OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?2)";

// A product's columns; its prices and warehouse are filled apart, and its
// prices are complete only when the stored flag is 1.
struct ProductItemRow : ProductItem {
  std::int64_t prices_complete_state = 0;
};
constexpr auto json_record(const ProductItemRow*) {
  using R = ProductItemRow;
  return json::record_extending<R, ProductItem>(
      "ProductItemRow", json::after<&R::sale_unit_name>(json::member<&R::pricing_mode>()),
      json::member<&R::prices_complete_state>().keyed("prices_complete"), json::leaving_out<&R::prices_complete>(),
      json::leaving_out<&R::warehouse_id>(), json::leaving_out<&R::prices>());
}

// The readable product rows of a statement whose ?1 is the warehouse.
Result<std::vector<ProductItem>> read_product_items(db::Conn& c, std::string_view sql,
                                                    const std::vector<db::SqlValue>& values,
                                                    std::string_view prepare_context, std::string_view run_context) {
  auto stmt = db::prepare_bound(c, sql, values);
  if (!stmt.ok()) return db::db_error(prepare_context, stmt.error());
  auto rows = db::read_remaining_fitting_records<ProductItemRow>(*stmt);
  if (!rows.ok()) return db::db_error(run_context, rows.error());
  const std::int64_t warehouse_id = std::get<std::int64_t>(values.front());
  std::vector<ProductItem> items;
  items.reserve(rows->size());
  for (ProductItemRow& row : *rows) {
    row.prices_complete = row.prices_complete_state == 1;
    row.warehouse_id = warehouse_id;
    items.push_back(static_cast<ProductItem&&>(row));
  }
  return items;
}

// Each product's price list, a price without a unit standing in the
// product's own unit.
Result<void> load_local_prices(db::Conn& c, std::vector<ProductItem>& products) {
  for (ProductItem& p : products) {
    auto prices = read_product_prices(c, p.id, PriceUnitFallback{p.unit_id, p.unit_name, p.sale_unit_name});
    if (!prices.ok()) return db::db_error("Error leyendo precios locales", prices.error());
    p.prices = std::move(prices).value();
  }
  return {};
}

Result<std::optional<ProductItem>> first_priced_product(db::Conn& c, std::vector<ProductItem> rows) {
  if (rows.size() > 1) rows.resize(1);
  TRY(load_local_prices(c, rows));
  if (rows.empty()) return std::optional<ProductItem>{};
  return std::optional<ProductItem>{std::move(rows.front())};
}

std::string product_code_key(std::string_view code) { return text::unicode_upper(text::trim_unicode_space(code)); }

Result<std::optional<ProductItem>> product_by_code_key(db::Conn& c, std::int64_t warehouse_id,
                                                       const std::string& key) {
  const std::string sql =
      fmt::format("{}WHERE {} AND p.deleted_at IS NULL{} AND p.is_active = 1 "
                  "ORDER BY CASE WHEN UPPER(TRIM(COALESCE(p.code, ''))) = ?2 THEN 0 ELSE 1 END, "
                  "p.updated_at DESC LIMIT 1",
                  kProductItemSelect, kExactCodeCondition, kSellableTypeCondition);
  auto rows = TRY(read_product_items(c, sql, {warehouse_id, key}, "Error preparando busqueda exacta",
                                     "Error buscando producto por codigo exacto"));
  return first_priced_product(c, std::move(rows));
}

// The readable rows of the products, in the order of `ids`.
Result<std::vector<ProductItem>> products_in_order(db::Conn& c, std::int64_t warehouse_id,
                                                   const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return std::vector<ProductItem>{};
  const std::string sql = fmt::format("{}WHERE p.remote_id IN (SELECT value FROM json_each(?2))", kProductItemSelect);
  auto rows = TRY(read_product_items(c, sql, {warehouse_id, json_id_list(ids)},
                                     "Error preparando busqueda local", "Error buscando productos locales"));
  std::unordered_map<std::int64_t, std::size_t> place;
  for (std::size_t i = 0; i < ids.size(); ++i) place.emplace(ids[i], i);
  std::sort(rows.begin(), rows.end(),
            [&](const ProductItem& a, const ProductItem& b) { return place.at(a.id) < place.at(b.id); });
  return rows;
}

std::string optional_filter_text(std::string_view name, const auto& value) {
  return value ? fmt::format("{}={}", name, *value) : fmt::format("{}=ninguno", name);
}

}  // namespace

Result<ProductInfo> get_product_info(db::Database& db, std::int64_t product_id, std::int64_t warehouse_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  auto card = read_product_card(c, product_id, warehouse_id);
  if (!card.ok()) return db::db_error("Producto no encontrado", card.error());
  if (!*card) return db::db_error("Producto no encontrado", db::no_rows_error());
  ProductInfo info = std::move(**card);
  // The card shows a price without a unit as such: only its name falls back.
  auto prices = read_product_prices(c, product_id, PriceUnitFallback{std::nullopt, info.unit_name,
                                                                       info.sale_unit_name});
  if (!prices.ok()) return db::db_error("Error leyendo precios locales", prices.error());
  info.prices = std::move(prices).value();
  auto stock = read_stock_by_warehouse(c, product_id);
  if (!stock.ok()) return db::db_error("Error leyendo stock por bodega", stock.error());
  info.stock_by_warehouse = std::move(stock).value();
  return info;
}

Result<std::vector<std::int64_t>> find_unsellable_products(db::Database& db, std::vector<std::int64_t> product_ids) {
  std::vector<std::int64_t> unsellable;
  std::unordered_set<std::int64_t> seen;
  auto g = TRY(db.read());
  for (const std::int64_t id : product_ids) {
    if (id == 0 || !seen.insert(id).second) continue;
    const bool sellable = TRY(db::query_exists(
        g.conn(), "Error verificando productos",
        "SELECT 1 FROM products_local WHERE remote_id = ?1 AND is_active = 1 AND deleted_at IS NULL", id));
    if (!sellable) unsellable.push_back(id);
  }
  return unsellable;
}

Result<ProductsPage> fetch_products(db::Database& db, std::int64_t warehouse_id, std::int32_t page,
                                    std::int32_t per_page, std::string search, std::optional<std::int64_t> category_id,
                                    std::optional<std::int64_t> brand_id, std::optional<std::int64_t> tax_id,
                                    std::optional<std::string> type_product, std::optional<bool> exclude_service_combo,
                                    std::optional<bool> exclude_raw_material, std::optional<bool> hide_out_of_stock) {
  // Read and kept: no condition depends on it, so a product without stock is
  // listed (and can be sold when the stock check is off).
  (void)hide_out_of_stock;
  ProductsPage out;
  out.per_page = std::clamp(per_page, 1, kMaxProductsPerPage);
  out.current_page = std::max(page, 1);
  // In 64 bits: the largest page times the largest size overflows 32.
  const std::int64_t offset = (static_cast<std::int64_t>(out.current_page) - 1) * out.per_page;
  const ProductSearch wanted{std::string(text::trim_unicode_space(search)),
                             category_id,
                             brand_id,
                             tax_id,
                             type_product,
                             exclude_service_combo.value_or(false),
                             exclude_raw_material.value_or(false)};

  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  auto matches = find_product_matches(c, wanted, offset + out.per_page);
  if (!matches.ok()) return db::db_error("Error contando productos locales", matches.error());
  out.total = matches->total;
  if (!wanted.text.empty() && out.total == 0) {
    log::info(kProductLookupLogTarget, "[fetch_products] 0 resultados para search='{}' bodega={} {} {} {} {}",
              wanted.text, warehouse_id, optional_filter_text("categoria", category_id),
              optional_filter_text("marca", brand_id), optional_filter_text("impuesto", tax_id),
              optional_filter_text("tipo", type_product));
  }

  const auto ids = TRY(product_match_page(c, wanted, *matches, offset, out.per_page));
  out.products = TRY(products_in_order(c, warehouse_id, ids));
  TRY(load_local_prices(c, out.products));

  out.total_pages =
      out.total == 0
          ? 1
          : static_cast<std::int32_t>(std::min<double>(std::ceil(static_cast<double>(out.total) / out.per_page),
                                                       std::numeric_limits<std::int32_t>::max()));
  out.has_next_page = out.current_page < out.total_pages;
  return out;
}

Result<std::optional<ProductItem>> get_product_by_id(db::Database& db, std::int64_t warehouse_id,
                                                     std::int64_t product_id) {
  auto g = TRY(db.read());
  const std::string sql = fmt::format("{}WHERE p.remote_id = ?2 AND p.deleted_at IS NULL AND p.is_active = 1 LIMIT 1",
                                      kProductItemSelect);
  auto rows = TRY(read_product_items(g.conn(), sql, {warehouse_id, product_id}, "Error preparando busqueda por id",
                                     "Error buscando producto por id"));
  return first_priced_product(g.conn(), std::move(rows));
}

Result<std::optional<ProductItem>> find_product_by_exact_code(db::Database& db, std::int64_t warehouse_id,
                                                              std::string code) {
  const std::string key = product_code_key(code);
  if (key.empty()) return std::optional<ProductItem>{};
  auto g = TRY(db.read());
  return product_by_code_key(g.conn(), warehouse_id, key);
}

Result<ProductCodeMatch> resolve_product_code_match(db::Database& db, std::int64_t warehouse_id, std::string code) {
  ProductCodeMatch match;
  const std::string key = product_code_key(code);
  if (key.empty()) return match;
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  match.product = TRY(product_by_code_key(c, warehouse_id, key));
  // ?1 is the key here: these counts join no stock.
  const std::string sellable = fmt::format("p.deleted_at IS NULL{} AND p.is_active = 1", kSellableTypeCondition);
  const auto exact = TRY(db::query_value<std::int64_t>(
      c, "Error contando productos por codigo",
      fmt::format("SELECT COUNT(*) FROM products_local p WHERE (UPPER(TRIM(COALESCE(p.code, ''))) = ?1 OR "
                  "UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?1) AND {}",
                  sellable),
      key));
  match.exact_count = exact.value_or(0);
  // A key holding a NUL begins no code: its length, as SQL counts it, stops
  // at the NUL, and no code's first characters then equal the whole key.
  if (key.find('\0') != std::string::npos) return match;
  // The codes that begin with the key are, byte for byte, those from the key
  // up to the key with its last byte raised by one: a range on each code
  // index instead of cutting every code. The last byte of UTF-8 text is at
  // most 0xBF, so raising it never carries.
  std::string past_key = key;
  past_key.back() = static_cast<char>(static_cast<unsigned char>(past_key.back()) + 1);
  const auto prefix = TRY(db::query_value<std::int64_t>(
      c, "Error contando productos por codigo",
      fmt::format("SELECT COUNT(*) FROM products_local p WHERE ((UPPER(TRIM(COALESCE(p.code, ''))) >= ?1 AND "
                  "UPPER(TRIM(COALESCE(p.code, ''))) < ?2) OR (UPPER(TRIM(COALESCE(p.codigo_aux, ''))) >= ?1 AND "
                  "UPPER(TRIM(COALESCE(p.codigo_aux, ''))) < ?2)) AND NOT "
                  "(UPPER(TRIM(COALESCE(p.code, ''))) = ?1 OR UPPER(TRIM(COALESCE(p.codigo_aux, ''))) = ?1) AND {}",
                  sellable),
      key, past_key));
  match.prefix_count = prefix.value_or(0);
  return match;
}

}  // namespace mq::sale_catalogue
