// The catalogue rows the sale screen shows: the product card, its prices with
// the unit each stands for, its stock per warehouse.
#include "commands/catalog/sale_catalogue/operations.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sale_catalogue {

namespace {

// The card's columns; its lists are read apart, and its prices are complete
// only when the stored flag is 1.
struct ProductCardRow : ProductInfo {
  // Kept as the number read from SQL so that read_product_card can compare it: 1 means complete,
  // while 0, 2 or a NULL (made 0 by the query) does not.
  std::int64_t prices_complete_state = 0;
};
constexpr auto json_record(const ProductCardRow*) {
  using R = ProductCardRow;
  // The number takes the key prices_complete, the alias the card query gives it, so the inherited
  // member of that name is left out. The price and stock lists are left out because the query
  // selects no column for them.
  return json::record_extending_members<R, ProductInfo>(
      "ProductCardRow", json::member<&R::is_active>().or_default(true).as_lenient(),
      json::member<&R::prices_complete_state>().keyed("prices_complete"), json::leaving_out<&R::prices_complete>(),
      json::leaving_out<&R::prices>(), json::leaving_out<&R::stock_by_warehouse>());
}

// A price whose unit is gone or unnamed is in the product's own unit.
void apply_price_unit_fallback(ProductPriceItem& price, const PriceUnitFallback& fallback) {
  // A name of nothing but spaces counts as missing, just like the NULL the LEFT JOIN gives when
  // the unit's row is gone.
  if (!price.unit_name || text::trim_unicode_space(*price.unit_name).empty()) {
    price.unit_name = fallback.unit_name ? fallback.unit_name : fallback.sale_unit_name;
  }
  // Filled apart from the name: a price with unit 7 whose row is gone keeps 7 as its id but shows
  // the fallback's name.
  if (!price.unit_id) price.unit_id = fallback.unit_id;
}

}  // namespace

// Gives an empty optional when no product has the id. Inactive products are found too, since the
// query filters by id alone and hands is_active back.
Result<std::optional<ProductInfo>> read_product_card(db::Conn& c, std::int64_t product_id,
                                                     std::int64_t warehouse_id) {
  // The warehouse is matched in the join, not in the WHERE: a product with no stock line there, as
  // with warehouse 0, still comes back, with stock 0.
  auto card = TRY(db::read_record<ProductCardRow>(
      c,
      "SELECT p.remote_id AS id, p.name, p.code, p.codigo_aux, p.description, c.name AS category_name, "
      "b.name AS brand_name, p.type_product, u.name AS unit_name, p.cost, p.unit_price, p.total_price, "
      "p.tax_percent, p.tax_method, COALESCE(pw.qte, 0) AS stock_qte, p.image_url, p.is_active, "
      "su.name AS sale_unit_name, p.pricing_mode, COALESCE(p.prices_complete, 0) AS prices_complete "
      "FROM products_local p "
      "LEFT JOIN categories c ON c.remote_id = p.category_id LEFT JOIN brands b ON b.remote_id = p.brand_id "
      "LEFT JOIN units_local u ON u.remote_id = p.unit_id LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id "
      "LEFT JOIN product_warehouses_local pw ON pw.product_id = p.remote_id AND pw.warehouse_id = ?2 "
      "WHERE p.remote_id = ?1",
      {product_id, warehouse_id}));
  if (!card) return std::optional<ProductInfo>{};
  // Must come before the return, which moves only the ProductInfo part out and drops the raw
  // number.
  card->prices_complete = card->prices_complete_state == 1;
  return std::optional<ProductInfo>{std::move(*card)};
}

Result<std::vector<ProductPriceItem>> read_product_prices(db::Conn& c, std::int64_t product_id,
                                                          const PriceUnitFallback& fallback) {
  // A price whose unit is gone stays in the list, with NULL operator and operator_value; the
  // fallback below fills only the unit's name and id.
  auto prices = TRY(db::read_fitting_records<ProductPriceItem>(
      c,
      "SELECT pp.remote_id, pp.product_id, pp.unit_id, u.name AS unit_name, pp.price, pp.pvp, pp.name, "
      "pp.min_amount, pp.max_amount, u.operator, u.operator_value FROM product_prices_local pp "
      "LEFT JOIN units_local u ON u.remote_id = pp.unit_id WHERE pp.product_id = ?1 ORDER BY pp.remote_id",
      {product_id}));
  for (ProductPriceItem& price : prices) apply_price_unit_fallback(price, fallback);
  return prices;
}

// Lists only warehouses that have a stock line for the product and still exist; one without a line
// is absent rather than shown with 0.
Result<std::vector<WarehouseStock>> read_stock_by_warehouse(db::Conn& c, std::int64_t product_id) {
  return db::read_fitting_records<WarehouseStock>(
      c,
      "SELECT w.remote_id AS warehouse_id, w.name AS warehouse_name, COALESCE(pw.qte, 0) AS qte "
      "FROM product_warehouses_local pw "
      "INNER JOIN warehouses w ON w.remote_id = pw.warehouse_id WHERE pw.product_id = ?1 "
      "ORDER BY w.name",
      {product_id});
}

}  // namespace mq::sale_catalogue
