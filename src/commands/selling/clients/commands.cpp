/*
 * Makes the client operations callable by name, once for the page and once for paired LAN
 * terminals. Each entry ties a command name to its operation and to the names of the arguments it
 * takes. Both tables point at the same functions, so a change to an operation reaches both
 * callers. The two deletions are registered for the page only.
 */
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::clients {

void register_clients(command::CommandTable& t) {
  // The argument names stand in the order of the operation's own parameters: "page", "perPage" and
  // "search" fill page, per_page and search.
  t.add(CMD("get_clients",         Read,  get_clients,         "page", "perPage", "search"));
  t.add(CMD("search_clients",      Read,  search_clients,      "query"));
  t.add(CMD("fetch_clients",       Async, fetch_clients,       "search").writing_nothing());
  t.add(CMD("get_client_detail",   Read,  get_client_detail,   "localId"));
  t.add(CMD("create_client",       Sync,  create_client,       "request"));
  t.add(CMD("update_client",       Sync,  update_client,       "request"));
  t.add(CMD("delete_client",       Sync,  delete_client,       "localId"));
  t.add(CMD("delete_clients_bulk", Sync,  delete_clients_bulk, "request"));

  // A terminal's call runs the page's operation under the terminal user's context.
  using command::lan_record_step;
  t.add_lan({"get_clients",       &lan_record_step<&get_clients, "page", "perPage", "search">});
  t.add_lan({"search_clients",    &lan_record_step<&search_clients, "query">});
  t.add_lan({"fetch_clients",     &lan_record_step<&fetch_clients, "search">});
  t.add_lan({"get_client_detail", &lan_record_step<&get_client_detail, "localId">});
  t.add_lan({"create_client",     &lan_record_step<&create_client, "request">});
  t.add_lan({"update_client",     &lan_record_step<&update_client, "request">});
}

}  // namespace mq::clients
