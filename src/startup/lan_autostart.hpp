// Whether the start-up starts the LAN server: only on a device whose stored
// role is exactly "server" with LAN exactly "1" (no trimming, no other case).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::startup {

// The app_meta text of `key`; nullopt when the row is missing, the value is
// blank or the read fails.
std::optional<std::string> read_meta_setting(db::Conn& c, std::string_view key);

// Reads device_role and lan_enabled under the database lock.
bool lan_autostart_wanted(db::Database& db);

}  // namespace mq::startup
