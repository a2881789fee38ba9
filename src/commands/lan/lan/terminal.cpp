// This desktop as a terminal: pairing with a server, forwarding commands to
// it, checking that it answers and taking over its signed-in user. The
// terminal token is kept through the secret store, never in clear.
#include <unistd.h>

#include <climits>

#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/lan/lan/operations.hpp"
#include "commands/lan/lan/rpc_answer.hpp"
#include "commands/lan/lan/server_address.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"
#include "platform/http_library.hpp"
#include "platform/secrets.hpp"

namespace mq::lan {
namespace {

// Pairs this desktop with a LAN server and then talks to it over HTTP. Pairing posts a code and
// the device id to "/pair", then stores the address and the protected token in one transaction.
// Commands and the status check load that stored pair through one reader, parse the address again
// and open a fresh client for the call. The reader also rewrites a token it finds in clear.
// Mirroring a session uses no network: it replaces the local session row and permission list
// inside a savepoint.
constexpr std::string_view kTerminalLogTarget = "app_lib::commands::lan";
constexpr int kPairTimeoutSeconds = 10;
constexpr int kRpcTimeoutSeconds = 30;
// The shortest of the three limits: a status check against a silent server gives up after 3
// seconds and reports it as not connected.
constexpr int kPingTimeoutSeconds = 3;

// One client per call, with the whole-request limit; no proxy is used.
Result<std::unique_ptr<platform::http::Client>> lan_client(const ServerAddress& server, int seconds) {
  const platform::http::Library* http = TRY(platform::http::library());
  return http->client(server.host, server.port, seconds);
}

std::string this_computer_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // The array starts zeroed and its last byte is never offered to gethostname, so a name cut at
  // the limit still ends in a zero.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "Terminal";
  // The name travels inside a JSON body, which needs valid UTF-8, while a host name may hold
  // arbitrary bytes.
  return text::repair_utf8(name);
}

// Bytes from 0x80 up pass, and so does a tab; CR (0x0D), LF (0x0A) and DEL (0x7F) do not. The loop
// variable must stay unsigned: as a signed char, 0xC3 would be negative and count as below 0x20.
bool has_control_byte(std::string_view text) {
  for (unsigned char ch : text) {
    if ((ch < 0x20 && ch != '\t') || ch == 0x7F) return true;
  }
  return false;
}

// Empty strings stand for absence. An empty url means no server is stored; an empty token means
// none was stored or the stored one could not be unprotected.
struct PairedServer {
  std::string url;
  std::string token;
};

// A token an earlier version stored in clear, stored protected on the
// writer. Only while it is still the one stored: a pairing meanwhile keeps
// its own. The stored value stays usable; a failed rewrite is tried again
// next time.
void protect_clear_terminal_token(db::Database& db, const std::string& token) {
  // Done before the writer lock is taken, so other writers do not wait on the secret store.
  auto protected_text = platform::protect_secret(token);
  auto guard = db.lock();
  auto& c = guard.conn();
  Result<void> rewritten = success();
  if (!protected_text.ok()) {
    rewritten = std::move(protected_text).error();
  } else if (get_meta_value_lan(c, "lan_server_token") == token) {
    rewritten = db::set_meta_value(c, "lan_server_token", *protected_text);
  }
  // A failed protection and a failed write end here alike, as a log line; the caller goes on with
  // the token it already read.
  if (!rewritten.ok()) {
    log::warn(kTerminalLogTarget, "[LAN] No se pudo proteger el token de la terminal: {}", rewritten.error().message);
  }
}

// The stored server address and terminal token, read beside the writer,
// which only a token still stored in clear needs.
Result<PairedServer> read_paired_server(db::Database& db) {
  PairedServer server;
  std::optional<std::string> stored;
  {
    // The read guard ends with this block, before the secret store is asked and before
    // protect_clear_terminal_token may take the writer lock.
    auto guard = TRY(db.read());
    auto& c = guard.conn();
    server.url = get_meta_value_lan(c, "lan_server_url").value_or("");
    stored = get_meta_value_lan(c, "lan_server_token");
  }
  if (!stored) return server;
  // A token that cannot be unprotected becomes empty rather than an error, so lan_terminal_status
  // reports "not connected" instead of failing.
  server.token = platform::unprotect_secret(*stored).value_or("");
  // A value that comes back from the secret store unchanged is taken as one stored in clear. The
  // empty check keeps a failed or blank read from being written back.
  if (!server.token.empty() && server.token == *stored) protect_clear_terminal_token(db, server.token);
  return server;
}

// Expects an open transaction and an answer already known to be a JSON object. It stops at the
// first failed write and leaves the commit to store_pairing.
Result<void> write_pairing(db::Conn& c, const std::string& base, const std::string& protected_token,
                           const json::Json& answer) {
  TRY(db::set_meta_value(c, "lan_server_url", base));
  TRY(db::set_meta_value(c, "lan_server_token", protected_token));
  TRY(db::set_meta_value(c, "device_role", "terminal"));
  const auto version = answer.find("server_version");
  if (version != answer.end() && version->is_string()) {
    const auto trimmed = text::trim_unicode_space(version->get_ref<const std::string&>());
    // A missing, non-text or blank version leaves the one stored before untouched.
    if (!trimmed.empty()) TRY(db::set_meta_value(c, "lan_server_version", trimmed));
  }
  // Unlike the version, these are stored untrimmed and even when empty, so a server with no notes
  // address clears the old one. A key that is missing or not text keeps its earlier value.
  for (const char* key : {"update_latest_version", "update_mandatory", "update_notes_url"}) {
    const auto value = answer.find(key);
    if (value != answer.end() && value->is_string()) TRY(db::set_meta_value(c, key, value->get<std::string>()));
  }
  return success();
}

// Every failure of the pairing's writes is told once behind its context.
Result<void> store_pairing(db::Database& db, const std::string& base, const std::string& protected_token,
                           const json::Json& answer) {
  constexpr std::string_view kContext = "Error guardando la vinculación";
  auto guard = db.lock();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error(kContext, tx.error());
  // Leaving here skips the commit, so the address, token and role are never committed in part.
  if (auto written = write_pairing(guard.conn(), base, protected_token, answer); !written.ok()) {
    return db::db_error(kContext, written.error());
  }
  return tx->commit(kContext);
}

}  // namespace

