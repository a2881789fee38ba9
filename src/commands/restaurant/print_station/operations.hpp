// The unit's commands and the station requests they share, for the binding
// rows and tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/restaurant/print_station/records.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::print_station {

// Both register this device for the warehouse with the cloud and keep its
// profile; only register_print_station makes it the current station (row 1
// of client_printer_config_local), and only it refuses an answer that
// arrives after the warehouse chosen for orders changed.
Result<StationRegistration> register_print_station(db::Database& db, std::int64_t warehouseId);
Result<StationRegistration> ensure_station_profile(db::Database& db, std::int64_t warehouseId);

Result<std::vector<StationProfile>> list_station_profiles(db::Database& db);
Result<void> deactivate_station_profile(db::Database& db, std::int64_t warehouseId);

// The printers that take comandas, per warehouse the station serves.
Result<void> publish_station_printers(db::Database& db);
// Tells the cloud each served warehouse goes offline; never fails on the
// cloud's account.
Result<void> station_set_offline(db::Database& db);

Result<RealtimeContext> get_realtime_context(db::Database& db);
// The realtime service's settings from the cloud's "/status" answer: each of
// "reverb"'s key, kitchen_key, host and scheme when it is a text, its port
// when a whole number; what is missing or of another kind stays unset (a
// warning names what the station then lacks).
void read_reverb_settings(std::string_view body, RealtimeContext& context);
// The cloud's answer, unchanged.
Result<json::Json> authorize_realtime_channel(db::Database& db, const std::string& socketId,
                                              const std::string& channelName, bool kitchen);
Result<void> confirm_reverb_ready(db::Database& db);
Result<void> ack_print_job(db::Database& db, const std::string& eventId, const std::string& status,
                           const std::optional<std::string>& printerName, const std::optional<std::string>& error);

// This device's stored identity (created when missing). One that cannot be
// read or stored is the database's error: a made-up one would register the
// station, and publish its printers, under another device.
Result<std::string> station_device_id(db::Conn& c);

// The warehouse and device of each station target: every active profile,
// or else the current-station row when it names both.
struct StationTarget {
  std::int64_t warehouse_id = 0;
  std::string device_id;
};
enum class TargetOrder { ByWarehouse, AsStored };
Result<std::vector<StationTarget>> load_station_targets(db::Conn& c, TargetOrder order);

}  // namespace mq::print_station
