// The serial scale's records as the page sends and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::scale {

// Row 1 of scale_settings_local. protocol, transmission_mode and enabled are
// the page's: stored and answered, never used here.
struct ScaleSettings {
  std::optional<std::string> port;
  std::int64_t baud_rate = 9600;
  std::int64_t data_bits = 8;
  std::int64_t stop_bits = 1;
  std::string parity = "none";
  std::string protocol = "nci";
  std::string transmission_mode = "continuous";
  bool enabled = false;
  std::optional<std::string> last_connected_at;
  std::string updated_at;  // ignored on save, like last_connected_at
};
constexpr auto json_record(const ScaleSettings*) {
  using json::field;
  using R = ScaleSettings;
  return json::record_fields<R>("ScaleSettings", field("port", &R::port), field("baud_rate", &R::baud_rate),
                                field("data_bits", &R::data_bits), field("stop_bits", &R::stop_bits),
                                field("parity", &R::parity), field("protocol", &R::protocol),
                                field("transmission_mode", &R::transmission_mode), field("enabled", &R::enabled),
                                field("last_connected_at", &R::last_connected_at),
                                field("updated_at", &R::updated_at));
}

// One weight read from a frame: unit "kg" or "lb"; stable when the frame
// says "S00".
struct ScaleReading {
  std::int64_t grams = 0;
  std::string unit;
  bool stable = false;
};
constexpr auto json_record(const ScaleReading*) {
  using json::field;
  using R = ScaleReading;
  return json::record_fields<R>("ScaleReading", field("grams", &R::grams), field("unit", &R::unit),
                                field("stable", &R::stable));
}

// What a port test saw; `error` is the failed open, the counters then 0.
struct ScaleDiagnostics {
  std::uint64_t bytes_received = 0;
  std::uint64_t frames_parsed = 0;
  std::optional<std::int64_t> last_weight_grams;
  std::optional<std::string> error;
};
constexpr auto json_record(const ScaleDiagnostics*) {
  using json::field;
  using R = ScaleDiagnostics;
  return json::record_fields<R>("ScaleDiagnostics", field("bytes_received", &R::bytes_received),
                                field("frames_parsed", &R::frames_parsed),
                                field("last_weight_grams", &R::last_weight_grams), field("error", &R::error));
}

}  // namespace mq::scale
