// The LAN routes on a cpp-httplib server of the caller's, for a program that
// links cpp-httplib and the core library both (the LAN fuzz target).
#include "app/http_library/adapter.hpp"
#include "commands/sync/lan/server.hpp"

namespace mq::lan {

void mount_lan_routes(httplib::Server& http, LanServer& server) { http_library::mount(http, lan_routes(server)); }

}  // namespace mq::lan
