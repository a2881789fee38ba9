// Inside the LAN unit: the operations of its commands and the pieces its
// server, routes and terminal side share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/lan/lan/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::command { class CommandTable; }

namespace mq::auth { class AttemptLimits; }

namespace mq::lan {

class LanHost;

// The LAN rows of the fixed lists and of the expenses page.
void register_lan_row_lists(command::CommandTable& t);

inline constexpr std::uint16_t kDefaultLanPort = 47600;

// --- Settings --------------------------------------------------------------

// The app_meta text of `key`; nullopt when missing, blank or unreadable.
std::optional<std::string> get_meta_value_lan(db::Conn& c, std::string_view key);
// The same, a failed read refused in Spanish: what a command shows of the
// settings is never a default standing for a read that failed.
Result<std::optional<std::string>> lan_setting(db::Conn& c, std::string_view key);
// lan_port as an unsigned 16-bit decimal ("+" allowed); 47600 otherwise.
std::uint16_t read_lan_port(db::Conn& c);
Result<std::uint16_t> lan_port_setting(db::Conn& c);
// The stored flag is exactly "1".
bool lan_flag_set(db::Conn& c, std::string_view key);
Result<bool> lan_flag_setting(db::Conn& c, std::string_view key);
// The server's display name: lan_device_name, else "Servidor".
std::string lan_server_name(db::Conn& c);
// A new six-digit code, not stored.
std::string generate_pairing_code();

Result<std::string> lan_get_role(db::Database& db);
Result<void> lan_set_role(const RequestCtx& ctx, db::Database& db, std::string role);
Result<LanConfig> lan_get_config(db::Database& db);
Result<void> lan_save_config(const RequestCtx& ctx, db::Database& db, bool enabled, std::optional<std::uint16_t> port,
                             std::optional<std::string> device_name);
// How long a code pairs once the server's screen has shown it.
inline constexpr std::chrono::minutes kPairingCodeLife{5};
// A new code, replacing the one before, good for one pairing until it expires.
Result<std::string> lan_get_pairing_code(const RequestCtx& ctx, db::Database& db);
Result<std::vector<LanTerminalEntry>> lan_list_terminals(db::Database& db);
// Revoking ends every session of the terminal too.
Result<void> lan_revoke_terminal(const RequestCtx& ctx, db::Database& db, std::string device_id);
// Removes every LAN session of `device_id`. The caller holds the lock.
Result<void> end_lan_sessions_of(db::Conn& c, std::string_view device_id);
// The server's side of a pairing: none when `request`'s code is not the one
// the server's screen shows (or it has expired), else the terminal stored
// with a new token, the code used up, in one transaction. A failed read or
// write is refused in Spanish, never taken for a wrong code, and a pairing
// whose commit the disk left untold is taken back: the server keeps no
// terminal it refused.
Result<std::optional<PairResponse>> store_pairing(db::Database& db, const PairRequest& request);

// --- Server ----------------------------------------------------------------

// Starts the server without asking for a permission: the launch's step. A
// port in use is refused and then tried again every few seconds in the
// background, until it is free, the server is stopped or the LAN switched off.
Result<void> start_lan_server_for(LanHost& host);
// Ends the tries of a taken port, if any.
void end_lan_port_retry();
Result<void> lan_start_server(const RequestCtx& ctx, LanHost& host);
Result<void> lan_stop_server(const RequestCtx& ctx, db::Database& db);
Result<LanServerStatus> lan_server_status(db::Database& db);
Result<json::Json> lan_discover_servers(std::optional<std::uint32_t> timeout_ms);

// --- Terminal side -------------------------------------------------------------

Result<json::Json> lan_pair(db::Database& db, std::string server_ip, std::optional<std::uint16_t> server_port,
                            std::string pairing_code);
Result<json::Json> lan_rpc(db::Database& db, std::string cmd, json::Json args,
                           std::optional<std::string> session_token);
Result<LanTerminalStatus> lan_terminal_status(db::Database& db);
Result<void> lan_mirror_session(db::Database& db, std::int64_t user_id, std::string user_name,
                                std::optional<std::string> user_email, std::int64_t empresa_id,
                                std::optional<std::string> company_name, std::vector<std::string> type_company,
                                std::vector<std::string> permissions);

// --- Fixed lists -----------------------------------------------------------------

// Every row of `sql` as an object keyed by the statement's column names.
Result<json::Json> lan_list_id_name(db::Database& db, std::string_view sql);

// --- Request bodies ----------------------------------------------------------

// The largest "/rpc" body the server reads, whatever its framing.
inline constexpr std::size_t kRpcBodyLimit = 2 * 1024 * 1024;

// A body the server does not take: the status and the plain-text answer.
struct BodyRefusal {
  int status = 0;
  std::string text;
};

// `application/json` (parameters allowed) or `application/…+json`.
bool is_json_content_type(std::string_view content_type);
// The body read as the route's record. Only the first JSON value is looked at;
// decoded values nest at most 127 levels, the body's own counted.
Result<RpcRequest> read_rpc_body(std::string_view body, BodyRefusal& refusal);
Result<PairRequest> read_pair_body(std::string_view body, BodyRefusal& refusal);

// --- Terminal tokens and LAN sessions ---------------------------------------

// What the server stores of a terminal or session token: its SHA-256.
std::string lan_token_hash(std::string_view token);

// A header's value as the token checks take it: only visible ASCII, spaces
// and tabs; nullopt for an absent header or any other byte.
std::optional<std::string> readable_token_header(const std::optional<std::string>& value);

struct TerminalCheck {
  std::string device_id;  // set when accepted
  int status = 0;         // 401 or 403 when refused, 500 when unreadable
  std::string error;
};
// The terminal a request comes from, by its token; reads only.
TerminalCheck find_terminal(db::Conn& c, const std::optional<std::string>& header);
// Refreshes the last_seen_at of the terminal and the session of these
// tokens when older than a minute: a write, kept apart from the checks so
// that they read beside the writer. Only a mark: failures are ignored.
void touch_lan_last_seen(db::Conn& c, const std::optional<std::string>& terminal_header,
                         const std::optional<std::string>& session_header);

struct LanSessionRow {
  std::int64_t user_id = 0;
  std::string permissions_json;
  std::string role;
};
// The session of the token, opened on this terminal for a user who is still
// an active desktop user; reads only. Never refuses.
std::optional<LanSessionRow> check_session_token(db::Conn& c, const std::optional<std::string>& header,
                                                 std::string_view device_id);

// The context a request of `device_id` runs in: its session's user with the
// server's company, nobody without a session, or the server's own sign-in
// while the server has no active desktop user.
// A database error is answered, never read as nobody or as company 0.
Result<RequestCtx> lan_request_ctx(db::Conn& c, const std::optional<LanSessionRow>& session,
                                   std::string_view device_id);

// The LAN PIN sign-in: a new session on the terminal for the user the PIN
// signs in (auth::sign_in_with_pin, the built-in first PIN refused), unless
// `limits` holds the terminal's tries back. Errors: "Demasiados intentos con
// un PIN incorrecto. Espera … antes de intentarlo de nuevo.", "No hay
// usuarios configurados en el servidor.", "PIN incorrecto", the first PIN's
// refusal and database errors.
Result<json::Json> open_lan_session(db::Database& db, auth::AttemptLimits& limits, std::string_view device_id,
                                    std::string_view pin);
// The server's own signed-in session, for the terminals.
Result<json::Json> load_lan_session_user(db::Database& db);

}  // namespace mq::lan
