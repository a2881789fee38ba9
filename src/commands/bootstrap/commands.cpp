#include "commands/bootstrap/bootstrap.hpp"
#include "commands/bootstrap/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::bootstrap {

void register_bootstrap(command::CommandTable& t) {
  t.add(CMD("bootstrap_fetch",          Async, bootstrap_fetch));
  t.add(CMD("load_local_context",       Sync,  load_local_context));
  t.add(CMD("set_desktop_offline_mode", Async, set_desktop_offline_mode, "enabled"));
  t.add(CMD("get_pos_local_settings",   Sync,  get_pos_local_settings));
  t.add(CMD("save_pos_local_settings",  Sync,  save_pos_local_settings,  "settings"));
  t.add(CMD("select_offline_warehouse", Sync,  select_offline_warehouse, "warehouseId"));
  t.add(CMD("save_default_client",      Sync,  save_default_client,      "localId"));
  t.add(CMD("get_default_sale_tax",     Sync,  get_default_sale_tax));
  t.add(CMD("update_default_sale_tax",  Sync,  update_default_sale_tax,  "taxId"));
  t.add(CMD("get_show_all_products",    Sync,  get_show_all_products));
  t.add(CMD("check_disk_space_gb",      Sync,  check_disk_space_gb));
}

}  // namespace mq::bootstrap
