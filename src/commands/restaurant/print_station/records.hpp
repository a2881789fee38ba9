// This desktop as a print station: its registration answer, its local
// profiles and what the page's realtime client needs. The station's
// credential is in none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::print_station {

struct StationRegistration {
  std::string device_id;
  std::optional<std::string> codigo_estacion;
  std::optional<std::int64_t> empresa_id;
  std::optional<std::int64_t> warehouse_id;
};
constexpr auto json_record(const StationRegistration*) {
  return json::record_of<StationRegistration>("StationRegistration");
}

struct StationProfile {
  std::int64_t id = 0;
  std::optional<std::int64_t> empresa_id;
  std::int64_t warehouse_id = 0;
  std::optional<std::string> warehouse_name;
  std::string device_id;
  std::optional<std::string> codigo_estacion;
  bool is_active = false;
  std::optional<std::string> last_published_at;
  std::optional<std::string> updated_at;
};
constexpr auto json_record(const StationProfile*) { return json::record_of<StationProfile>("StationProfile"); }

// The cloud access token goes to this desktop's own page only.
struct RealtimeContext {
  std::string token;
  std::string base_url;
  std::string device_id;
  std::optional<std::string> codigo_estacion;
  std::optional<std::int64_t> empresa_id;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::string> reverb_key;
  std::optional<std::string> reverb_kitchen_key;
  std::optional<std::string> reverb_host;
  std::optional<std::int64_t> reverb_port;
  std::optional<std::string> reverb_scheme;
};
constexpr auto json_record(const RealtimeContext*) { return json::record_of<RealtimeContext>("RealtimeContext"); }

}  // namespace mq::print_station
