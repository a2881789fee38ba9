// Whether the start-up starts the LAN server: only on a device whose stored
// role is exactly "server" with LAN exactly "1" (no trimming, no other case).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::startup {

// The app_meta text of `key`; nullopt when the row is missing or the value
// is NULL or blank. A failed read is "Error leyendo la configuración: …".
Result<std::optional<std::string>> read_meta_setting_or_error(db::Conn& c, std::string_view key);
// The same, where a failed read is nullopt too: the LAN settings' readers.
std::optional<std::string> read_meta_setting(db::Conn& c, std::string_view key);

// Reads device_role and lan_enabled under the database lock; a failed read
// is an error, for the start-up to log.
Result<bool> lan_autostart_wanted(db::Database& db);

}  // namespace mq::startup
