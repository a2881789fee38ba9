/*
 * Drives the text readers for timestamps and dates with tables of input and expected result.
 * Timestamps come back as an optional moment holding a UTC instant, the nanoseconds, whether an
 * offset was written and the clock as written. Plain dates come back as an optional calendar date.
 * Expected values are built with the date library by two small helpers, so they don't depend on
 * the readers under test. Refused texts must give an empty optional, and the loops trace the text
 * so a failure names its row.
 */
#include "datetime/moment_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace mq::datetime {
namespace {

// Adds the clock fields to the start of the UTC day without checking their range. The 15:30
// expected for "10:30:00-05:00" is utc(2024, 5, 1, 15, 30).
date::sys_seconds utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return date::sys_days{date::year{y} / date::month{mo} / date::day{d}} + std::chrono::hours{h} +
         std::chrono::minutes{mi} + std::chrono::seconds{s};
}

date::year_month_day ymd(int y, unsigned m, unsigned d) {
  return date::year{y} / date::month{m} / date::day{d};
}

TEST(ReadRfc3339, AcceptsSeparatorsFractionsAndOffsets) {
  struct Case {
    const char* text;
    // Whole seconds only; the fraction is compared apart, in nanos.
    date::sys_seconds instant;
    std::int32_t nanos;
    // Judged on the clock as written, not on UTC: "00:00:00+02:00" is midnight although its
    // instant is 22:00 of the day before. A fraction counts too, so 00:00:00.001 is not midnight
    // while 00:00:00.000 is.
    bool midnight;
  };
  // The offset is subtracted to reach UTC: 10:30 at +05:30 is 05:00, and 00:00 at +23:59 is 00:01
  // of the previous day. Fractions are scaled to nine digits, so .5 gives 500,000,000, and digits
  // past the ninth are dropped, not rounded or refused.
  const Case cases[] = {
      {"2024-05-01T03:00:00Z", utc(2024, 5, 1, 3), 0, false},
      {"2024-05-01t03:00:00z", utc(2024, 5, 1, 3), 0, false},
      {"2024-05-01 03:00:00Z", utc(2024, 5, 1, 3), 0, false},
      {"2024-05-01T03:00:00.5Z", utc(2024, 5, 1, 3), 500'000'000, false},
      {"2024-05-01T03:00:00.123456789123Z", utc(2024, 5, 1, 3), 123'456'789, false},
      {"2024-05-01T10:30:00-05:00", utc(2024, 5, 1, 15, 30), 0, false},
      {"2024-05-01T10:30:00+05:30", utc(2024, 5, 1, 5), 0, false},
      {"2024-05-01T00:00:00+02:00", utc(2024, 4, 30, 22), 0, true},
      {"2024-05-01T00:00:00-05:00", utc(2024, 5, 1, 5), 0, true},
      {"2024-05-01T00:00:00.000Z", utc(2024, 5, 1), 0, true},
      {"2024-05-01T00:00:00.001Z", utc(2024, 5, 1), 1'000'000, false},
      {"2024-05-01T00:00:00+23:59", utc(2024, 4, 30, 0, 1), 0, true},
      {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = read_rfc3339(c.text);
    // Stops the test on an empty result, because the lines below dereference it.
    ASSERT_TRUE(m.has_value());
    EXPECT_TRUE(m->has_offset);
    EXPECT_EQ(m->instant(), c.instant);
    EXPECT_EQ(m->nanos, c.nanos);
    EXPECT_EQ(m->midnight_written(), c.midnight);
  }
}

TEST(ReadRfc3339, KeepsTheDateAsWrittenInItsOwnOffset) {
  auto m = read_rfc3339("2024-05-01T00:00:00+02:00");
  ASSERT_TRUE(m.has_value());
  // The instant falls on 30 April in UTC, so a date taken from the instant would be a day early.
  EXPECT_EQ(m->written_date(), ymd(2024, 5, 1));
}

TEST(ReadRfc3339, RefusesEverythingElse) {
  // Fields have a fixed width here and the whole text must match. A leap second (23:59:60) and
  // hour 24 are refused like any other value out of range.
  const char* cases[] = {
      "2024-05-01T03:00Z",          // no seconds
      "2024-05-01T03:00:00",        // no offset
      "2024-05-01T03:00:00+0500",   // offset without colon
      "2024-05-01T03:00:00+05",     // offset without minutes
      "2024-05-01T03:00:00+24:00",  // offset out of range
      "2024-05-01T03:00:00+05:60",
      "2024-05-01T03:00:00.Z",      // fraction without digits
      "2024-05-01T03:00:00Z ",      // trailing input (callers trim first)
      "2024-05-01X03:00:00Z",
      "2024-5-01T03:00:00Z",        // two digits are required here
      "2024-05-01T3:00:00Z",
      "02024-05-01T03:00:00Z",
      "2024-13-01T03:00:00Z",
      "2023-02-29T03:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T23:60:00Z",
      "2024-05-01T23:59:60Z",
      "2024-05-01",
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_rfc3339(text).has_value());
  }
}