// Checks run from cheapest to costliest: input bounds, address, device id, then the network.
// Nothing of the pairing is stored until the server has returned a usable token and that token has
// been protected, so a failed attempt leaves an earlier pairing in place.
Result<json::Json> lan_pair(db::Database& db, std::string server_ip, std::optional<std::uint16_t> server_port,
                            std::string pairing_code) {
  TRY(text::check_text_bounds({{"El código de vinculación", pairing_code, text::kSecretBound}}));
  const std::uint16_t port = server_port.value_or(kDefaultLanPort);
  const auto address = read_server_address(server_ip, port);
  if (!address) return Error{"No se pudo conectar al servidor: la dirección no es un nombre de equipo ni una IP válida."};
  // Built from the trimmed input, as this text is parsed again by read_server_url on later calls.
  // With " caja " and port 9000, the host is stored as caja, followed by a colon and 9000.
  const std::string base = fmt::format("http://{}:{}", text::trim_unicode_space(server_ip), port);
  // Declared outside the block so the writer lock is released before the request, which may last
  // up to 10 seconds.
  std::string device_id;
  {
    auto guard = db.lock();
    // The id the server pairs is the one this desktop sends from then on: the
    // stored one, created when missing, never one made up for the pairing.
    device_id = TRY(cloud::current_device_id(guard.conn()));
  }
  json::Json body = json::Json::object();
  body["pairing_code"] = pairing_code;
  body["device_id"] = device_id;
  body["device_name"] = this_computer_name();
  auto client = TRY(lan_client(*address, kPairTimeoutSeconds));
  const auto reply = client->post("/pair", {}, json::write_text(body), "application/json");
  // A transport failure is told apart first; the status means something only when an answer
  // arrived.
  if (!reply.error.empty()) return Error{"No se pudo conectar al servidor: " + reply.error};
  if (reply.status < 200 || reply.status > 299) return Error{"Error al vincular: " + reply.body};
  auto answer = json::parse(reply.body);
  if (!answer.ok()) return std::move(answer).error();
  // Looks up the key only in an object; otherwise end() is a placeholder. The next condition tests
  // is_object first again, so the iterator is not dereferenced for an array or a plain value.
  const auto token = answer->is_object() ? answer->find("token") : answer->end();
  if (!answer->is_object() || token == answer->end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    return Error{"El servidor no devolvió un token válido."};
  }
  // By now the server has accepted the code and replaced it, so a failure here or in the store
  // below means pairing again with the new code.
  auto protected_token = platform::protect_secret(token->get_ref<const std::string&>());
  if (!protected_token.ok()) return std::move(protected_token).error();
  auto stored = store_pairing(db, base, *protected_token, *answer);
  if (!stored.ok()) return std::move(stored).error();
  return std::move(answer).value();
}

