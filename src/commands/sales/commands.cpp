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

  // The sales list and what the page does with one stored sale.
  t.add(CMD("get_sales",                  Sync, get_sales,                  "page", "perPage", "search", "sortBy",
            "sortOrder", "dateFrom", "dateTo", "paymentStatus", "receiptType", "userFilter"));
  t.add(CMD("get_sale_detail",            Sync, get_sale_detail,            "localId"));
  t.add(CMD("delete_sales",               Sync, delete_sales,               "localIds"));
  t.add(CMD("pending_sync_count",         Sync, pending_sync_count));
  t.add(CMD("get_sale_cloud_context",     Sync, get_sale_cloud_context,     "saleLocalId"));
  t.add(CMD("get_sale_retention_context", Sync, get_sale_retention_context, "saleLocalId"));
  t.add(CMD("open_cloud_web",             Sync, open_cloud_web,             "path"));
}

void register_sales_sql_functions(startup::StartupSteps& steps) {
  steps.sql_functions.push_back(&register_sale_cost_functions);
}

}  // namespace mq::sales
