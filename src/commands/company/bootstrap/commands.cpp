#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/encode.hpp"

namespace mq::bootstrap {
namespace {

// The server's context for a terminal, with the permissions of the
// terminal's session (none without a session) in place of the server's.
Result<json::Json> lan_load_local_context(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  auto guard = db->lock();
  auto data = build_local_context(call.ctx, guard);
  if (!data.ok()) return std::move(data).error();
  data->permissions.clear();
  if (const auto* lan = call.ctx.lan_session(); lan != nullptr && call.has_session) {
    data->permissions.assign(lan->permissions.begin(), lan->permissions.end());
  }
  return json::encode(data.value());
}

}  // namespace

void register_bootstrap(command::CommandTable& t) {
  t.add(CMD("bootstrap_fetch",          Async, bootstrap_fetch).pulling());
  t.add(CMD("load_local_context",       Sync,  load_local_context));
  t.add(CMD("set_desktop_offline_mode", Async, set_desktop_offline_mode, "enabled"));
  t.add(CMD("get_pos_local_settings",   Read,  get_pos_local_settings));
  t.add(CMD("save_pos_local_settings",  Sync,  save_pos_local_settings,  "settings"));
  t.add(CMD("select_offline_warehouse", Sync,  select_offline_warehouse, "warehouseId"));
  t.add(CMD("save_default_client",      Sync,  save_default_client,      "localId"));
  t.add(CMD("get_default_sale_tax",     Read,  get_default_sale_tax));
  t.add(CMD("update_default_sale_tax",  Sync,  update_default_sale_tax,  "taxId"));
  t.add(CMD("get_show_all_products",    Read,  get_show_all_products));
  t.add(CMD("check_disk_space_gb",      Read,  check_disk_space_gb));

  t.add_lan({"load_local_context", &lan_load_local_context});

  // A terminal's call runs the page's operation under the terminal user's context.
  using command::lan_no_args_step;
  using command::lan_record_step;
  t.add_lan({"get_pos_local_settings",  &lan_record_step<&get_pos_local_settings>});
  t.add_lan({"get_show_all_products",   &lan_no_args_step<&get_show_all_products>});
  t.add_lan({"save_default_client",     &lan_record_step<&save_default_client, "localId">});
  t.add_lan({"save_pos_local_settings", &lan_record_step<&save_pos_local_settings, "settings">});
  // Waits for the cloud's notice on the request's own thread.
  t.add_lan({"set_desktop_offline_mode", &lan_record_step<&set_desktop_offline_mode, "enabled">});
}

}  // namespace mq::bootstrap