// Sends one command with the terminal token and, if given, the user's session token, and returns
// what read_rpc_answer makes of the body. Errors are logged with the command name but not its
// arguments.
Result<json::Json> lan_rpc(db::Database& db, std::string cmd, json::Json args,
                           std::optional<std::string> session_token) {
  const PairedServer server = TRY(read_paired_server(db));
  // Only the address is required here. An empty token is still sent, and the refusal is left to
  // the server.
  if (server.url.empty()) return Error{"No hay servidor LAN configurado."};
  const auto address = read_server_url(server.url);
  if (!address) return Error{"Error de red LAN: la dirección guardada del servidor no es válida."};
  platform::http::Fields headers{{"X-Terminal-Token", server.token}};
  // A value that would break the header line is no session at all.
  if (session_token && !has_control_byte(*session_token)) headers.emplace_back("X-Session-Token", *session_token);
  json::Json body = json::Json::object();
  body["cmd"] = cmd;
  body["args"] = std::move(args);
  auto client = TRY(lan_client(*address, kRpcTimeoutSeconds));
  // The HTTP status is not consulted: the server answers a failed command with 200 and "ok" false,
  // so the verdict lies in the body.
  const auto reply = client->post("/rpc", headers, json::write_text(body), "application/json");
  if (!reply.error.empty()) {
    log::warn(kTerminalLogTarget, "[LAN] lan_rpc '{}' error de red: {}", cmd, reply.error);
    return Error{"Error de red LAN: " + reply.error};
  }
  auto answer = read_rpc_answer(reply.body);
  // Both branches return the same error to the caller; the kind only decides whether the log
  // blames an unreadable answer or a refusal.
  if (!answer.ok() && answer.error().kind == ErrorKind::Corrupt) {
    log::warn(kTerminalLogTarget, "[LAN] lan_rpc '{}' respuesta inválida del servidor: {}", cmd, answer.error().message);
  } else if (!answer.ok()) {
    log::warn(kTerminalLogTarget, "[LAN] lan_rpc '{}' rechazado por el servidor: {}", cmd, answer.error().message);
  }
  return answer;
}