TEST(ReadTimestampWithoutOffset, ReadsTheFourPatternsAsUtc) {
  struct Case { const char* text; date::sys_seconds instant; bool midnight; };
  // Seconds may be left out, and month, day and hour may have one digit, which the RFC 3339 reader
  // refuses: "2024-5-1 3:07" is 03:07 on 1 May.
  const Case cases[] = {
      {"2024-05-01T10:20:30", utc(2024, 5, 1, 10, 20, 30), false},
      {"2024-05-01T10:20", utc(2024, 5, 1, 10, 20), false},
      {"2024-05-01 10:20:30", utc(2024, 5, 1, 10, 20, 30), false},
      {"2024-05-01 10:20", utc(2024, 5, 1, 10, 20), false},
      {"2024-5-1 3:07", utc(2024, 5, 1, 3, 7), false},
      {"2024-05-01 00:00:00", utc(2024, 5, 1), true},
      {"2024-05-01T00:00", utc(2024, 5, 1), true},
      {"2024-05-01T00:00:01", utc(2024, 5, 1, 0, 0, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = read_timestamp_without_offset(c.text);
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->has_offset);
    EXPECT_EQ(m->instant(), c.instant);
    EXPECT_EQ(m->midnight_written(), c.midnight);
  }
}

TEST(ReadTimestampWithoutOffset, RefusesFractionsOffsetsAndBadFields) {
  // Unlike the RFC 3339 reader, this one takes only a capital T or a single space as separator.
  const char* cases[] = {
      "2024-05-01T10:00:00.5",  // a fraction matches no pattern
      "2024-05-01T10:00:00Z",
      "2024-05-01t10:00:00",
      "2024-05-01",
      "2024-05-01T10",
      "2024-05-01T25:00",
      "2024-02-30 10:00",
      "24-05-01 10:00",
      "2024-05-01  10:00",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_timestamp_without_offset(text).has_value());
  }
}

TEST(ReadMoment, PrefersTheOffsetReading) {
  // Both texts share the same digits; only the offset moves the first to 15:00 UTC. Without it,
  // the clock is taken as UTC and has_offset stays false, which tells callers the zone was not
  // written.
  auto with = read_moment("2024-05-01 10:00:00-05:00");
  ASSERT_TRUE(with.has_value());
  EXPECT_TRUE(with->has_offset);
  EXPECT_EQ(with->instant(), utc(2024, 5, 1, 15));
  auto without = read_moment("2024-05-01 10:00:00");
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(without->has_offset);
  EXPECT_FALSE(read_moment("01/05/2024").has_value());
}

TEST(ReadPlainDate, EachPatternWithOneOrTwoDigitDayAndMonth) {
  using P = DatePattern;
  struct Case { const char* text; P pattern; std::optional<date::year_month_day> date; };
  // Day and month are never swapped to make a date valid: "12/31/2024" read day first would need
  // month 31, so it is refused. Slash and dash are separate patterns, and "5-1-2024" is 5 January.
  const Case cases[] = {
      {"2024-05-01", P::YearMonthDay, ymd(2024, 5, 1)},
      {"2024-5-1", P::YearMonthDay, ymd(2024, 5, 1)},
      {"2024-13-45", P::YearMonthDay, std::nullopt},
      {"2023-02-29", P::YearMonthDay, std::nullopt},
      {"2024-02-29", P::YearMonthDay, ymd(2024, 2, 29)},
      {"2024-005-01", P::YearMonthDay, std::nullopt},
      {"24-05-01", P::YearMonthDay, std::nullopt},
      {"01/05/2024", P::DayMonthYear, ymd(2024, 5, 1)},
      {"1/5/2024", P::DayMonthYear, ymd(2024, 5, 1)},
      {"12/31/2024", P::DayMonthYear, std::nullopt},
      {"01-05-2024", P::DayMonthYear, std::nullopt},
      {"5-1-2024", P::DayMonthYearDash, ymd(2024, 1, 5)},
      {"05-01-2024 ", P::DayMonthYearDash, std::nullopt},
      {"", P::DayMonthYearDash, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares two optionals, so a refusal matches std::nullopt and nothing is dereferenced.
    EXPECT_EQ(read_plain_date(c.text, c.pattern), c.date);
  }
}

TEST(ReadPlainDate, AnyPatternTriesYearFirstThenDayFirst) {
  EXPECT_EQ(read_any_plain_date("2024-05-01"), ymd(2024, 5, 1));
  EXPECT_EQ(read_any_plain_date("01/05/2024"), ymd(2024, 5, 1));
  EXPECT_EQ(read_any_plain_date("01-05-2024"), ymd(2024, 5, 1));
  // Year first is accepted with dashes only, so this text matches no pattern.
  EXPECT_EQ(read_any_plain_date("2024/05/01"), std::nullopt);
}

}  // namespace
}  // namespace mq::datetime
