// The registry of paired terminals and their revocation, which ends their
// sessions. Revoking needs `setting_system` once an active desktop user exists.
#include "commands/company/company/company.hpp"
#include "commands/lan/lan/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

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

}  // namespace mq::lan
