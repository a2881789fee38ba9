// The HTTP library's shared object: the page server and the client over
// cpp-httplib, the LAN server over libmicrohttpd, answered to the program
// through the table of platform/http_library.hpp.
// It links nothing of the program; what it needs of it (the clock, the
// worker threads) comes through the options.
#include <memory>
#include <utility>

#include "app/http_library/adapter.hpp"
#include "app/http_library/bounded_http.hpp"

namespace mq::http_library {
namespace {

namespace ph = platform::http;

// Everything is set in the constructor, routes included, so the server is ready before bind;
// listen_after_bind then serves on the socket that bind opened.
class PlainServer final : public ph::Server {
 public:
  PlainServer(const ph::PlainOptions& options, ph::Routes routes) {
    const std::size_t threads = options.threads;
    // The library calls this when listening starts and deletes the pool itself, hence the bare
    // new. The count is captured by value because `options` is only a reference and may be gone by
    // then.
    m_http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    // Zero means no limit was chosen and leaves cpp-httplib's own in place; passed on, it would be
    // taken as a limit of zero bytes.
    if (options.payload_limit != 0) m_http.set_payload_max_length(options.payload_limit);
    m_http.set_keep_alive_timeout(options.keep_alive_seconds);
    m_http.set_read_timeout(options.read_timeout_seconds, 0);
    m_http.set_tcp_nodelay(options.tcp_nodelay);
    mount(m_http, std::move(routes));
  }

  int bind(const std::string& host, int port) override {
    // The two calls report differently: the first returns the port it found or -1, the second only
    // true or false. Both become a port or -1, so asking for 8080 gives 8080 or -1.
    return port == 0 ? m_http.bind_to_any_port(host) : (m_http.bind_to_port(host, port) ? port : -1);
  }
  bool listen_after_bind() override { return m_http.listen_after_bind(); }
  bool is_running() const override { return m_http.is_running(); }
  void stop() override { m_http.stop(); }

 private:
  httplib::Server m_http;
};

class PlainClient final : public ph::Client {
 public:
  PlainClient(const std::string& host, int port, int seconds) : m_client(host, port) {
    // The same figure bounds each phase on its own, not the whole request: with 5, connecting may
    // take nearly 5 seconds and a silent server another 5 after that.
    m_client.set_connection_timeout(seconds, 0);
    m_client.set_read_timeout(seconds, 0);
    m_client.set_write_timeout(seconds, 0);
    m_client.set_keep_alive(false);
  }

  ph::Reply get(const std::string& path, const ph::Fields& headers) override {
    return reply_of(m_client.Get(path, headers_of(headers)));
  }
  ph::Reply post(const std::string& path, const ph::Fields& headers, const std::string& body,
                 const std::string& content_type) override {
    return reply_of(m_client.Post(path, headers_of(headers), body, content_type));
  }

 private:
  static httplib::Headers headers_of(const ph::Fields& fields) { return {fields.begin(), fields.end()}; }
  static ph::Reply reply_of(const httplib::Result& result) {
    // Status 0 with an error text means that no HTTP answer came. A 404 or a 500 is an answer: its
    // error text stays empty and its status and body are passed on.
    if (!result) return ph::Reply{httplib::to_string(result.error()), 0, {}};
    return ph::Reply{{}, result->status, result->body};
  }

  httplib::Client m_client;
};

std::unique_ptr<ph::Server> plain_server(const ph::PlainOptions& options, ph::Routes routes) {
  return std::make_unique<PlainServer>(options, std::move(routes));
}

std::unique_ptr<ph::Server> bounded_server(ph::BoundedOptions options, ph::Routes routes) {
  return std::make_unique<BoundedHttpServer>(std::move(options), std::move(routes));
}

std::unique_ptr<ph::Client> client(const std::string& host, int port, int seconds) {
  return std::make_unique<PlainClient>(host, port, seconds);
}

}  // namespace
}  // namespace mq::http_library

extern "C" __attribute__((visibility("default"))) const mq::platform::http::Library* mq_http_library() {
  // Built on the first call and kept from then on, so callers share one table and must not free
  // it.
  static const mq::platform::http::Library table{&mq::http_library::plain_server, &mq::http_library::bounded_server,
                                                 &mq::http_library::client};
  return &table;
}
