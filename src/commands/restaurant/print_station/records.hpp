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
  using json::field;
  using R = StationRegistration;
  return json::record_fields<R>("StationRegistration", field("device_id", &R::device_id),
                                field("codigo_estacion", &R::codigo_estacion), field("empresa_id", &R::empresa_id),
                                field("warehouse_id", &R::warehouse_id));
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
constexpr auto json_record(const StationProfile*) {
  using json::field;
  using R = StationProfile;
  return json::record_fields<R>(
      "StationProfile", field("id", &R::id), field("empresa_id", &R::empresa_id),
      field("warehouse_id", &R::warehouse_id), field("warehouse_name", &R::warehouse_name),
      field("device_id", &R::device_id), field("codigo_estacion", &R::codigo_estacion),
      field("is_active", &R::is_active), field("last_published_at", &R::last_published_at),
      field("updated_at", &R::updated_at));
}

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
constexpr auto json_record(const RealtimeContext*) {
  using json::field;
  using R = RealtimeContext;
  return json::record_fields<R>(
      "RealtimeContext", field("token", &R::token), field("base_url", &R::base_url),
      field("device_id", &R::device_id), field("codigo_estacion", &R::codigo_estacion),
      field("empresa_id", &R::empresa_id), field("warehouse_id", &R::warehouse_id),
      field("reverb_key", &R::reverb_key), field("reverb_kitchen_key", &R::reverb_kitchen_key),
      field("reverb_host", &R::reverb_host), field("reverb_port", &R::reverb_port),
      field("reverb_scheme", &R::reverb_scheme));
}

}  // namespace mq::print_station
