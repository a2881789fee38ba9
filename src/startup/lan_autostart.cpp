/*
 * Reads single settings from app_meta and decides from two of them whether the LAN server starts.
 * Read errors pass up through lan_autostart_wanted, while read_meta_setting turns them into no
 * value.
 */
#include "startup/lan_autostart.hpp"

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::startup {

Result<std::optional<std::string>> read_meta_setting_or_error(db::Conn& c, std::string_view key) {
  constexpr std::string_view kContext = "Error leyendo la configuración";
  auto stmt = c.prepare("SELECT value FROM app_meta WHERE key = ?1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt.value().bind(1, key);
  auto row = stmt.value().step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!row.value() || stmt.value().is_null(0)) return std::optional<std::string>{};
  std::string value = stmt.value().text(0);
  // Trimming only tests for blank; the value goes back as stored, so " server" does not equal
  // "server".
  if (text::trim_unicode_space(value).empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(value)};
}

std::optional<std::string> read_meta_setting(db::Conn& c, std::string_view key) {
  auto value = read_meta_setting_or_error(c, key);
  if (!value.ok()) return std::nullopt;
  return std::move(value).value();
}

Result<bool> lan_autostart_wanted(db::Database& db) {
  // One hold of the lock covers both reads. A setting without a value compares unequal below and
  // gives false.
  auto guard = db.lock();
  const auto role = TRY(read_meta_setting_or_error(guard.conn(), "device_role"));
  const auto enabled = TRY(read_meta_setting_or_error(guard.conn(), "lan_enabled"));
  return role == "server" && enabled == "1";
}

}  // namespace mq::startup
