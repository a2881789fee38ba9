// The registry of paired terminals and their revocation, which ends their
// sessions. Revoking needs `setting_system` once an active desktop user exists.
#include <fmt/format.h>
#include <openssl/crypto.h>

#include "commands/company/company/company.hpp"
#include "commands/lan/lan/operations.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/meta_queries.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::lan {

Result<std::vector<LanTerminalEntry>> lan_list_terminals(db::Database& db) {
  auto guard = TRY(db.read());
  auto st = guard.conn().prepare(
      "SELECT device_id, name, last_seen_at, revoked <> 0 AS revoked FROM lan_terminals ORDER BY created_at DESC");
  if (!st.ok()) return db::db_error("Error leyendo las terminales", st.error());
  auto rows = db::read_remaining_fitting_records<LanTerminalEntry>(*st);
  if (!rows.ok()) return db::db_error("Error leyendo las terminales", rows.error());
  return std::move(rows).value();
}

Result<void> lan_revoke_terminal(const RequestCtx& ctx, db::Database& db, std::string device_id) {
  constexpr std::string_view kContext = "Error revocando la terminal";
  auto guard = db.lock();
  auto& c = guard.conn();
  TRY(company::require_setting_system_unless_no_users(ctx, c));
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error(kContext, tx.error());
  TRY(db::execute(c, kContext, "UPDATE lan_terminals SET revoked = 1 WHERE device_id = ?1", device_id));
  // Its sessions end with it: pairing the device again must not revive them.
  TRY(end_lan_sessions_of(c, device_id));
  TRY(tx->commit(kContext));
  return success();
}

Result<void> end_lan_sessions_of(db::Conn& c, std::string_view device_id) {
  TRY(db::execute(c, "Error cerrando las sesiones de la terminal", "DELETE FROM lan_sessions WHERE device_id = ?1",
                  device_id));
  return success();
}

namespace {

constexpr std::string_view kPairingNotSaved =
    "El servidor no pudo guardar la vinculación; inténtalo de nuevo en un momento";
// Whether the server kept the row is unknown; a new pairing replaces it.
constexpr std::string_view kPairingUntold =
    "No se pudo confirmar si el servidor guardó la vinculación; vincula la terminal de nuevo con un código nuevo";

// Compares digests of the two, so the time taken says nothing about the code.
bool same_pairing_code(std::string_view given, std::string_view stored) {
  const std::string a = crypto::sha256_hex(given);
  const std::string b = crypto::sha256_hex(stored);
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The code the server's screen shows, while it has not expired.
Result<std::optional<std::string>> current_pairing_code(db::Conn& c) {
  const auto code = TRY(lan_setting(c, "lan_pairing_code"));
  const auto expires = TRY(lan_setting(c, "lan_pairing_code_expires_at"));
  if (!code || !expires) return std::optional<std::string>{};
  const auto until = time::parse_rfc3339(*expires);
  if (!until || time::now() >= *until) return std::optional<std::string>{};
  return code;
}

Result<std::string> pairing_meta_text(db::Conn& c, std::string_view key) {
  return TRY(db::read_meta_text(c, "Error leyendo la configuración", key)).value_or("");
}

Result<std::optional<PairResponse>> write_pairing(db::Guard& guard, const PairRequest& request,
                                                  const std::string& token) {
  auto& c = guard.conn();
  const auto code = TRY(current_pairing_code(c));
  if (!code || !same_pairing_code(request.pairing_code, *code)) return std::optional<PairResponse>{};
  PairResponse answer;
  answer.token = token;
  answer.server_name = TRY(lan_setting(c, "lan_device_name")).value_or("Servidor");
  answer.server_version = std::string(kRunningVersion);
  const std::string latest = TRY(pairing_meta_text(c, "update_latest_version"));
  answer.update_latest_version =
      !latest.empty() && is_version_newer(latest, kRunningVersion) ? latest : std::string(kRunningVersion);
  answer.update_mandatory = TRY(pairing_meta_text(c, "update_mandatory"));
  answer.update_notes_url = TRY(pairing_meta_text(c, "update_notes_url"));
  auto tx = TRY(guard.begin_immediate());
  TRY(db::execute(c, "Error guardando la terminal",
                  "INSERT OR REPLACE INTO lan_terminals (device_id, name, token, created_at, last_seen_at, revoked) "
                  "VALUES (?1, ?2, ?3, ?4, ?4, 0)",
                  request.device_id, request.device_name, lan_token_hash(answer.token), time::now_rfc3339()));
  // A new pairing starts with no session of the device's earlier ones.
  TRY(end_lan_sessions_of(c, request.device_id));
  // A code pairs once; the next comes when the server's screen asks for it.
  TRY(db::execute(c, "Error guardando el código de vinculación",
                  "DELETE FROM app_meta WHERE key IN ('lan_pairing_code', 'lan_pairing_code_expires_at')"));
  TRY(tx.commit("Error guardando la vinculación"));
  return std::optional<PairResponse>{std::move(answer)};
}

}  // namespace

Result<std::optional<PairResponse>> store_pairing(db::Database& db, const PairRequest& request) {
  const std::string token = sync_outbox::new_local_id();
  auto guard = db.lock();
  auto stored = write_pairing(guard, request, token);
  if (stored.ok()) return stored;
  log::warn("app_lib::lan", fmt::format("[LAN] No se pudo guardar la vinculación de {}: {}", request.device_id,
                                        stored.error().message));
  if (stored.error().kind == ErrorKind::Unconfirmed) {
    // The token was never given: a row the disk kept would pair nobody,
    // and the server would show a terminal it refused. Only once the row
    // is surely gone is the pairing told as not saved.
    auto taken_back = db::execute(guard.conn(), "Error deshaciendo la vinculación",
                                  "DELETE FROM lan_terminals WHERE device_id = ?1 AND token = ?2", request.device_id,
                                  lan_token_hash(token));
    if (!taken_back.ok()) {
      log::warn("app_lib::lan", fmt::format("[LAN] La vinculación rechazada de {} no se pudo deshacer: {}",
                                            request.device_id, taken_back.error().message));
      return Error{std::string(kPairingUntold), ErrorKind::Unconfirmed};
    }
  }
  return Error{std::string(kPairingNotSaved)};
}

}  // namespace mq::lan
