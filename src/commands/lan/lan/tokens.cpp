// The two token checks of "/rpc", read beside the writer, the last-seen
// marks written after them, and the context a request runs in. Tokens
// are stored as their SHA-256, so a copy of the database pairs no one.
#include <fmt/format.h>

#include <chrono>
#include <string_view>

#include "commands/lan/lan/operations.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::lan {

std::string lan_token_hash(std::string_view token) { return crypto::sha256_hex(token); }

std::optional<std::string> readable_token_header(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (unsigned char ch : *value) {
    if (ch != '\t' && (ch < 0x20 || ch > 0x7E)) return std::nullopt;
  }
  return value;
}

TerminalCheck find_terminal(db::Conn& c, const std::optional<std::string>& header) {
  const auto token = readable_token_header(header);
  if (!token || token->empty()) return {"", 401, "Token de terminal requerido"};
  // A database that cannot be read is no verdict on the token: a terminal
  // told its token is invalid would have to pair again.
  constexpr std::string_view kContext = "Error leyendo la terminal";
  auto st = c.prepare("SELECT device_id, revoked FROM lan_terminals WHERE token = ?1");
  if (!st.ok()) return {"", 500, db::db_error(kContext, st.error()).message};
  st->bind(1, lan_token_hash(*token));
  auto row = st->step();
  if (!row.ok()) return {"", 500, db::db_error(kContext, row.error()).message};
  if (!*row || st->column_type(0) != db::ColType::Text || st->column_type(1) != db::ColType::Integer) {
    return {"", 401, "Token de terminal inválido"};
  }
  if (st->int64(1) != 0) return {"", 403, "Terminal revocada"};
  return {st->text(0), 0, ""};
}

namespace {

// How stale a stored last_seen_at may be before a request refreshes it. A
// refresh on every request cost two disk syncs per terminal call, the most of
// a small read's time; nothing needs the time closer than this.
constexpr std::chrono::seconds kLastSeenStep{60};

constexpr std::string_view kTouchTerminal =
    "UPDATE lan_terminals SET last_seen_at = ?1 WHERE token = ?2 AND (last_seen_at IS NULL OR last_seen_at < ?3)";
constexpr std::string_view kTouchSession =
    "UPDATE lan_sessions SET last_seen_at = ?1 WHERE token = ?2 AND (last_seen_at IS NULL OR last_seen_at < ?3)";

// Touches a row's last_seen_at (`touch` is one of the two statements above)
// when it is older than kLastSeenStep; an update that matches no row writes
// nothing to disk. Only a mark: a failed refresh does not stop the request.
void refresh_last_seen(db::Conn& c, std::string_view touch, const std::string& token_hash) {
  const auto now = time::now();
  db::execute(c, "No se pudo anotar la última conexión de la terminal", touch, time::to_rfc3339(now), token_hash,
              time::to_rfc3339(now - kLastSeenStep))
      .ignore("only a mark: a failed refresh does not stop the request");
}

}  // namespace

void touch_lan_last_seen(db::Conn& c, const std::optional<std::string>& terminal_header,
                         const std::optional<std::string>& session_header) {
  if (const auto token = readable_token_header(terminal_header)) {
    refresh_last_seen(c, kTouchTerminal, lan_token_hash(*token));
  }
  if (const auto token = readable_token_header(session_header)) {
    refresh_last_seen(c, kTouchSession, lan_token_hash(*token));
  }
}

constexpr auto json_record(const LanSessionRow*) { return json::record_of<LanSessionRow>("LanSessionRow"); }

// Stored as an integer user and two texts, or no session.
std::optional<LanSessionRow> check_session_token(db::Conn& c, const std::optional<std::string>& header,
                                                 std::string_view device_id) {
  const auto token = readable_token_header(header);
  if (!token) return std::nullopt;
  const std::string hash = lan_token_hash(*token);
  auto found = db::read_record<LanSessionRow>(
      c,
      "SELECT s.user_id AS user_id, s.permissions_json AS permissions_json, s.role AS role FROM lan_sessions s "
      "WHERE s.token = ?1 AND s.device_id = ?2 AND EXISTS "
      "(SELECT 1 FROM desktop_users u WHERE u.remote_id = s.user_id AND u.is_active = 1)",
      {hash, std::string(device_id)});
  if (!found.ok() || !*found) return std::nullopt;
  return std::move(found).value();
}

Result<RequestCtx> lan_request_ctx(db::Conn& c, const std::optional<LanSessionRow>& session,
                                   std::string_view device_id) {
  LanSessionContext context;
  context.device_id = std::string(device_id);
  if (!session) {
    const bool any_user = TRY(db::query_exists(c, "Error leyendo los usuarios del servidor",
                                               "SELECT 1 FROM desktop_users WHERE is_active = 1"));
    // Nobody can sign in with a PIN yet: the terminals act as the server's
    // own signed-in user.
    if (!any_user) return RequestCtx::local();
    return RequestCtx::lan(std::move(context));
  }
  context.user_id = session->user_id;
  // A session acts for the server's company; one that cannot be read must
  // not make it act for company 0.
  const auto company = TRY(db::query_value<std::int64_t>(c, "Error leyendo la empresa del servidor",
                                                         "SELECT remote_id FROM companies LIMIT 1"));
  context.empresa_id = company.value_or(0);
  auto names = json::parse(session->permissions_json);
  if (names.ok() && names->is_array()) {
    bool all_text = true;
    for (const auto& name : *names) all_text = all_text && name.is_string();
    if (all_text) {
      for (const auto& name : *names) context.permissions.insert(name.get<std::string>());
    }
  }
  return RequestCtx::lan(std::move(context));
}

}  // namespace mq::lan
