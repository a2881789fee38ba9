// The server's three routes. Every request that reads or writes the
// database passes the command gate first, as a page command does, so a
// company switch or the program's end waits for it or refuses it. Wrong
// pairing codes are limited per address and for the server.
#include <openssl/crypto.h>

#include <fmt/format.h>

#include "commands/lan/lan/attempt_limits.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/operations.hpp"
#include "commands/lan/lan/server.hpp"
#include "core/async/heap_release.hpp"
#include "core/command/spoken_failure.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/meta_queries.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::lan {
namespace {

namespace http = platform::http;

constexpr std::string_view kRoutesLogTarget = "app_lib::commands::lan";

// Three short texts: a pairing body has no reason to be long.
constexpr std::size_t kPairBodyLimit = 16 * 1024;

void answer_json(http::Response& res, int status, const json::Json& body) {
  res.status = status;
  res.set_content(json::write_value(body), "application/json");
}

void answer_error(http::Response& res, int status, std::string_view text) {
  json::Json body = json::Json::object();
  body["error"] = std::string(text);
  answer_json(res, status, body);
}

void answer_failure(http::Response& res, int status, const Error& error) {
  answer_error(res, status, command::spoken_refusal(error));
}

// A refusal that leaves the body unread: the connection ends with it.
void answer_error_and_close(http::Response& res, int status, std::string_view text) {
  answer_error(res, status, text);
  res.set_header("Connection", "close");
}

void answer_failure_and_close(http::Response& res, int status, const Error& error) {
  answer_error_and_close(res, status, command::spoken_refusal(error));
}

void refuse_body(http::Response& res, const BodyRefusal& refusal) {
  res.status = refusal.status;
  res.set_content(refusal.text, "text/plain; charset=utf-8");
  res.set_header("Connection", "close");
}

std::optional<std::string> header_of(const http::Request& req, const char* name) {
  const std::string* value = req.find_header(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

void answer_ping(LanServer& server, http::Response& res) {
  auto pass = server.host().gate().enter();
  if (!pass.ok()) return answer_failure(res, 503, pass.error());
  json::Json body = json::Json::object();
  {
    // Beside the writer: pings from anyone never wait for, nor hold up, a
    // terminal's write.
    auto guard = server.host().database().read();
    if (!guard.ok()) return answer_failure(res, 500, guard.error());
    body["name"] = lan_server_name(guard->conn());
    body["ruc_mask"] = lan_ruc_mask(guard->conn());
  }
  body["ok"] = true;
  body["version"] = std::string(kRunningVersion);
  answer_json(res, 200, body);
}

// The server has read the body whole, within kPairBodyLimit.
void answer_pair(LanServer& server, const http::Request& req, http::Response& res) {
  BodyRefusal refusal;
  auto request = read_pair_body(req.body, refusal);
  if (!request.ok()) return refuse_body(res, refusal);
  auto pass = server.host().gate().enter();
  if (!pass.ok()) return answer_failure(res, 503, pass.error());

  AttemptLimits& limits = lan_pairing_limits();
  TryTicket ticket;
  const auto admitted = limits.admit(server.host().database(), req.remote_addr, ticket);
  if (!admitted.ok()) return answer_failure(res, 500, admitted.error());
  if (const auto wait = *admitted) {
    return answer_error(res, 429,
                        fmt::format("Demasiados intentos con un código de vinculación incorrecto. Espera {} antes "
                                    "de intentarlo de nuevo.",
                                    wait_text(*wait)));
  }
  auto written = store_pairing(server.host().database(), *request);
  if (!written.ok()) {
    limits.settle(server.host().database(), ticket, TryOutcome::Void);
    return answer_failure(res, 500, written.error());
  }
  if (!*written) {
    limits.settle(server.host().database(), ticket, TryOutcome::Wrong);
    return answer_error(res, 401, "Código de vinculación incorrecto o expirado");
  }
  const PairResponse answer = std::move(**written);
  limits.settle(server.host().database(), ticket, TryOutcome::Right);
  answer_json(res, 200, json::encode(answer));
}

Result<json::Json> run_lan_row(LanServer& server, const RpcRequest& request, const RequestCtx& ctx,
                               std::string_view device_id, bool has_session) {
  const command::LanRow* row = server.host().dispatcher().find_lan(request.cmd);
  if (row == nullptr) {
    log::warn(kRoutesLogTarget, "[LAN RPC] Comando no soportado pedido por terminal {}: '{}'", device_id, request.cmd);
    return Error{fmt::format("Comando '{}' no disponible por RPC LAN", request.cmd)};
  }
  // Nobody: a terminal without a session while users could sign it in.
  if (ctx.lan_session() != nullptr && !has_session && !answers_without_session(request.cmd)) {
    return Error{"Sin sesion activa"};
  }
  const command::LanCall call{request.cmd, request.args, ctx, device_id, has_session, server.host().shell()};
  try {
    TRY(server.host().dispatcher().admit_lan_records(*row, call));
    return row->run(call);
  } catch (const std::exception& e) {
    log::error(kRoutesLogTarget, "[LAN RPC] '{}' falló inesperadamente: {}", request.cmd, e.what());
  } catch (...) {
    log::error(kRoutesLogTarget, "[LAN RPC] '{}' falló inesperadamente", request.cmd);
  }
  return Error{fmt::format("Ocurrió un error inesperado en {}. Inténtalo de nuevo.", request.cmd)};
}

// The terminal's token is checked on the headers, before the body is read:
// a request without a valid one costs one lookup, and its body is never
// read. Every check reads beside the writer, so a long write holds up no
// terminal's call but its own command's.
bool refuse_rpc_head(LanServer& server, const http::Request& req, http::Response& res) {
  {
    auto pass = server.host().gate().enter();
    if (!pass.ok()) {
      answer_failure_and_close(res, 503, pass.error());
      return true;
    }
    auto guard = server.host().database().read();
    if (!guard.ok()) {
      answer_failure_and_close(res, 500, guard.error());
      return true;
    }
    const auto terminal = find_terminal(guard->conn(), header_of(req, "X-Terminal-Token"));
    if (terminal.status != 0) {
      answer_error_and_close(res, terminal.status, terminal.error);
      return true;
    }
  }
  if (req.mark_terminal != nullptr) req.mark_terminal();
  return false;
}

// The last-seen marks, written after the command and only when the writer is
// free: a mark left out now is written by a later call.
void touch_last_seen_later(LanServer& server, const http::Request& req) {
  auto writer = server.host().database().try_lock();
  if (!writer) return;
  touch_lan_last_seen(writer->conn(), header_of(req, "X-Terminal-Token"), header_of(req, "X-Session-Token"));
}

// The body has arrived whole, within kRpcBodyLimit, after refuse_rpc_head let
// it through.
void answer_rpc(LanServer& server, const http::Request& req, http::Response& res) {
  BodyRefusal refusal;
  auto request = read_rpc_body(req.body, refusal);
  if (!request.ok()) return refuse_body(res, refusal);
  // Held until the command has answered: a swap or the end waits for it.
  // The body's reading held none, so a slow terminal delays neither.
  auto pass = server.host().gate().enter();
  if (!pass.ok()) return answer_failure(res, 503, pass.error());
  // A long command (a year's report) gives back what it freed on this
  // worker once its answer is written.
  const async::LongWorkRelease release;

  std::string device_id;
  std::optional<LanSessionRow> session;
  std::optional<Result<RequestCtx>> ctx;
  {
    auto guard = server.host().database().read();
    if (!guard.ok()) return answer_failure(res, 500, guard.error());
    // Again: the terminal may have been revoked while its body arrived.
    auto terminal = find_terminal(guard->conn(), header_of(req, "X-Terminal-Token"));
    if (terminal.status != 0) return answer_error(res, terminal.status, terminal.error);
    device_id = std::move(terminal.device_id);
    session = check_session_token(guard->conn(), header_of(req, "X-Session-Token"), device_id);
    ctx.emplace(lan_request_ctx(guard->conn(), session, device_id));
  }
  // A context that cannot be read refuses the command as its own failure.
  auto result = [&]() -> Result<json::Json> {
    if (!ctx->ok()) return ctx->error();
    return run_lan_row(server, *request, ctx->value(), device_id, session.has_value());
  }();
  json::Json answer = json::Json::object();
  if (result.ok()) {
    answer["data"] = std::move(result).value();
    answer["ok"] = true;
  } else {
    log::warn(kRoutesLogTarget, "[LAN RPC] '{}' de terminal {} falló: {}", request->cmd, device_id,
              logged_failure(result.error()));
    answer["error"] = command::spoken_refusal(result.error());
    answer["ok"] = false;
  }
  answer_json(res, 200, answer);
  touch_last_seen_later(server, req);
}

struct LanRoute {
  std::string_view path;
  std::string_view allow;
};

constexpr LanRoute kLanRoutes[] = {{"/ping", "GET, HEAD"}, {"/pair", "POST"}, {"/rpc", "POST"}};

}  // namespace

http::Routes lan_routes(LanServer& server) {
  // Everything but the two POST routes is answered on the headers; those
  // two have their bodies read whole first, each under its own limit.
  http::Routes routes;
  routes.posts.push_back({"/pair",
                          [&server](const http::Request& req, http::Response& res) { answer_pair(server, req, res); },
                          {}, kPairBodyLimit});
  routes.posts.push_back(
      {"/rpc", [&server](const http::Request& req, http::Response& res) { answer_rpc(server, req, res); },
       [&server](const http::Request& req, http::Response& res) { return refuse_rpc_head(server, req, res); },
       kRpcBodyLimit});
  routes.before = [&server](const http::Request& req, http::Response& res) {
    const LanRoute* route = nullptr;
    for (const auto& known : kLanRoutes) {
      if (req.path == known.path) route = &known;
    }
    if (route == nullptr) {
      res.status = 404;
      return true;
    }
    const bool allowed = route->allow == "POST" ? req.method == "POST" : (req.method == "GET" || req.method == "HEAD");
    if (!allowed) {
      res.status = 405;
      res.set_header("Allow", std::string(route->allow));
      return true;
    }
    if (req.method != "POST") {
      answer_ping(server, res);
      return true;
    }
    if (!is_json_content_type(req.header("Content-Type"))) {
      refuse_body(res, {415, "Expected request with `Content-Type: application/json`"});
      return true;
    }
    return false;
  };
  return routes;
}

}  // namespace mq::lan
