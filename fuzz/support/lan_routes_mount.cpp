// The LAN routes on a cpp-httplib server of the caller's: the LAN fuzz
// target reads requests with the library itself, so its program links
// cpp-httplib and the HTTP library's adapter beside the core library.
#include "app/http_library/adapter.hpp"
#include "commands/lan/lan/server.hpp"

namespace mq::lan {

void mount_lan_routes(httplib::Server& http, LanServer& server) { http_library::mount(http, lan_routes(server)); }

}  // namespace mq::lan
