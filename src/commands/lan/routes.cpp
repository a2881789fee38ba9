// The server's three routes. Every request that reads or writes the
// database passes the command gate first, as a page command does, so a
// company switch or the program's end waits for it or refuses it.
#include <httplib.h>
#include <openssl/crypto.h>

#include <fmt/format.h>

#include "commands/lan/operations.hpp"
#include "commands/lan/server.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/meta_queries.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::lan {
namespace {

// Answers a LAN server's HTTP requests. A handler that runs before routing settles unknown paths,
// wrong methods, wrong content types and pings by itself, and lets only JSON posts through to
// pairing or commands. Those two read the body first, then enter the gate, then lock the database.
// Pairing swaps a valid code for a new token, whose hash is what later requests are checked
// against. A command runs only after its terminal token has been accepted, with the database lock
// already released.
constexpr std::string_view kRoutesLogTarget = "app_lib::commands::lan";

void answer_json(httplib::Response& res, int status, const json::Json& body) {
  res.status = status;
  res.set_content(json::write_value(body), "application/json");
}

void answer_error(httplib::Response& res, int status, std::string_view text) {
  json::Json body = json::Json::object();
  body["error"] = std::string(text);
  answer_json(res, status, body);
}

// Plain text, unlike answer_error: a refused body gets its own status and wording instead of a
// JSON object.
void refuse_body(httplib::Response& res, const BodyRefusal& refusal) {
  res.status = refusal.status;
  res.set_content(refusal.text, "text/plain; charset=utf-8");
}

// Keeps a missing header apart from an empty one, as get_header_value alone gives an empty string
// for both.
std::optional<std::string> header_of(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

// The size test must come first: CRYPTO_memcmp reads stored.size() bytes from both sides and would
// run past a shorter input. For equal sizes, its time does not depend on where the first
// difference lies.
bool same_code(std::string_view given, std::string_view stored) {
  return given.size() == stored.size() && CRYPTO_memcmp(given.data(), stored.data(), stored.size()) == 0;
}

void answer_ping(LanServer& server, httplib::Response& res) {
  // The pass lives until the function returns, so the gate is held over the database reads and the
  // answer.
  auto pass = server.host().gate().enter();
  if (!pass.ok()) return answer_error(res, 503, pass.error().message);
  json::Json body = json::Json::object();
  {
    auto guard = server.host().database().lock();
    body["name"] = lan_server_name(guard.conn());
    body["ruc_mask"] = lan_ruc_mask(guard.conn());
  }
  body["ok"] = true;
  body["version"] = std::string(kRunningVersion);
  answer_json(res, 200, body);
}

// A failed read counts as a missing key. These are extras of the pairing answer, so they do not
// stop a pairing.
std::string stored_text(db::Conn& c, std::string_view key) {
  auto value = db::read_meta_text(c, "", key);
  return value.ok() ? value->value_or("") : "";
}

void answer_pair(LanServer& server, const httplib::Request& req, httplib::Response& res) {
  BodyRefusal refusal;
  auto request = read_pair_body(req.body, refusal);
  if (!request.ok()) return refuse_body(res, refusal);
  auto pass = server.host().gate().enter();
  if (!pass.ok()) return answer_error(res, 503, pass.error().message);

  // Held to the end of the pairing, so checking the code and replacing it are one step. Of two
  // terminals sending the same code, the second finds it already changed.
  auto guard = server.host().database().lock();
  auto& c = guard.conn();
  const auto code = get_meta_value_lan(c, "lan_pairing_code");
  if (!code || !same_code(request->pairing_code, *code)) {
    // Too many wrong codes: the code is replaced, so guessing gets nowhere.
    if (code && server.count_wrong_pairing_code()) {
      // A failed replacement is only logged; the terminal gets the same 401 either way.
      auto replaced = db::set_meta_value(c, "lan_pairing_code", generate_pairing_code());
      if (!replaced.ok()) {
        log::warn(kRoutesLogTarget, "[LAN] No se pudo reemplazar el código de vinculación: {}", replaced.error().message);
      }
    }
    // One answer for a wrong code and for no code at all, so the caller cannot tell which it was.
    return answer_error(res, 401, "Código de vinculación incorrecto o expirado");
  }
  PairResponse answer;
  // The token leaves in this answer and only its hash is stored, so it cannot be read back later;
  // a terminal that loses it pairs again.
  answer.token = sync_outbox::new_local_id();
  answer.server_name = lan_server_name(c);
  answer.server_version = std::string(kRunningVersion);
  const std::string latest = stored_text(c, "update_latest_version");
  // The terminal is never told of a version older than the server's own. Running 2.4.0 with 2.5.0
  // stored gives 2.5.0; with 2.3.9 or nothing stored it gives 2.4.0.
  answer.update_latest_version =
      !latest.empty() && is_version_newer(latest, kRunningVersion) ? latest : std::string(kRunningVersion);
  answer.update_mandatory = stored_text(c, "update_mandatory");
  answer.update_notes_url = stored_text(c, "update_notes_url");

  auto written = [&]() -> Result<void> {
    auto tx = TRY(guard.begin_immediate());
    // Pairing a known device again replaces its row: the old token hash goes and revoked returns
    // to 0. Both times take the same parameter, so a new terminal counts as seen when it paired.
    TRY(db::execute(c, "Error guardando la terminal",
                    "INSERT OR REPLACE INTO lan_terminals (device_id, name, token, created_at, last_seen_at, revoked) "
                    "VALUES (?1, ?2, ?3, ?4, ?4, 0)",
                    request->device_id, request->device_name, lan_token_hash(answer.token), time::now_rfc3339()));
    // A code pairs once. Replacing it in the same transaction means the terminal is not committed
    // while its code stays valid.
    auto replaced = db::set_meta_value(c, "lan_pairing_code", generate_pairing_code());
    if (!replaced.ok()) return db::db_error("Error guardando el código de vinculación", replaced.error());
    return tx.commit();
  }();
  if (!written.ok()) return answer_error(res, 500, written.error().message);
  // Reset only after the commit, so a pairing that failed to save does not wipe the count of wrong
  // codes.
  server.forget_wrong_pairing_codes();
  answer_json(res, 200, json::encode(answer));
}

// Finds the command among those offered to the LAN and runs it. An unknown name and a thrown
// exception both become an ordinary error, which answer_rpc sends like any other failure.
Result<json::Json> run_lan_row(LanServer& server, const RpcRequest& request, const RequestCtx& ctx,
                               std::string_view device_id, bool has_session) {
  const command::LanRow* row = server.host().dispatcher().find_lan(request.cmd);
  if (row == nullptr) {
    log::warn(kRoutesLogTarget, "[LAN RPC] Comando no soportado pedido por terminal {}: '{}'", device_id, request.cmd);
    return Error{fmt::format("Comando '{}' no disponible por RPC LAN", request.cmd)};
  }
  const command::LanCall call{request.cmd, request.args, ctx, device_id, has_session, server.host().shell()};
  try {
    return row->run(call);
  } catch (const std::exception& e) {
    // The exception text goes to the log only; the terminal receives the general message below.
    log::error(kRoutesLogTarget, "[LAN RPC] '{}' falló inesperadamente: {}", request.cmd, e.what());
  } catch (...) {
    log::error(kRoutesLogTarget, "[LAN RPC] '{}' falló inesperadamente", request.cmd);
  }
  return Error{fmt::format("Ocurrió un error inesperado en {}. Inténtalo de nuevo.", request.cmd)};
}

void answer_rpc(LanServer& server, const httplib::Request& req, httplib::Response& res) {
  BodyRefusal refusal;
  auto request = read_rpc_body(req.body, refusal);
  if (!request.ok()) return refuse_body(res, refusal);
  // Held until the command has answered: a swap or the end waits for it.
  auto pass = server.host().gate().enter();
  if (!pass.ok()) return answer_error(res, 503, pass.error().message);

  // Filled under the lock and used after it, which is why these three are declared outside the
  // block.
  std::string device_id;
  std::optional<LanSessionRow> session;
  std::optional<RequestCtx> ctx;
  {
    auto guard = server.host().database().lock();
    auto terminal = check_terminal_token(guard.conn(), header_of(req, "X-Terminal-Token"));
    // Status 0 means accepted; any other value is the HTTP status to answer with.
    if (terminal.status != 0) return answer_error(res, terminal.status, terminal.error);
    device_id = std::move(terminal.device_id);
    // Needs the device id just taken from the terminal check, since a session counts only on the
    // device it belongs to. A missing or invalid session is not refused here: the command runs
    // with has_session false.
    session = check_session_token(guard.conn(), header_of(req, "X-Session-Token"), device_id);
    ctx.emplace(lan_request_ctx(guard.conn(), session, device_id));
  }
  // Runs without the database lock, so a slow command does not hold up other requests; the gate
  // pass is still held.
  auto result = run_lan_row(server, *request, *ctx, device_id, session.has_value());
  json::Json body = json::Json::object();
  if (result.ok()) {
    body["data"] = std::move(result).value();
    body["ok"] = true;
  } else {
    const std::string message = result.error().message;
    log::warn(kRoutesLogTarget, "[LAN RPC] '{}' de terminal {} falló: {}", request->cmd, device_id, message);
    body["error"] = message;
    body["ok"] = false;
  }
  // Also 200 when the command failed: the terminal reads "ok" and "error" from the body. Other
  // statuses are left for refusals made before the command ran.
  answer_json(res, 200, body);
}

// The allow text serves twice: it is sent as the Allow header and it decides which methods are
// accepted.
struct LanRoute {
  std::string_view path;
  std::string_view allow;
};

constexpr LanRoute kLanRoutes[] = {{"/ping", "GET, HEAD"}, {"/pair", "POST"}, {"/rpc", "POST"}};

}  // namespace

// The handlers keep a reference to the server, so it must outlive the HTTP server they are mounted
// on.
void mount_lan_routes(httplib::Server& http, LanServer& server) {
  // Everything but the two POST routes is answered before the library's
  // routing; those two are routes only so the library reads their bodies.
  http.Post("/pair", [&server](const httplib::Request& req, httplib::Response& res) { answer_pair(server, req, res); });
  http.Post("/rpc", [&server](const httplib::Request& req, httplib::Response& res) { answer_rpc(server, req, res); });
  http.set_pre_routing_handler([&server](const httplib::Request& req, httplib::Response& res) {
    const LanRoute* route = nullptr;
    for (const auto& known : kLanRoutes) {
      // The match is exact: "/ping/" is not "/ping" and gets 404.
      if (req.path == known.path) route = &known;
    }
    if (route == nullptr) {
      res.status = 404;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Any allow text other than exactly "POST" is treated as GET and HEAD, so a new route with
    // other methods needs a change here as well as in the table.
    const bool allowed = route->allow == "POST" ? req.method == "POST" : (req.method == "GET" || req.method == "HEAD");
    if (!allowed) {
      res.status = 405;
      res.set_header("Allow", std::string(route->allow));
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only "/ping" can get here, since it alone admits other methods than POST; no GET route is
    // registered for it.
    if (req.method != "POST") {
      answer_ping(server, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Checked before routing, so a post of another type is refused without its body being parsed.
    if (!is_json_content_type(req.get_header_value("Content-Type"))) {
      refuse_body(res, {415, "Expected request with `Content-Type: application/json`"});
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The library's own refusal of a body over the limit.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // Fills in the text only when the body is still empty, so a 413 with its own wording is kept
    // and other errors pass through unchanged.
    if (res.status == 413 && res.body.empty()) {
      res.set_content("Failed to buffer the request body: length limit exceeded", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }));
}

}  // namespace mq::lan
