#include "commands/sale_catalogue/operations.hpp"
#include "commands/sale_catalogue/sale_catalogue.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::sale_catalogue {

void register_sale_catalogue(command::CommandTable& t) {
  t.add(CMD("get_product_info",           Sync,  get_product_info,           "productId", "warehouseId"));
  t.add(CMD("find_unsellable_products",   Sync,  find_unsellable_products,   "productIds"));
  t.add(CMD("fetch_products",             Async, fetch_products,             "warehouseId", "page", "perPage",
            "search", "categoryId", "brandId", "taxId", "typeProduct", "excludeServiceCombo", "excludeRawMaterial",
            "hideOutOfStock"));
  t.add(CMD("get_product_by_id",          Async, get_product_by_id,          "warehouseId", "productId"));
  t.add(CMD("find_product_by_exact_code", Async, find_product_by_exact_code, "warehouseId", "code"));
  t.add(CMD("resolve_product_code_match", Async, resolve_product_code_match, "warehouseId", "code"));
}

}  // namespace mq::sale_catalogue
