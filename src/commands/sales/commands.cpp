#include "commands/sales/product_lookup.hpp"
#include "commands/sales/sales.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/startup_steps.hpp"

namespace mq::sales {

void register_sales(command::CommandTable& t) {
  t.add(CMD("create_sale",      Sync, create_sale,      "request"));
  t.add(CMD("check_line_stock", Sync, check_line_stock, "warehouseId", "productId", "quantity", "saleUnitId",
            "productName"));
  t.add(CMD("get_tax_codes", Sync, get_tax_codes));

  // The sale screen's product lookups and later payments.
  t.add(CMD("get_product_info",           Sync,  get_product_info,           "productId", "warehouseId"));
  t.add(CMD("find_unsellable_products",   Sync,  find_unsellable_products,   "productIds"));
  t.add(CMD("fetch_products",             Async, fetch_products,             "warehouseId", "page", "perPage",
            "search", "categoryId", "brandId", "taxId", "typeProduct", "excludeServiceCombo", "excludeRawMaterial",
            "hideOutOfStock"));
  t.add(CMD("get_product_by_id",          Async, get_product_by_id,          "warehouseId", "productId"));
  t.add(CMD("find_product_by_exact_code", Async, find_product_by_exact_code, "warehouseId", "code"));
  t.add(CMD("resolve_product_code_match", Async, resolve_product_code_match, "warehouseId", "code"));
  t.add(CMD("add_sale_payment",           Sync,  add_sale_payment,           "saleLocalId", "paymentMethodId",
            "amount", "change", "notes"));
}

void register_sales_sql_functions(startup::StartupSteps& steps) {
  steps.sql_functions.push_back(&register_sale_cost_functions);
}

}  // namespace mq::sales
