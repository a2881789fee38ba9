// The LAN server's connections, bounded. cpp-httplib 0.11 parses, routes and
// answers each request, but it bounds neither the header lines nor the time a
// request takes to arrive, and a worker of its own waits on every connection,
// however slowly its client writes. So the library's accept loop hands each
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

namespace mq::lan {

namespace http_front {
struct Connection;
}

struct HttpBounds {
  std::size_t header_line_bytes = 8 * 1024;    // the request line and each header line, CRLF included
  std::size_t header_lines = 100;              // header lines after the request line
  std::size_t chunked_body_bytes = 8 * 1024 * 1024;  // a chunked body's bytes as sent, framing included
  std::chrono::seconds idle{5};                // a connection that sends nothing
  std::chrono::seconds headers{10};            // from the connection's turn to its headers' end
  std::chrono::seconds body{20};               // from the headers' end to the body's end
  std::chrono::seconds write{10};              // for each piece of an answer
  std::chrono::seconds linger{2};              // for the client to close after the last answer
  std::size_t connections = 256;               // open at once, waiting or served (see eviction)
  std::size_t connections_per_address = 32;
  std::size_t requests_per_connection = 100;
};

class BoundedHttpServer : public httplib::Server {
 public:
  // Requests for `terminal_paths` are served by `terminal_workers` threads,
  // every other request by `open_workers`.
  BoundedHttpServer(HttpBounds bounds, std::vector<std::string> terminal_paths, std::size_t open_workers,
                    std::size_t terminal_workers);
  ~BoundedHttpServer() override;
  BoundedHttpServer(const BoundedHttpServer&) = delete;
  BoundedHttpServer& operator=(const BoundedHttpServer&) = delete;

  // Binds `host`:`port` (0: any free port) without sharing it with another
  // socket, listening with the system's usual backlog. The port, or -1 with
  // errno set.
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
  // Serves the request whose headers the connection holds, then hands the
  // connection back to the reception for its next request or its close.
  void serve(const std::shared_ptr<http_front::Connection>& conn);

  std::unique_ptr<Parts> m_parts;
};

}  // namespace mq::lan
