// The program's HTTP types over cpp-httplib's: inside the HTTP library's
// shared object, and in a program that links cpp-httplib itself (the LAN
// fuzz target mounts the LAN routes on a server of its own).
#pragma once

#include <httplib.h>

#include "platform/http_library.hpp"

namespace mq::http_library {

// `routes.before` becomes the server's pre-routing handler, each POST route
// one of its routes; the server keeps the routes for its life.
void mount(httplib::Server& server, platform::http::Routes routes);

}  // namespace mq::http_library
