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
constexpr auto json_record(const ScaleSettings*) { return json::record_of<ScaleSettings>("ScaleSettings"); }

// One weight read from a frame: unit "kg" or "lb"; stable when the frame
// says "S00".
struct ScaleReading {
  std::int64_t grams = 0;
  std::string unit;
  bool stable = false;
};
constexpr auto json_record(const ScaleReading*) { return json::record_of<ScaleReading>("ScaleReading"); }

// What a port test saw; `error` is the failed open, the counters then 0.
struct ScaleDiagnostics {
  std::uint64_t bytes_received = 0;
  std::uint64_t frames_parsed = 0;
  std::optional<std::int64_t> last_weight_grams;
  std::optional<std::string> error;
};
constexpr auto json_record(const ScaleDiagnostics*) { return json::record_of<ScaleDiagnostics>("ScaleDiagnostics"); }

}  // namespace mq::scale
