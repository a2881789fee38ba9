/*
 * Registers the bulk imports of products, clients and suppliers as commands with their argument
 * names, and gives the supplier import alone a second, LAN handler.
 */
#include "commands/catalog/imports/imports.hpp"
#include "commands/catalog/imports/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::imports {

void register_imports(command::CommandTable& t) {
  t.add(CMD("bulk_import_products",  Sync, bulk_import_products,  "items", "autoMarginPercent"));
  t.add(CMD("bulk_import_clients",   Sync, bulk_import_clients,   "items"));
  t.add(CMD("bulk_import_suppliers", Sync, bulk_import_suppliers, "items"));

  t.add_lan({"bulk_import_suppliers", &lan_bulk_import_suppliers});
}

}  // namespace mq::imports
