#include "startup/lan_autostart.hpp"

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::startup {

std::optional<std::string> read_meta_setting(db::Conn& c, std::string_view key) {
  auto stmt = c.prepare("SELECT value FROM app_meta WHERE key = ?1");
  if (!stmt.ok()) return std::nullopt;
  stmt.value().bind(1, key);
  auto row = stmt.value().step();
  if (!row.ok() || !row.value() || stmt.value().is_null(0)) return std::nullopt;
  std::string value = stmt.value().text(0);
  if (text::trim_unicode_space(value).empty()) return std::nullopt;
  return value;
}

bool lan_autostart_wanted(db::Database& db) {
  auto guard = db.lock();
  const auto role = read_meta_setting(guard.conn(), "device_role");
  const auto enabled = read_meta_setting(guard.conn(), "lan_enabled");
  return role == "server" && enabled == "1";
}

}  // namespace mq::startup
