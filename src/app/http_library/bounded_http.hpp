// The LAN server's connections, bounded, inside the HTTP library's shared
// object. cpp-httplib 0.11 parses, routes and answers each request, but it
// bounds neither the header lines nor the time a request takes to arrive,
// and a worker of its own waits on every connection, however slowly its
// client writes. So the library's accept loop hands each
// connection to one reception thread, which reads every waiting request's
// headers under their bounds and deadline without holding any worker; only a
// request whose headers have all arrived goes to a worker, and it reaches the
// library through a stream that keeps the body to its framing and deadline.
// Paired terminals' requests and the open routes have workers of their own,
// so connections that never show a token cannot take the terminals' workers;
// each terminal has a share of its workers. At the connection bound a new
// connection evicts the oldest one that has shown no terminal's token.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/http_library.hpp"

namespace mq::http_library {

namespace http_front {
struct Connection;
}

using platform::http::HttpBounds;
using TimePoint = std::chrono::system_clock::time_point;

// The clock every deadline is read on: the program's, which tests may fix.
void set_clock(TimePoint (*now)());
TimePoint clock_now();

class BoundedHttpServer : public httplib::Server {
 public:
  // Requests for `terminal_paths` are served by `terminal_workers` threads,
  // every other request by `open_workers`.
  BoundedHttpServer(HttpBounds bounds, std::vector<std::string> terminal_paths,
                    std::unique_ptr<platform::http::Workers> open_workers,
                    std::unique_ptr<platform::http::Workers> terminal_workers);
  ~BoundedHttpServer() override;
  BoundedHttpServer(const BoundedHttpServer&) = delete;
  BoundedHttpServer& operator=(const BoundedHttpServer&) = delete;

  // Binds `host`:`port` (0: any free port) without sharing it with another
  // socket, listening with the system's usual backlog: 0.0.0.0 on both
  // families, 127.0.0.1 with [::1] beside it. The port, or -1 with errno set.
  int bind_exclusive(const std::string& host, int port);
  // Stops taking connections and closes those waiting for a request; the
  // requests under way end first. The thread that runs listen_after_bind
  // ends soon after.
  void stop_serving();
  // Called by a handler: the connection of the request it serves showed a
  // paired terminal's token, so a stranger's connection never evicts it.
  static void mark_terminal_connection();

  struct Parts;

 private:
  bool process_and_close_socket(socket_t sock) override;
  // One family's socket, listening; closed again when it fails.
  int bind_family(const std::string& host, int port);
  // Serves the request whose headers the connection holds, then hands the
  // connection back to the reception for its next request or its close.
  void serve(const std::shared_ptr<http_front::Connection>& conn);

  std::unique_ptr<Parts> m_parts;
};

}  // namespace mq::http_library
