#include "shell/page_server.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "shell/frontend_assets.hpp"
#include "shell/page_message.hpp"

namespace mq::shell {

namespace {

constexpr std::string_view kTokenCookie = "merquelia_token";
constexpr std::size_t kMaxRequestBytes = 64 * 1024 * 1024;
// A call that only reads holds its connection's thread while it runs.
constexpr std::size_t kServerThreads = 8;

bool same_token(std::string_view given, std::string_view token) {
  return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string_view cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto end = header.find(';');
    std::string_view part = header.substr(0, end);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
      return part.substr(name.size() + 1);
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

void refuse(platform::http::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text), "text/plain; charset=utf-8");
}

}  // namespace

Result<std::string> new_access_token() {
  std::array<unsigned char, 32> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return Error{"No se pudo generar el token de acceso."};
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

PageServer::PageServer(const PageRoad& road, std::string token, Post post)
    : m_road(road), m_token(std::move(token)), m_post(std::move(post)) {}

PageServer::~PageServer() { stop(); }

std::string PageServer::address() const {
  return fmt::format("http://127.0.0.1:{}/?token={}", m_port, m_token);
}

Result<int> PageServer::start(int port) {
  const platform::http::Library* http = TRY(platform::http::library());
  platform::http::PlainOptions options;
  options.threads = kServerThreads;
  options.payload_limit = kMaxRequestBytes;
  // An idle keep-alive connection holds a worker: let it go soon.
  options.keep_alive_seconds = 2;
  options.read_timeout_seconds = 10;
  // Headers and body go out in two writes: without this, the second waits
  // for the client's delayed acknowledgement on a kept-alive connection.
  options.tcp_nodelay = true;

  // Everything but the calls is answered before the library's routes, which
  // match paths with std::regex. The one route has a literal pattern and is
  // there because the library reads a request's body only for its routes.
  platform::http::Routes routes;
  routes.posts.push_back({"/ipc", [this](const platform::http::Request& req, platform::http::Response& res) {
                            answer_invocation(req, res);
                          },
                          {}});
  routes.before = [this](const platform::http::Request& req, platform::http::Response& res) {
    const bool by_query = same_token(req.param("token"), m_token);
    const bool by_cookie = same_token(cookie_value(req.header("Cookie"), kTokenCookie), m_token);
    if (!by_query && !by_cookie) {
      refuse(res, 403, "Acceso denegado: falta el token de acceso o no es válido.");
      return true;
    }
    res.set_header("Cache-Control", "no-store");
    if (req.method == "POST" && req.path == "/ipc") return false;
    if (req.method == "GET" || req.method == "HEAD") {
      if (by_query) {
        res.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", kTokenCookie, m_token));
      }
      answer_file(req, res);
    } else {
      refuse(res, 405, "Método no permitido.");
    }
    return true;
  };
  m_server = http->plain_server(options, std::move(routes));
  auto& server = *m_server;

  const int bound = server.bind("127.0.0.1", port);
  if (bound <= 0) {
    m_server.reset();
    return Error{fmt::format("No se pudo escuchar en 127.0.0.1:{}.", port)};
  }
  m_port = bound;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  m_thread = std::thread([&server, ended] {
    server.listen_after_bind();
    ended->store(true);
  });
  // The library ignores a stop that comes before its loop runs: wait for the
  // loop, briefly, so that stop() always ends it.
  while (!server.is_running() && !ended->load()) std::this_thread::yield();
  return m_port;
}

void PageServer::stop() {
  if (!m_server) return;
  m_server->stop();
  if (m_thread.joinable()) m_thread.join();
  m_server.reset();
}

void PageServer::answer_file(const platform::http::Request& req, platform::http::Response& res) const {
  auto file = load_frontend_file(req.path);
  if (!file.ok()) {
    log::error("app_lib", "[serve] {}: {}", req.path, file.error().message);
    return refuse(res, 500, file.error().message);
  }
  if (!file.value()) return refuse(res, 404, "No encontrado.");
  res.set_content(std::move(file.value()->body), std::string(file.value()->content_type));
}

void PageServer::answer_invocation(const platform::http::Request& req, platform::http::Response& res) const {
  auto answered = std::make_shared<std::promise<command::Answer>>();
  auto answer = answered->get_future();
  auto decoded = read_page_call(req.body);
  if (!decoded.ok()) {
    res.set_content(answer_envelope(command::Answer{
                        false, json::write_text(json::Json(decoded.error().message))}),
                    "application/json");
    return;
  }
  command::Invocation inv = std::move(decoded).value();
  inv.reply = command::Reply([answered](command::Answer a) { answered->set_value(std::move(a)); });

  Caller caller{"main", "main", PageOrigin::local()};
  // A page of another origin is a remote page: it sends its origin along.
  const std::string origin = req.header("Origin");
  if (!origin.empty() && origin != fmt::format("http://127.0.0.1:{}", m_port) &&
      origin != fmt::format("http://localhost:{}", m_port)) {
    const std::string referer = req.header("Referer");
    caller.origin = PageOrigin::remote(referer.empty() ? origin : referer);
  }
  // A read runs here, on its connection's thread, beside the main queue and
  // the other reads; everything else takes its turn on the main queue (here
  // too, when the queue is idle).
  if (m_road.reads_only(inv.name)) {
    m_road.invoke_read(caller, std::move(inv));
  } else {
    m_post([this, caller = std::move(caller), inv = std::move(inv)]() mutable {
      m_road.invoke(caller, std::move(inv));
    });
  }
  try {
    res.set_content(answer_envelope(answer.get()), "application/json");
  } catch (const std::future_error&) {
    refuse(res, 500, "La llamada terminó sin respuesta.");
  }
}

}  // namespace mq::shell
