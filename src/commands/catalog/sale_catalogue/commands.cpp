/*
 * Enters the sale catalogue's lookups in the command table, each under the same name twice: once
 * with its argument keys through add, once through add_lan for the terminals. Two terminal lookups
 * have handlers written out here, which read whole-number arguments, reject a call lacking a
 * required one, then get the database and wrap the result as JSON. The others use lan_record_step,
 * instantiated with the operation and its keys.
 */
#include "commands/catalog/sale_catalogue/operations.hpp"
#include "commands/catalog/sale_catalogue/sale_catalogue.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::sale_catalogue {
namespace {

// Terminals name the product and its warehouse as direct keys: a product is
// required, a missing warehouse is 0 (no stock line).
Result<json::Json> lan_get_product_by_id(const command::LanCall& call) {
  const auto product_id = command::lan_whole_arg(call, "productId");
  // Only a missing value is refused here; a productId of 0 passes on to the lookup.
  if (!product_id) return Error{"productId requerido"};
  const std::int64_t warehouse_id = command::lan_whole_arg(call, "warehouseId").value_or(0);
  auto* db = TRY(command::lan_database(call));
  // The warehouse goes first here, while get_product_info takes the product first. Both are whole
  // numbers, so swapping them would still compile and look up the wrong product.
  return command::lan_value(get_product_by_id(*db, warehouse_id, *product_id));
}

// Unlike the lookup above, a missing warehouse is an error here and is not read as 0.
Result<json::Json> lan_get_product_info(const command::LanCall& call) {
  const auto product_id = command::lan_whole_arg(call, "productId");
  if (!product_id) return Error{"productId requerido"};
  const auto warehouse_id = command::lan_whole_arg(call, "warehouseId");
  if (!warehouse_id) return Error{"warehouseId requerido"};
  auto* db = TRY(command::lan_database(call));
  return command::lan_value(get_product_info(*db, *product_id, *warehouse_id));
}

}  // namespace

// A lookup that gains or renames an argument needs its keys changed in both lists, or the page and
// the terminals would no longer accept the same call.
void register_sale_catalogue(command::CommandTable& t) {
  t.add(CMD("get_product_info",           Read,  get_product_info,           "productId", "warehouseId"));
  t.add(CMD("find_unsellable_products",   Read,  find_unsellable_products,   "productIds"));
  // The Async lookups each carry writing_nothing(); the two Read ones above are registered without
  // it.
  t.add(CMD("fetch_products",             Async, fetch_products,             "warehouseId", "page", "perPage",
            "search", "categoryId", "brandId", "taxId", "typeProduct", "excludeServiceCombo", "excludeRawMaterial",
            "hideOutOfStock").writing_nothing());
  t.add(CMD("get_product_by_id",          Async, get_product_by_id,          "warehouseId", "productId").writing_nothing());
  t.add(CMD("find_product_by_exact_code", Async, find_product_by_exact_code, "warehouseId", "code").writing_nothing());
  t.add(CMD("resolve_product_code_match", Async, resolve_product_code_match, "warehouseId", "code").writing_nothing());

  // The sale screen's lookups run on the request's own thread.
  using command::lan_record_step;
  // These two take handlers of their own, so their keys and error texts are in those functions and
  // not in this list.
  t.add_lan({"get_product_info",           &lan_get_product_info});
  t.add_lan({"get_product_by_id",          &lan_get_product_by_id});
  t.add_lan({"find_unsellable_products",   &lan_record_step<&find_unsellable_products, "productIds">});
  // The keys repeat those of the add entry above, in the same order.
  t.add_lan({"fetch_products",             &lan_record_step<&fetch_products, "warehouseId", "page", "perPage",
                                                            "search", "categoryId", "brandId", "taxId", "typeProduct",
                                                            "excludeServiceCombo", "excludeRawMaterial",
                                                            "hideOutOfStock">});
  t.add_lan({"find_product_by_exact_code", &lan_record_step<&find_product_by_exact_code, "warehouseId", "code">});
  t.add_lan({"resolve_product_code_match", &lan_record_step<&resolve_product_code_match, "warehouseId", "code">});
}

}  // namespace mq::sale_catalogue
