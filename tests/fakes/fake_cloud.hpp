// The cloud as tests see it: an HTTP server in the test process on
// 127.0.0.1 (a free port), answering each method and path with scripted
// replies and keeping a record of every request it got.
//
//   FakeCloud cloud;
//   cloud.script("POST", "/auth/login", FakeReply::json(200, {{"token", "a.b"}}).times(1));
//   cloud.script("/sync/push", FakeReply::status(503).times(1));   // any method
//   ... send to cloud.base_url() + "/auth/login" ...
//   EXPECT_EQ(cloud.requests().at(0).header("authorization"), std::nullopt);
//
// Paths are relative to the base path of base_url() (the real cloud's
// "/api/desktop-sync/v1"), so a caller that drops the base path finds no
// script. Unscripted requests are answered 404 with a JSON "message".
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json/json.hpp"

namespace mq::testing {

class FakeReply {
 public:
  // The body in the record form (members in the order written).
  static FakeReply json(int status, const json::Json& body);
  static FakeReply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  static FakeReply status(int status);  // no body

  // Serves this many requests, then the next script of the same method and
  // path takes over. Without it the reply serves every request.
  FakeReply times(int n) const;
  // The server waits this long before answering (the test thread does not):
  // how a test makes a client's time limit run out.
  FakeReply delay(std::chrono::milliseconds wait) const;
  // The server does not answer until FakeCloud::release() (or its end).
  FakeReply held() const;
  FakeReply header(std::string name, std::string value) const;
  // The body goes out in chunked transfer encoding, without Content-Length,
  // in pieces of at most `piece` bytes.
  FakeReply chunked(std::size_t piece = 4096) const;
  // The server reads the request and closes the connection without a byte
  // of answer.
  FakeReply hang_up() const;
  // The status line and headers go out, announcing the whole body, then the
  // first `sent` bytes of it; then the server closes the connection.
  FakeReply cut_body(std::size_t sent) const;

 private:
  friend class FakeCloud;
  int m_status = 200;
  std::string m_body;
  std::string m_content_type;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::optional<int> m_times;
  std::chrono::milliseconds m_delay{0};
  bool m_held = false;
  std::size_t m_chunk = 0;  // 0: one body with its Content-Length
  bool m_hang_up = false;
  std::optional<std::size_t> m_cut;
};

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string data;
};

struct RecordedRequest {
  std::string method;
  std::string path;    // relative to the base path; the full path when outside it
  std::string target;  // as sent: full path and raw query
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;    // empty for multipart requests: see parts
  std::vector<RecordedPart> parts;       // by name (in wire order among equal names)
  std::vector<std::string> part_order;   // the parts' names in their order on the wire

  // The value of the first header or query parameter of that name.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
  // The body as JSON; null when it is not JSON.
  json::Json json() const;
};

class FakeCloud {
 public:
  explicit FakeCloud(std::string base_path = "/api/desktop-sync/v1");
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  // Scripts for one method and path are served in the order given.
  void script(std::string method, std::string path, FakeReply reply);
  void script(std::string path, FakeReply reply);  // any method
  // Answers requests that no script takes with what `answer` builds from
  // the recorded request; called on the server's thread, without the
  // cloud's lock. A later route of the same method and path replaces it.
  using Route = std::function<FakeReply(const RecordedRequest&)>;
  void route(std::string method, std::string path, Route answer);

  // "http://127.0.0.1:<port>" followed by the base path.
  std::string base_url() const;
  int port() const { return m_port; }

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
  // Waits until at least n requests arrived (recorded before their reply is
  // chosen); false after `limit`, which only guards against a hang.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Lets every held reply go, now and from now on.
  void release();
  // Held replies wait again, until the next release().
  void hold_again();

  // An address where nothing listens: connections to it are refused.
  static std::string refused_base_url();

 private:
  struct Script {
    std::string method;  // empty: any
    std::string path;
    FakeReply reply;
    int used = 0;
  };
  struct Routed {
    std::string method;
    std::string path;
    Route answer;
  };
  void handle(const httplib::Request& req, httplib::Response& res, std::string body,
              std::vector<RecordedPart> parts);

  std::string m_base_path;
  httplib::Server m_server;
  int m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<Script> m_scripts;
  std::vector<Routed> m_routes;
  std::vector<RecordedRequest> m_requests;
  bool m_released = false;
  bool m_stopping = false;
};

}  // namespace mq::testing
