/*
 * Checks how a zone name becomes a time zone and how a local day becomes the UTC instant it starts
 * at. Names must match the tz database exactly after trimming, and whatever doesn't match gives
 * the default zone, so callers get a usable pointer. A day whose midnight is skipped or happens
 * twice has no start. With a null zone the conversions work with a fixed offset of five hours
 * behind UTC.
 */
#include "datetime/zone.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace mq::datetime {
namespace {

TEST(Zone, DefaultIsGuayaquil) {
  ASSERT_NE(default_zone(), nullptr);
  EXPECT_EQ(default_zone()->name(), "America/Guayaquil");
}

TEST(Zone, ExactIanaNamesOnlyElseTheDefault) {
  struct Case { std::string name; const char* zone; };
  // Trimming covers tabs, line ends and the no-break space, but not a blank inside the name. Case
  // matters, and paths or other files of a zoneinfo folder are not names. The row with the NUL
  // gives its length (14 letters, the NUL and the x make 16), since a plain literal would end at
  // the NUL and pass as a valid name.
  const Case cases[] = {
      {"America/Bogota", "America/Bogota"},
      {" America/Bogota ", "America/Bogota"},
      {"\tAmerica/Bogota\u00A0\n", "America/Bogota"},
      {"Asia/Tokyo", "Asia/Tokyo"},
      {"Etc/GMT+5", "Etc/GMT+5"},
      {"UTC", "UTC"},
      {"america/bogota", "America/Guayaquil"},
      {"AMERICA/BOGOTA", "America/Guayaquil"},
      {"GMT-5", "America/Guayaquil"},
      {"UTC-5", "America/Guayaquil"},
      {"-05:00", "America/Guayaquil"},
      {"America/Bogot", "America/Guayaquil"},
      {"America", "America/Guayaquil"},
      {"America/Bogota/", "America/Guayaquil"},
      {"America /Bogota", "America/Guayaquil"},
      {"posix/America/Bogota", "America/Guayaquil"},
      {"../zoneinfo/UTC", "America/Guayaquil"},
      {"localtime", "America/Guayaquil"},
      {"zone.tab", "America/Guayaquil"},
      {std::string("America/Bogota\0x", 16), "America/Guayaquil"},
      {"", "America/Guayaquil"},
      {"   ", "America/Guayaquil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const date::time_zone* zone = zone_or_default(c.name);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->name(), c.zone);
  }
}

TEST(Zone, StartOfDayRefusesSkippedAndRepeatedMidnights) {
  using date::year;
  struct Case {
    const char* zone;
    date::year_month_day day;
    std::optional<date::sys_seconds> start;
  };
  // Gives the expected start as an hour of the same date in UTC: midnight in a zone five hours
  // behind is at(d, 5).
  const auto at = [](date::year_month_day d, int hours) {
    return std::optional<date::sys_seconds>{date::sys_days{d} + std::chrono::hours{hours}};
  };
  // In New York the offset at midnight counts, not the one after the change: on 10 March midnight
  // is still at UTC-5, giving 05:00, and on 3 November still at UTC-4, giving 04:00. The days next
  // to a refused one must still have a start.
  const Case cases[] = {
      {"America/Guayaquil", year{2024} / 5 / 1, at(year{2024} / 5 / 1, 5)},
      {"America/Guayaquil", year{1992} / 11 / 28, std::nullopt},  // clocks went 00:00 -> 01:00
      {"America/Guayaquil", year{1993} / 2 / 5, at(year{1993} / 2 / 5, 5)},
      {"America/Havana", year{2024} / 3 / 10, std::nullopt},     // 00:00 skipped
      {"America/Havana", year{2024} / 11 / 3, std::nullopt},     // 00:00 twice
      {"America/Havana", year{2024} / 3 / 9, at(year{2024} / 3 / 9, 5)},
      {"America/Santiago", year{2024} / 9 / 8, std::nullopt},
      // New York changes at 02:00: its midnights stay single.
      {"America/New_York", year{2024} / 3 / 10, at(year{2024} / 3 / 10, 5)},
      {"America/New_York", year{2024} / 11 / 3, at(year{2024} / 11 / 3, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + date::format("%F", c.day));
    EXPECT_EQ(start_of_day(date::locate_zone(c.zone), c.day), c.start);
  }
}

TEST(Zone, ConversionsWithoutATzDatabaseUseGuayaquilsFixedOffset) {
  const date::sys_seconds instant = date::sys_days{date::year{2024} / 5 / 1};
  // The two directions have opposite signs: local time is the instant minus five hours, while the
  // day's start is UTC midnight plus five.
  EXPECT_EQ(to_zone_time(nullptr, instant).time_since_epoch(),
            instant.time_since_epoch() - std::chrono::hours{5});
  EXPECT_EQ(start_of_day(nullptr, date::year{2024} / 5 / 1),
            instant + std::chrono::hours{5});
}

}  // namespace
}  // namespace mq::datetime
