// The LAN server, inside the HTTP library's shared object, on GNU
// libmicrohttpd: one event thread reads every connection's requests, so no
// worker belongs to a connection until its request has arrived. A request's
// headers go to a worker for the route's check (a terminal's token) before
// any of its body is read; a body the check lets through is read by the
// event thread, within its bound and deadline, and only then does a worker
// run the route. Requests that carry a terminal's token have workers of
// their own. An address that showed a valid token is a terminal's: its
// connections are never evicted. Strangers' connections are bounded per
// address and in all, and evicted by address, the one holding most first.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/http_library.hpp"

namespace mq::http_library {

using TimePoint = std::chrono::system_clock::time_point;

// The clock every deadline is read on: the program's, which tests may fix.
void set_clock(TimePoint (*now)());
TimePoint clock_now();

class BoundedHttpServer final : public platform::http::Server {
 public:
  BoundedHttpServer(platform::http::BoundedOptions options, platform::http::Routes routes);
  ~BoundedHttpServer() override;
  BoundedHttpServer(const BoundedHttpServer&) = delete;
  BoundedHttpServer& operator=(const BoundedHttpServer&) = delete;

  // Binds `host`:`port` (0: any free port) without sharing it with another
  // socket, listening with the system's usual backlog: 0.0.0.0 on both
  // families, 127.0.0.1 with [::1] beside it. The port, or -1 with errno set.
  int bind(const std::string& host, int port) override;
  bool listen_after_bind() override;
  bool is_running() const override;
  // Stops taking connections; the requests under way end first.
  void stop() override;
  std::size_t held_connections() const override;

  // Called by a route on a worker: the request it serves showed a paired
  // terminal's token.
  static void mark_terminal();

  struct Parts;

 private:
  std::unique_ptr<Parts> m_parts;
};

}  // namespace mq::http_library
