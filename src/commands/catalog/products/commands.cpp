/*
 * Binds the command names of the product catalogue to their operations, once for the desktop page
 * and once for paired terminals. A page entry gives the name, the way it runs, the function and
 * then the argument names, in the order of the function's parameters after the context and
 * database. The terminal list is shorter: here it has no entry for renaming or deleting units,
 * brands and categories, nor for reading units or taxes.
 */
#include "commands/catalog/products/operations.hpp"
#include "commands/catalog/products/products.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::products {

void register_products(command::CommandTable& t) {
  t.add(CMD("create_product",            Async, create_product,            "request"));
  t.add(CMD("update_product",            Async, update_product,            "request"));
  t.add(CMD("delete_product",            Async, delete_product,            "request"));
  t.add(CMD("delete_products_bulk",      Async, delete_products_bulk,      "request"));
  t.add(CMD("bulk_update_product_taxes", Async, bulk_update_product_taxes, "request"));
  t.add(CMD("get_units",                 Read,  get_units));
  t.add(CMD("get_sub_units",             Read,  get_sub_units,             "unitId"));
  // Argument names are matched to parameters by position, so "baseUnit" fills base_unit and
  // "operator" fills op. Reordering either side alone would mix up the values.
  t.add(CMD("create_unit",               Sync,  create_unit,               "name", "shortName", "baseUnit",
            "operator", "operatorValue"));
  t.add(CMD("update_unit",               Sync,  update_unit,               "id", "name", "shortName"));
  t.add(CMD("delete_unit",               Sync,  delete_unit,               "id"));
  t.add(CMD("get_brands",                Read,  get_brands));
  t.add(CMD("create_brand",              Sync,  create_brand,              "name"));
  t.add(CMD("update_brand",              Sync,  update_brand,              "id", "name"));
  t.add(CMD("delete_brand",              Sync,  delete_brand,              "id"));
  t.add(CMD("get_categories",            Read,  get_categories));
  t.add(CMD("create_category",           Sync,  create_category,           "name"));
  t.add(CMD("update_category",           Sync,  update_category,           "id", "name"));
  t.add(CMD("delete_category",           Sync,  delete_category,           "id"));
  t.add(CMD("get_taxes",                 Read,  get_taxes));

  // These three have steps of their own, which check the permission before decoding the request
  // and then call the body that takes an already held Guard.
  t.add_lan({"create_product",            &lan_create_product});
  t.add_lan({"update_product",            &lan_update_product});
  t.add_lan({"bulk_update_product_taxes", &lan_bulk_update_product_taxes});

  // A terminal's call runs the page's operation under the terminal user's context.
  using command::lan_no_args_step;
  using command::lan_record_step;
  // delete_product and delete_products_bulk check the permission themselves, so the generic step,
  // which only passes the named argument on, is enough for them.
  t.add_lan({"delete_product",       &lan_record_step<&delete_product, "request">});
  t.add_lan({"delete_products_bulk", &lan_record_step<&delete_products_bulk, "request">});
  t.add_lan({"get_brands",           &lan_no_args_step<&get_brands>});
  t.add_lan({"get_categories",       &lan_no_args_step<&get_categories>});
  t.add_lan({"create_brand",         &lan_record_step<&create_brand, "name">});
  t.add_lan({"create_category",      &lan_record_step<&create_category, "name">});
  t.add_lan({"create_unit",          &lan_record_step<&create_unit, "name", "shortName", "baseUnit", "operator",
                                                      "operatorValue">});
}

}  // namespace mq::products
