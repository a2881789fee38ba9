// The catalogue rows the sale screen shows: the product card, its prices with
// the unit each stands for, its stock per warehouse.
#include "commands/sale_catalogue/operations.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"

namespace mq::sale_catalogue {

namespace {

Result<ProductInfo> product_card_from_row(const db::Stmt& s) {
  ProductInfo p;
  p.id = TRY(db::read_int(s, 0));
  p.name = TRY(db::read_text(s, 1));
  p.code = TRY(db::read_opt_text(s, 2));
  p.codigo_aux = TRY(db::read_opt_text(s, 3));
  p.description = TRY(db::read_opt_text(s, 4));
  p.category_name = TRY(db::read_opt_text(s, 5));
  p.brand_name = TRY(db::read_opt_text(s, 6));
  p.type_product = TRY(db::read_opt_text(s, 7));
  p.unit_name = TRY(db::read_opt_text(s, 8));
  p.cost = TRY(db::read_real(s, 9));
  p.unit_price = TRY(db::read_real(s, 10));
  p.total_price = TRY(db::read_real(s, 11));
  p.tax_percent = TRY(db::read_real(s, 12));
  p.tax_method = TRY(db::read_text(s, 13));
  p.stock_qte = TRY(db::read_real(s, 14));
  p.image_url = TRY(db::read_opt_text(s, 15));
  // Products synced before the flag existed carry no usable value: they sell.
  const auto active = db::read_int32(s, 16);
  p.is_active = !active.ok() || *active != 0;
  p.sale_unit_name = TRY(db::read_opt_text(s, 17));
  p.pricing_mode = TRY(db::read_opt_text(s, 18));
  p.prices_complete = TRY(db::read_int(s, 19)) == 1;
  return p;
}

Result<ProductPriceItem> product_price_from_row(const db::Stmt& s) {
  ProductPriceItem p;
  p.remote_id = TRY(db::read_int(s, 0));
  p.product_id = TRY(db::read_int(s, 1));
  p.unit_id = TRY(db::read_opt_int(s, 2));
  p.unit_name = TRY(db::read_opt_text(s, 3));
  p.price = TRY(db::read_real(s, 4));
  p.pvp = TRY(db::read_opt_number(s, 5));
  p.name = TRY(db::read_opt_text(s, 6));
  p.min_amount = TRY(db::read_opt_number(s, 7));
  p.max_amount = TRY(db::read_opt_number(s, 8));
  p.operator_ = TRY(db::read_opt_text(s, 9));
  p.operator_value = TRY(db::read_opt_number(s, 10));
  return p;
}

// A price whose unit is gone or unnamed is in the product's own unit.
void apply_price_unit_fallback(ProductPriceItem& price, const PriceUnitFallback& fallback) {
  if (!price.unit_name || text::trim_unicode_space(*price.unit_name).empty()) {
    price.unit_name = fallback.unit_name ? fallback.unit_name : fallback.sale_unit_name;
  }
  if (!price.unit_id) price.unit_id = fallback.unit_id;
}

}  // namespace

Result<std::optional<ProductInfo>> read_product_card(db::Conn& c, std::int64_t product_id,
                                                     std::int64_t warehouse_id) {
  return db::read_one(
      c,
      "SELECT p.remote_id, p.name, p.code, p.codigo_aux, p.description, c.name, b.name, p.type_product, u.name, "
      "p.cost, p.unit_price, p.total_price, p.tax_percent, p.tax_method, COALESCE(pw.qte, 0), p.image_url, "
      "p.is_active, su.name, p.pricing_mode, COALESCE(p.prices_complete, 0) FROM products_local p "
      "LEFT JOIN categories c ON c.remote_id = p.category_id LEFT JOIN brands b ON b.remote_id = p.brand_id "
      "LEFT JOIN units_local u ON u.remote_id = p.unit_id LEFT JOIN units_local su ON su.remote_id = p.sale_unit_id "
      "LEFT JOIN product_warehouses_local pw ON pw.product_id = p.remote_id AND pw.warehouse_id = ?2 "
      "WHERE p.remote_id = ?1",
      {product_id, warehouse_id}, product_card_from_row);
}

Result<std::vector<ProductPriceItem>> read_product_prices(db::Conn& c, std::int64_t product_id,
                                                          const PriceUnitFallback& fallback) {
  auto prices = TRY(db::read_list(
      c,
      "SELECT pp.remote_id, pp.product_id, pp.unit_id, u.name, pp.price, pp.pvp, pp.name, pp.min_amount, "
      "pp.max_amount, u.operator, u.operator_value FROM product_prices_local pp "
      "LEFT JOIN units_local u ON u.remote_id = pp.unit_id WHERE pp.product_id = ?1 ORDER BY pp.remote_id",
      {product_id}, product_price_from_row));
  for (ProductPriceItem& price : prices) apply_price_unit_fallback(price, fallback);
  return prices;
}

Result<std::vector<WarehouseStock>> read_stock_by_warehouse(db::Conn& c, std::int64_t product_id) {
  return db::read_list(c,
                       "SELECT w.remote_id, w.name, COALESCE(pw.qte, 0) FROM product_warehouses_local pw "
                       "INNER JOIN warehouses w ON w.remote_id = pw.warehouse_id WHERE pw.product_id = ?1 "
                       "ORDER BY w.name",
                       {product_id}, [](const db::Stmt& s) -> Result<WarehouseStock> {
                         WarehouseStock w;
                         w.warehouse_id = TRY(db::read_int(s, 0));
                         w.warehouse_name = TRY(db::read_text(s, 1));
                         w.qte = TRY(db::read_real(s, 2));
                         return w;
                       });
}

}  // namespace mq::sale_catalogue
