#include "datetime/zone.hpp"

#include <chrono>
#include <string>

#include "datetime/moment_text.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::datetime {
namespace {

// Guayaquil's offset since 1993, used only when the tz database is missing.
constexpr std::chrono::seconds kFallbackOffset = std::chrono::hours{-5};

const date::time_zone* find_zone(const std::string& name) {
  // The system directory also holds a "localtime" link to the machine's own
  // zone; it is not an IANA name.
  if (name.empty() || name == "localtime") return nullptr;
  try {
    return date::locate_zone(name);
  } catch (...) {
    // Unknown names and an unreadable tz database both end here.
    return nullptr;
  }
}

}  // namespace

const date::time_zone* default_zone() {
  static const date::time_zone* const zone = find_zone("America/Guayaquil");
  return zone;
}

const date::time_zone* zone_or_default(std::string_view name) {
  const std::string_view trimmed = mq::text::trim_unicode_space(name);
  if (trimmed.empty()) return default_zone();
  const date::time_zone* zone = find_zone(std::string(trimmed));
  return zone ? zone : default_zone();
}

date::local_seconds to_zone_time(const date::time_zone* zone, date::sys_seconds instant) {
  if (zone) {
    try {
      return zone->to_local(instant);
    } catch (...) {
      // A zone file that cannot be read falls through to the fixed offset.
    }
  }
  return date::local_seconds{instant.time_since_epoch() + kFallbackOffset};
}

std::optional<date::sys_seconds> start_of_day(const date::time_zone* zone,
                                              date::year_month_day day) {
  const date::local_seconds midnight{date::local_days{day}};
  if (zone) {
    try {
      const date::local_info info = zone->get_info(midnight);
      if (info.result != date::local_info::unique) return std::nullopt;
      return date::sys_seconds{midnight.time_since_epoch() - info.first.offset};
    } catch (...) {
      // As in to_zone_time.
    }
  }
  return date::sys_seconds{midnight.time_since_epoch() - kFallbackOffset};
}

}  // namespace mq::datetime
