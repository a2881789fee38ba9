/*
 * Pins the text form of instants in both directions. The utc helper builds the expected instants
 * from calendar fields without going through the reader, so to_rfc3339 and parse_rfc3339 are first
 * checked apart and then against each other in a round trip. The reader takes several spellings,
 * while the writer has one shape with a +00:00 offset. That single shape is what lets written
 * texts be compared as plain strings, and sqlite_datetime is the shorter form without fraction or
 * offset.
 */
#include "core/time/rfc3339.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mq::time {
namespace {

namespace chr = std::chrono;

// The parts are simply added up, so an hour, minute or second past its range would carry into the
// next field instead of failing. The time fields are UTC, and frac can be any duration down to a
// nanosecond.
TimePoint utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0,
              chr::nanoseconds frac = {}) {
  const chr::sys_days day{chr::year{y} / chr::month{mo} / chr::day{d}};
  return TimePoint{day + chr::hours{h} + chr::minutes{mi} + chr::seconds{s} + frac};
}

// The fraction has zero, three, six or nine digits, the shortest group that loses nothing. 1500
// microseconds are 1 ms and 500 us, so three digits would drop the 500 and the text is .001500.
// 123456700 ns is no whole number of microseconds and needs all nine, closing zeros included.
TEST(Rfc3339, WriterUsesTheFewestFractionDigitsThatAreExact) {
  using chr::microseconds, chr::milliseconds, chr::nanoseconds;
  struct Case { const char* label; TimePoint t; const char* text; };
  // The rows before 1970 need rounding down, not toward zero: -1500 ms is second -2 plus 500 ms,
  // which gives 23:59:58.500. Rounding toward zero would leave a negative fraction.
  const Case cases[] = {
    {"epoch",            TimePoint{},                                         "1970-01-01T00:00:00+00:00"},
    {"whole second",     utc(2025, 3, 1, 14, 5, 9),                           "2025-03-01T14:05:09+00:00"},
    {"nine digits",      utc(2025, 3, 1, 14, 5, 9, nanoseconds{123456700}),   "2025-03-01T14:05:09.123456700+00:00"},
    {"one nanosecond",   utc(2025, 3, 1, 14, 5, 9, nanoseconds{1}),           "2025-03-01T14:05:09.000000001+00:00"},
    {"three digits",     utc(2025, 3, 1, 14, 5, 9, milliseconds{120}),        "2025-03-01T14:05:09.120+00:00"},
    {"six digits",       utc(2025, 3, 1, 14, 5, 9, microseconds{5}),          "2025-03-01T14:05:09.000005+00:00"},
    {"ms and us",        utc(2025, 3, 1, 14, 5, 9, microseconds{1500}),       "2025-03-01T14:05:09.001500+00:00"},
    {"leap day, 23h",    utc(2024, 2, 29, 23, 59, 59, milliseconds{999}),     "2024-02-29T23:59:59.999+00:00"},
    {"before 1970",      TimePoint{} - nanoseconds{1},                        "1969-12-31T23:59:59.999999999+00:00"},
    {"before 1970 ms",   TimePoint{} - milliseconds{1500},                    "1969-12-31T23:59:58.500+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(to_rfc3339(c.t), c.text);
  }
}

// The offset is subtracted from the written time to get UTC, and the date may change with it:
// 00:30 at +01:00 is 23:30 of the day before, and 19:00 at -05:00 is midnight of the next day.
// With +23:59, 10:00 becomes 10:01 of the day before.
TEST(Rfc3339, ReaderAcceptsEveryAllowedShape) {
  using chr::milliseconds, chr::nanoseconds;
  struct Case { const char* text; TimePoint t; };
  const Case cases[] = {
    {"2025-03-01T14:05:09Z",                utc(2025, 3, 1, 14, 5, 9)},
    {"2025-03-01t14:05:09z",                utc(2025, 3, 1, 14, 5, 9)},
    {"2025-03-01 14:05:09+00:00",           utc(2025, 3, 1, 14, 5, 9)},
    {"2025-03-01T14:05:09-00:00",           utc(2025, 3, 1, 14, 5, 9)},
    {"2025-03-01T14:05:09.5Z",              utc(2025, 3, 1, 14, 5, 9, milliseconds{500})},
    {"2025-03-01T14:05:09.123456700+00:00", utc(2025, 3, 1, 14, 5, 9, nanoseconds{123456700})},
    {"2025-03-01T14:05:09.000000001Z",      utc(2025, 3, 1, 14, 5, 9, nanoseconds{1})},
    {"2025-03-01T00:30:00+01:00",           utc(2025, 2, 28, 23, 30, 0)},
    {"2025-02-28T19:00:00-05:00",           utc(2025, 3, 1, 0, 0, 0)},
    {"2025-03-01T10:00:00+05:30",           utc(2025, 3, 1, 4, 30, 0)},
    {"2025-03-01T10:00:00+23:59",           utc(2025, 2, 28, 10, 1, 0)},
    {"2024-02-29T12:00:00Z",                utc(2024, 2, 29, 12, 0, 0)},
    {"2000-02-29T12:00:00Z",                utc(2000, 2, 29, 12, 0, 0)},
    {"1969-12-31T23:59:59.999999999Z",      TimePoint{} - nanoseconds{1}},
    {"2025-12-31T23:59:59Z",                utc(2025, 12, 31, 23, 59, 59)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parse_rfc3339(c.text);
    // An ASSERT, because the next line dereferences the optional; it also ends the test at the
    // first row refused.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.t);
  }
}

// A refusal is an empty optional, and nothing is rounded or carried into range: February 30 does
// not become March 2, and second 60 is refused. 1900 is divisible by 100 but not by 400, so it has
// no February 29, while 2000 has one. The text must match from its first to its last character, so
// a blank at either end is enough to refuse it.
TEST(Rfc3339, ReaderRejectsWhatIsNotAValidMoment) {
  const char* const cases[] = {
    "",
    "2025-03-01",
    "2025-03-01T14:05Z",                  // seconds are required
    "2025-03-01T14:05:09",                // an offset is required
    "2025-03-01 14:05:09",
    "2025-13-01T00:00:00Z",
    "2025-00-10T00:00:00Z",
    "2025-02-30T00:00:00Z",
    "2023-02-29T00:00:00Z",
    "1900-02-29T00:00:00Z",
    "2025-04-31T00:00:00Z",
    "2025-03-00T00:00:00Z",
    "2025-03-01T24:00:00Z",
    "2025-03-01T14:60:00Z",
    "2025-03-01T14:05:60Z",
    "2025-03-01T14:05:09.Z",              // a point needs digits
    "2025-03-01T14:05:09.1234567891Z",    // more than nine digits
    "2025-03-01T14:05:09,5Z",
    "2025-03-01T14:05:09+05",
    "2025-03-01T14:05:09+0500",
    "2025-03-01T14:05:09+24:00",
    "2025-03-01T14:05:09+05:60",
    "2025-03-01T14:05:09ZZ",
    "2025-03-01T14:05:09Z ",
    " 2025-03-01T14:05:09Z",
    "2025-3-01T14:05:09Z",
    "2025-03-01X14:05:09Z",
    "2025-03-01T14:05:09UTC",
    "25-03-01T14:05:09Z",
    "2025-03-01T1a:05:09Z",
    // Instants the clock cannot hold.
    "0001-01-01T00:00:00Z",
    "0000-01-01T00:00:00+23:59",
    "1677-09-21T00:12:43Z",
    "2262-04-11T23:47:17Z",
    "9999-12-31T23:59:59-23:59",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_rfc3339(text), std::nullopt);
  }
}

TEST(Rfc3339, WrittenTextReadsBackToTheSameInstant) {
  using chr::microseconds, chr::milliseconds, chr::nanoseconds;
  const TimePoint cases[] = {
    TimePoint{},
    utc(2025, 3, 1, 14, 5, 9, nanoseconds{123456700}),
    utc(2025, 3, 1, 14, 5, 9, milliseconds{120}),
    utc(2025, 3, 1, 14, 5, 9, microseconds{5}),
    utc(2099, 12, 31, 23, 59, 59, nanoseconds{999999999}),
    TimePoint{} - nanoseconds{1},
    // The first and last whole seconds the clock holds, with a fraction.
    *parse_rfc3339("1677-09-21T00:12:45.999999999Z"),
    *parse_rfc3339("2262-04-11T23:47:15.5Z"),
  };
  for (const auto t : cases) {
    const std::string text = to_rfc3339(t);
    SCOPED_TRACE(text);
    // The optional is compared whole: an empty one equals no instant, so a text the reader refuses
    // fails here without being dereferenced.
    EXPECT_EQ(parse_rfc3339(text), t);
  }
  // The clock's own ends are written whole (the reader takes whole seconds
  // inside them only).
  EXPECT_EQ(to_rfc3339(TimePoint::min()), "1677-09-21T00:12:43.145224192+00:00");
  // The clock counts nanoseconds from 1970 in a signed 64-bit number, whose largest value is
  // 9223372036854775807; its last nine digits are the fraction seen here.
  EXPECT_EQ(to_rfc3339(TimePoint::max()), "2262-04-11T23:47:16.854775807+00:00");
  // Any accepted spelling comes back in the one written shape.
  EXPECT_EQ(to_rfc3339(*parse_rfc3339("2025-03-01t00:30:00.5+01:00")),
            "2025-02-28T23:30:00.500+00:00");
}

// Stored times are compared as text, so text order must be time order even
// where the fraction lengths differ.
TEST(Rfc3339, TextOrderIsTimeOrder) {
  using chr::microseconds, chr::milliseconds, chr::nanoseconds;
  // The times rise in steps that change the length of the fraction. The order holds because +
  // sorts before the point and before the digits: 09+00:00 comes before 09.000000001, and
  // .120+00:00 before .120000001. An offset written as Z would sort after the digits and break
  // this.
  const TimePoint base = utc(2025, 3, 1, 14, 5, 9);
  const std::vector<TimePoint> times = {
    base,
    base + nanoseconds{1},
    base + microseconds{5},
    base + nanoseconds{119999999},
    base + milliseconds{120},
    base + nanoseconds{120000001},
    base + milliseconds{999},
    base + chr::seconds{1},
  };
  std::vector<std::string> texts;
  for (const auto t : times) texts.push_back(to_rfc3339(t));
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
  // is_sorted lets equal neighbours pass, so this second check is needed to show that two
  // different instants do not share a text.
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
}

// The fraction is cut, not rounded: 999999999 ns still gives second 09. Before 1970 the cut goes
// down to the earlier second, so 1 ms before the epoch is 23:59:59 of the day before.
TEST(Rfc3339, SqliteDatetimeDropsTheFraction) {
  EXPECT_EQ(sqlite_datetime(utc(2025, 3, 1, 14, 5, 9, chr::nanoseconds{999999999})),
            "2025-03-01 14:05:09");
  EXPECT_EQ(sqlite_datetime(utc(2024, 2, 29)), "2024-02-29 00:00:00");
  EXPECT_EQ(sqlite_datetime(TimePoint{} - chr::milliseconds{1}), "1969-12-31 23:59:59");
}

}  // namespace
}  // namespace mq::time