Result<LanTerminalStatus> lan_terminal_status(db::Database& db) {
  const PairedServer server = TRY(read_paired_server(db));
  // Half a pairing counts as none, and the address is left blank. Further down the address is
  // returned even when the server is unreachable.
  if (server.url.empty() || server.token.empty()) return LanTerminalStatus{false, ""};
  const auto address = read_server_url(server.url);
  if (!address) return LanTerminalStatus{false, server.url};
  // A program that cannot open its HTTP library says so rather than "not connected".
  const auto client = TRY(lan_client(*address, kPingTimeoutSeconds));
  const auto reply = client->get("/ping", {{"X-Terminal-Token", server.token}});
  // True means the server answered, not that it still accepts this terminal: its ping handler
  // never looks at the token. A 503 while the server's gate is closed gives false.
  const bool connected = reply.error.empty() && reply.status >= 200 && reply.status <= 299;
  return LanTerminalStatus{connected, server.url};
}

Result<void> lan_mirror_session(db::Database& db, std::int64_t user_id, std::string user_name,
                                std::optional<std::string> user_email, std::int64_t empresa_id,
                                std::optional<std::string> company_name, std::vector<std::string> type_company,
                                std::vector<std::string> permissions) {
  using text::bounded_view;
  // All bounds are checked before the lock is taken and before anything is moved or written, so a
  // refused value leaves the current session as it was.
  TRY(text::check_text_bounds({{"El nombre del usuario", user_name, text::kNameBound},
                               {"El correo del usuario", bounded_view(user_email), text::kEmailBound},
                               {"El nombre de la empresa", bounded_view(company_name), text::kNameBound}}));
  for (const auto& type : type_company) {
    TRY(text::check_text_bounds({{"El tipo de empresa", type, text::kLabelBound}}));
  }
  for (const auto& name : permissions) TRY(text::check_text_bounds({{"El permiso", name, text::kIdBound}}));
  json::Json types = json::Json::array();
  // Moves the strings out, so type_company must not be read after this loop.
  for (auto& type : type_company) types.push_back(std::move(type));
  const std::string now = time::now_rfc3339();
  auto guard = db.lock();
  auto& c = guard.conn();
  // The lambda gathers every early return of TRY into one result, which is then given a single
  // context below.
  auto written = [&]() -> Result<void> {
    auto tx = TRY(guard.savepoint("lan_mirror_session"));
    // The fixed id 1 keeps a single session row. On conflict access_token is not in the update
    // list, so a value already there survives; only a fresh row starts with it empty. A missing
    // email is stored as empty text, while a missing company name is passed on as absent.
    TRY(db::execute(c, "",
                    "INSERT INTO auth_session (id, user_id, empresa_id, access_token, timezone, logged_in_at, user_name, "
                    "user_email, company_name, type_company_json) "
                    "VALUES (1, ?1, ?2, '', 'America/Guayaquil', ?3, ?4, ?5, ?6, ?7) "
                    "ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id, empresa_id = excluded.empresa_id, "
                    "timezone = 'America/Guayaquil', logged_in_at = excluded.logged_in_at, "
                    "user_name = excluded.user_name, user_email = excluded.user_email, "
                    "company_name = excluded.company_name, type_company_json = excluded.type_company_json",
                    user_id, empresa_id, now, user_name, user_email.value_or(""), company_name,
                    json::write_text(types)));
    // The list is replaced, not merged, so a permission the server's user lost disappears here
    // too. The always-true WHERE makes SQLite delete row by row instead of using its truncate
    // shortcut.
    TRY(db::execute(c, "", "DELETE FROM permissions WHERE 1"));
    for (const auto& name : permissions) {
      // OR REPLACE lets a name repeated in the list pass instead of failing the whole mirror.
      TRY(db::execute(c, "", "INSERT OR REPLACE INTO permissions (name, enabled) VALUES (?1, 1)", name));
    }
    // Must follow the delete and the inserts, to work on the new list, and precede the commit, so
    // its failure keeps the mirror from being committed.
    TRY(auth::ensure_default_permissions(guard));
    return tx.commit("Error guardando la sesión de la red local");
  }();
  if (!written.ok()) return Error{"Error guardando sesión LAN: " + written.error().message};
  return success();
}

}  // namespace mq::lan
