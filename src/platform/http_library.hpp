// HTTP serving (the page server, the LAN server) and the LAN terminal's
// client, behind types of the program's own. The HTTP libraries (cpp-httplib,
// with OpenSSL's libssl and its initialisation under it, for the page server
// and the client; GNU libmicrohttpd for the LAN server) live in a shared
// object embedded in the program (src/app/http_library/) and opened at the
// first server or client: a run that serves nothing and calls no LAN server,
// such as one `invoke`, loads none of them.
//
// Both sides are built together from these declarations, so the types cross
// the boundary as they are; only virtual calls and the table's pointers do.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace mq::platform::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to ASCII case.
inline bool same_field_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Request {
  std::string method;
  std::string path;
  Fields headers;
  Fields params;     // the query's
  std::string remote_addr;
  std::string body;  // for a POST route's `whole`
  // Tells a bounded server that the request showed a paired terminal's
  // token: its address's connections are never evicted; a no-op elsewhere.
  void (*mark_terminal)() = nullptr;

  const std::string* find_header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (same_field_name(key, name)) return &value;
    }
    return nullptr;
  }
  bool has_header(std::string_view name) const { return find_header(name) != nullptr; }
  // The first value, "" without one.
  std::string header(std::string_view name) const {
    const std::string* value = find_header(name);
    return value != nullptr ? *value : std::string();
  }
  std::string param(std::string_view name) const {
    for (const auto& [key, value] : params) {
      if (key == name) return value;
    }
    return {};
  }
};

struct Response {
  int status = -1;  // unset: 200 for a request a route answered, 404 otherwise
  Fields headers;
  std::string body;
  std::string content_type;

  void set_header(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  void set_content(std::string text, std::string type) {
    body = std::move(text);
    content_type = std::move(type);
  }
};

struct Routes {
  // Sees every request first, once its headers have arrived; true when it
  // answered it, false to let a POST route below have it (any other request
  // is then answered 404).
  std::function<bool(const Request&, Response&)> before;
  struct Post {
    std::string path;
    // Runs with the body whole in `Request::body`, within the body limit.
    std::function<void(const Request&, Response&)> whole;
    // Optional: runs on the headers alone, before any of the body is read;
    // true when it answered (the body is then never read).
    std::function<bool(const Request&, Response&)> head;
    // The body's bound (0: the server's payload limit); a longer one is
    // refused 413 and never reaches the route.
    std::size_t body_limit = 0;
  };
  std::vector<Post> posts;
};

class Server {
 public:
  virtual ~Server() = default;
  // Binds `host`:`port` (0: any free port): the port, or -1 with errno set.
  virtual int bind(const std::string& host, int port) = 0;
  // Serves until stop(); false when serving ended otherwise.
  virtual bool listen_after_bind() = 0;
  virtual bool is_running() const = 0;
  // Stops taking connections; the requests under way end first.
  virtual void stop() = 0;
  // The connections it holds, those ended but not yet let go included; 0
  // where it does not count them.
  virtual std::size_t held_connections() const { return 0; }
};

struct PlainOptions {
  std::size_t threads = 4;
  std::size_t payload_limit = 0;
  int keep_alive_seconds = 5;
  int read_timeout_seconds = 5;
  bool tcp_nodelay = false;
};

// The bounds of the LAN server's connections (app/http_library/bounded_http.hpp).
// Deadlines are read on the program's clock.
struct HttpBounds {
  std::size_t header_line_bytes = 8 * 1024;  // the request line and each header line, CRLF included
  std::size_t header_lines = 100;            // header lines after the request line
  std::size_t header_block_bytes = 32 * 1024;  // the request line and headers together
  std::chrono::seconds idle{5};              // a connection that sends nothing
  std::chrono::seconds headers{10};          // from the request line to the headers' end
  std::chrono::seconds body{20};             // from the headers' end to the body's end
  // A request without a terminal's token (or outside the terminals' paths):
  // its body is small and arrives quickly.
  std::size_t open_body_bytes = 16 * 1024;
  std::chrono::seconds open_body{2};
  std::chrono::seconds linger{2};            // for the client to close after a refusal
  // Strangers' connections (from addresses that never showed a terminal's
  // token): from one address at once, the oldest giving way to the newest;
  // in all (0: as many as the file descriptors allow, less a reserve for
  // the terminals), the address holding most giving way first.
  std::size_t connections_per_address = 32;
  std::size_t stranger_connections = 0;
  std::size_t requests_per_connection = 100;
};

// Threads the program lends a bounded server (its worker pools).
class Workers {
 public:
  virtual ~Workers() = default;
  virtual std::size_t size() const = 0;
  virtual void post(std::function<void()> task) = 0;
  // Waits for every posted task, those they post included, then ends the threads.
  virtual void join() = 0;
};

struct BoundedOptions {
  HttpBounds bounds;
  // Requests for these paths that carry a terminal's token (the header
  // `terminal_header`) are served by `terminal_workers`, ahead of every
  // other request, which `open_workers` serve.
  std::vector<std::string> terminal_paths;
  std::string terminal_header = "X-Terminal-Token";
  std::unique_ptr<Workers> open_workers;
  std::unique_ptr<Workers> terminal_workers;
  std::size_t payload_limit = 0;
  // The program's clock, which tests may fix.
  std::chrono::system_clock::time_point (*now)() = nullptr;
};

// An answer, or `error` (not empty) saying why none came.
struct Reply {
  std::string error;
  int status = 0;
  std::string body;
};

class Client {
 public:
  virtual ~Client() = default;
  virtual Reply get(const std::string& path, const Fields& headers) = 0;
  virtual Reply post(const std::string& path, const Fields& headers, const std::string& body,
                     const std::string& content_type) = 0;
};

// What the shared object offers.
struct Library {
  std::unique_ptr<Server> (*plain_server)(const PlainOptions& options, Routes routes);
  std::unique_ptr<Server> (*bounded_server)(BoundedOptions options, Routes routes);
  // One connection at a time, without keep-alive or proxy; `seconds` bounds
  // the connection, each read and each write.
  std::unique_ptr<Client> (*client)(const std::string& host, int port, int seconds);
};

// The library, opened at the first call; why not, in Spanish, when it cannot be.
Result<const Library*> library();

}  // namespace mq::platform::http

// The shared object's one exported function.
extern "C" const mq::platform::http::Library* mq_http_library();
