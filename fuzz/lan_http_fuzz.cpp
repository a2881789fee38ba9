// What a terminal sends the LAN server. Either the bytes of one HTTP request,
// read by the HTTP library and answered by the server's real routes over a
// started program (no terminal is paired, so every "/rpc" ends at the token
// check, after its body was read); or a body alone, read as "/rpc" or
// "/pair" read it. The first byte chooses.
#include <httplib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "commands/catalogue.hpp"
#include "commands/sync/lan/operations.hpp"
#include "commands/sync/lan/server.hpp"
#include "core/async/worker_pool.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "startup/app.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

// One request's bytes in, the answer's bytes out.
class RequestStream : public httplib::Stream {
 public:
  explicit RequestStream(std::string_view input) : m_input(input) {}
  bool is_readable() const override { return m_position < m_input.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    const std::size_t n = std::min(size, m_input.size() - m_position);
    std::copy_n(m_input.data() + m_position, n, ptr);
    m_position += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    m_output.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "192.168.1.20";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "192.168.1.10";
    port = 8765;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  const std::string& output() const { return m_output; }

 private:
  std::string_view m_input;
  std::size_t m_position = 0;
  std::string m_output;
};

class RequestServer : public httplib::Server {
 public:
  void answer(httplib::Stream& stream) {
    bool closed = false;
    process_request(stream, true, closed, nullptr);
  }
};

struct Program {
  async::WorkerPool pool{2};
  std::unique_ptr<App> app;
  lan::LanHost host;
  std::unique_ptr<lan::LanServer> lan;
  RequestServer http;

  Program() {
    const auto home = fresh_folder("home");
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    auto started = setup_app(pool, register_all);
    if (!started.ok()) fail("start-up: " + started.error().message);
    app = std::move(started).value();
    host.attach(*app);
    lan = std::make_unique<lan::LanServer>(host);
    http.set_payload_max_length(2 * 1024 * 1024);
    lan::mount_lan_routes(http, *lan);
  }
};

Program& program() {
  static Program* made = new Program();
  return *made;
}

int status_of(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

// The request line's path, as far as it can be told from the bytes.
std::string_view request_path(std::string_view input) {
  const auto space = input.find(' ');
  if (space == std::string_view::npos) return {};
  const auto rest = input.substr(space + 1);
  return rest.substr(0, std::min(rest.find(' '), rest.find('?')));
}

void check_request(std::string_view input) {
  RequestStream stream(input);
  program().http.answer(stream);
  std::string_view answer = stream.output();
  if (answer.empty()) return;  // the library read no request line
  // "Expect: 100-continue" is answered first with the interim answer.
  while (status_of(std::string(answer.substr(0, 12))) == 100 && answer.find("\r\n\r\n") != std::string_view::npos) {
    answer.remove_prefix(answer.find("\r\n\r\n") + 4);
  }
  const int status = status_of(std::string(answer.substr(0, 12)));
  require(status >= 200 && status < 600, "an answer without a status line");
  const std::string_view path = request_path(input);
  if (path == "/rpc") require(status != 200, "a request without a paired terminal ran a command");
  if (path == "/pair") require(status != 200, "a pairing without a code succeeded");
}

void check_body(std::string_view body, bool rpc) {
  lan::BodyRefusal refusal;
  if (rpc) {
    auto read = lan::read_rpc_body(body, refusal);
    if (!read.ok()) {
      require(refusal.status == 400 || refusal.status == 422, "a body is refused with another status");
      require(read.error().message == refusal.text, "a refusal tells two texts");
      return;
    }
    const std::string written = json::encode_text(*read);
    lan::BodyRefusal again_refusal;
    auto again = lan::read_rpc_body(written, again_refusal);
    require(again.ok(), "a request written back is refused");
    require(again->cmd == read->cmd && json::write_value(again->args) == json::write_value(read->args),
            "a request written back reads otherwise");
  } else {
    auto read = lan::read_pair_body(body, refusal);
    if (!read.ok()) {
      require(refusal.status == 400 || refusal.status == 422, "a body is refused with another status");
      return;
    }
    lan::BodyRefusal again_refusal;
    auto again = lan::read_pair_body(json::encode_text(*read), again_refusal);
    require(again.ok() && again->pairing_code == read->pairing_code && again->device_id == read->device_id &&
                again->device_name == read->device_name,
            "a pairing written back reads otherwise");
  }
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET_START(lan_http_fuzz) {
  using namespace mq::fuzz;
  program();
}

MQ_FUZZ_TARGET(lan_http_fuzz) {
  using namespace mq::fuzz;
  const Choice choice = choose(as_text(data, size), 3);
  switch (choice.which) {
    case 0: check_request(choice.rest); break;
    case 1: check_body(choice.rest, true); break;
    default: check_body(choice.rest, false); break;
  }
  return 0;
}
