// The identity and credentials of this installation, carried into a
// restored database so that the restored program is still this device with
// its sign-in.
#include <fmt/format.h>

#include "commands/backup/backup.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"

namespace mq::backup {
namespace {

std::optional<std::string> meta_value(db::Conn& c, const char* sql) {
  auto stmt = c.prepare(sql);
  if (!stmt.ok()) return std::nullopt;
  auto row = stmt->step();
  if (!row.ok() || !*row) return std::nullopt;
  return stmt->opt_text(0);
}

void write_meta(db::Conn& c, std::string_view key, const std::string& value, std::string_view now) {
  auto stmt = c.prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)");
  if (stmt.ok()) (void)stmt->bind(1, key).bind(2, value).bind(3, now).run();
}

}  // namespace

RestoreCarryOver read_restore_carry_over(db::Database& db) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  RestoreCarryOver carried;
  carried.device_id = meta_value(c, "SELECT value FROM app_meta WHERE key = 'device_id'");
  carried.cloud_access_token = meta_value(c, "SELECT value FROM app_meta WHERE key = 'cloud_access_token'");
  carried.cloud_token_issued_at = meta_value(c, "SELECT value FROM app_meta WHERE key = 'cloud_token_issued_at'");
  return carried;
}

void write_restore_carry_over(db::Conn& c, const RestoreCarryOver& carried, std::string_view now) {
  if (carried.device_id) write_meta(c, "device_id", *carried.device_id, now);
  if (carried.cloud_access_token) {
    write_meta(c, "cloud_access_token", *carried.cloud_access_token, now);
    auto session = c.prepare("UPDATE auth_session SET access_token = ?1 WHERE id = 1");
    if (session.ok()) (void)session->bind(1, *carried.cloud_access_token).run();
  }
  if (carried.cloud_token_issued_at) write_meta(c, "cloud_token_issued_at", *carried.cloud_token_issued_at, now);
}

Result<void> restore_carry_over(const RestoreCarryOver& carried, const std::filesystem::path& file) {
  auto opened = db::open_outside_connection(file);
  if (!opened.ok()) {
    return Error{fmt::format("Error abriendo base de datos para restaurar: {}", opened.error().message)};
  }
  db::Conn& c = *opened.value();
  std::string verdict = "error";
  if (auto check = c.prepare("PRAGMA integrity_check;"); check.ok()) {
    auto row = check->step();
    if (row.ok() && *row) verdict = check->text(0);
  }
  if (verdict != "ok") return Error{fmt::format("Fallo de integridad en base de respaldo: {}", verdict)};
  write_restore_carry_over(c, carried, time::now_rfc3339());
  (void)c.close();
  return success();
}

}  // namespace mq::backup
