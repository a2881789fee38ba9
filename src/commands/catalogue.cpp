#include "commands/catalogue.hpp"

#include "commands/imports/imports.hpp"
#include "commands/inventory/inventory.hpp"
#include "commands/products/products.hpp"
#include "commands/shell/shell.hpp"
#include "core/command/table.hpp"

namespace mq {

void register_all(command::CommandTable& t) {
  register_shell(t);
  products::register_products(t);
  inventory::register_inventory(t);
  imports::register_imports(t);
}

}  // namespace mq
