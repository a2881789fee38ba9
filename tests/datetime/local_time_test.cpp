/*
 * Checks the date rules as plain functions, with the zone and, where it matters, the current time
 * passed in, so results do not depend on when or where the tests run. Each test walks a table of
 * texts through one rule: day and month keys, display forms, the SRI date, the limits of an
 * emission date, or what a user may type. The rules share one distinction: a moment is moved into
 * the zone, while a date alone or a moment written at midnight keeps a calendar date. They differ
 * in which date that is and in what they do with unreadable text.
 */
#include "datetime/local_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace mq::datetime {
namespace {

using Clock = std::chrono::system_clock;

// Builds the instant from UTC fields by plain addition, without checking ranges. The defaults give
// midnight.
Clock::time_point utc_point(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0,
                      int ms = 0) {
  return date::sys_days{date::year{y} / date::month{mo} / date::day{d}} + std::chrono::hours{h} +
         std::chrono::minutes{mi} + std::chrono::seconds{s} + std::chrono::milliseconds{ms};
}

// locate_zone throws on an unknown name, so a misspelt zone fails the test instead of passing on a
// null pointer.
const date::time_zone* zone(const char* name) { return date::locate_zone(name); }

const date::time_zone* guayaquil() { return zone("America/Guayaquil"); }

TEST(LocalDateKey, DayAndMonthInGuayaquil) {
  struct Case { std::string text; std::string day; std::string month; };
  // An instant at 04:59:59Z is 23:59:59 of the day before, and at 05:00Z the new local day begins.
  // An offset is applied first: 12:00+09:00 is 03:00Z, thus 22:00 on 30 April.
  const Case cases[] = {
      // Instants move into the zone, five hours behind UTC.
      {"2024-05-01T03:00:00Z", "2024-04-30", "2024-04"},
      {"2024-05-01 03:00:00", "2024-04-30", "2024-04"},
      {"2024-05-01T04:59:59Z", "2024-04-30", "2024-04"},
      {"2024-05-01T04:59:59.999Z", "2024-04-30", "2024-04"},
      {"2024-05-01T05:00:00Z", "2024-05-01", "2024-05"},
      {"2024-05-01T05:00", "2024-05-01", "2024-05"},
      {"2025-01-01T04:30:00Z", "2024-12-31", "2024-12"},
      {"2024-05-01T12:00:00+09:00", "2024-04-30", "2024-04"},
      // Years of fewer than four digits keep their zeros, at both ends.
      {"0999-03-01T03:00:00Z", "0999-02-28", "0999-02"},
      {"0001-01-01T03:00:00Z", "0000-12-31", "0000-12"},
      {"2024-05-01t03:00:00z", "2024-04-30", "2024-04"},
      {"2024-05-01 03:00:00Z", "2024-04-30", "2024-04"},
      {" \t2024-05-01T03:00:00Z\n", "2024-04-30", "2024-04"},
      // Midnight-written: the UTC calendar date of the instant, not moved.
      {"2024-05-01T00:00:00Z", "2024-05-01", "2024-05"},
      {"2024-05-01T00:00:00+02:00", "2024-04-30", "2024-04"},
      {"2024-05-01T00:00:00-05:00", "2024-05-01", "2024-05"},
      {"2024-05-01T00:00:00.000Z", "2024-05-01", "2024-05"},
      {"2024-05-01 00:00:00", "2024-05-01", "2024-05"},
      {"2024-05-01T00:00", "2024-05-01", "2024-05"},
      // A fraction is not midnight: moved like any instant.
      {"2024-05-01T00:00:00.5Z", "2024-04-30", "2024-04"},
      // No moment: the first characters of the trimmed text.
      {"2024-05-01", "2024-05-01", "2024-05"},
      {"01/05/2024", "01/05/2024", "01/05/2"},
      {"2024-05-01T10:00:00.5", "2024-05-01", "2024-05"},
      {"abc", "abc", "abc"},
      {"", "", ""},
      {"   ", "", ""},
      {"\u00F1and\u00FA-d\u00EDa-x", "\u00F1and\u00FA-d\u00EDa-", "\u00F1and\u00FA-d"},
      {"\uFFFD2024abcdefg", "\uFFFD2024abcde", "\uFFFD2024ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The last argument is the length of the key in characters, not bytes: 10 keeps the day, 7 the
    // month. "ñandú-día-x" has 11 characters, so the day key loses only the x.
    EXPECT_EQ(local_date_key(c.text, guayaquil(), 10), c.day);
    EXPECT_EQ(local_date_key(c.text, guayaquil(), 7), c.month);
  }
}

TEST(LocalDateKey, FollowsTheGivenZoneExceptForMidnightWrittenMoments) {
  struct Case { const char* zone; const char* text; const char* day; };
  // The offset is the one in force at that instant: New York is five hours behind in early March
  // and four in July. The last case yields 11 characters, so a moved date with a five-digit year
  // is not cut to 10.
  const Case cases[] = {
      {"Asia/Tokyo", "2024-05-01T20:00:00Z", "2024-05-02"},
      {"Asia/Tokyo", "2024-04-30T14:59:59Z", "2024-04-30"},
      {"Asia/Tokyo", "2024-05-01T00:00:00+02:00", "2024-04-30"},
      {"Asia/Tokyo", "2024-05-01 00:00:00", "2024-05-01"},
      {"America/New_York", "2024-03-10T04:30:00Z", "2024-03-09"},  // EST, -05:00
      {"America/New_York", "2024-07-01T03:30:00Z", "2024-06-30"},  // EDT, -04:00
      {"America/New_York", "2024-07-01T04:00:00Z", "2024-07-01"},
      {"Asia/Tokyo", "9999-12-31T20:00:00Z", "10000-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.text);
    EXPECT_EQ(local_date_key(c.text, zone(c.zone), 10), c.day);
  }
}

TEST(FormatLocalDatetime, MinutesAndSecondsForms) {
  struct Case { const char* text; const char* minutes; const char* seconds; };
  // Seconds are dropped, not rounded: 05.987 shows as 05. 05:00 UTC shows as 00:00 with its time,
  // because the midnight rule looks at the time as written, not at the local one. Unlike the day
  // key, a midnight with an offset shows the written date: 00:00+02:00 gives 01/05/2024, not 30
  // April.
  const Case cases[] = {
      {"2024-05-01T15:30:00Z", "01/05/2024 10:30", "01/05/2024 10:30:00"},
      {"2024-05-01 15:30:05", "01/05/2024 10:30", "01/05/2024 10:30:05"},
      {"2024-05-01T15:30:05.987Z", "01/05/2024 10:30", "01/05/2024 10:30:05"},
      {"2024-05-01T03:00:00Z", "30/04/2024 22:00", "30/04/2024 22:00:00"},
      {"2024-05-01T12:00:00+09:00", "30/04/2024 22:00", "30/04/2024 22:00:00"},
      {"2024-05-01T05:00", "01/05/2024 00:00", "01/05/2024 00:00:00"},
      // A date alone, or a moment written at midnight: the date as written.
      {"2024-05-01", "01/05/2024", "01/05/2024"},
      {"2024-5-1", "01/05/2024", "01/05/2024"},
      {"2024-05-01T00:00:00-05:00", "01/05/2024", "01/05/2024"},
      {"2024-05-01T00:00:00+02:00", "01/05/2024", "01/05/2024"},
      {"2024-05-01 00:00", "01/05/2024", "01/05/2024"},
      // Anything else comes back trimmed.
      {"abc", "abc", "abc"},
      {" 01/05/2024 ", "01/05/2024", "01/05/2024"},
      {"2024-13-45", "2024-13-45", "2024-13-45"},
      {"2024-05-01T10:00:00.5", "2024-05-01T10:00:00.5", "2024-05-01T10:00:00.5"},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_local_datetime(guayaquil(), c.text), c.minutes);
    EXPECT_EQ(format_local_datetime_seconds(guayaquil(), c.text), c.seconds);
  }
}

TEST(FormatSriDate, MomentsDatesAndThePieceRule) {
  // 15:00 UTC is 10:00 in Guayaquil, so today is 01/05/2024 there in the cases that fall back to
  // it.
  const auto now = utc_point(2024, 5, 1, 15);
  struct Case { std::string text; std::string sri; };
  // Moments and real dates are tried before the piece rule. With the year first the pieces are
  // reversed, so 2024-13-45 gives 45/13/2024; with the year last they keep their order. The first
  // piece is looked at before the last, which is why "año", four bytes long, is taken for the year
  // although 2024 is at the other end. "1-2-3" has no four-byte piece and gives today.
  const Case cases[] = {
      {"", "01/05/2024"},
      {" \t ", "01/05/2024"},
      {"2024-05-01T03:00:00Z", "30/04/2024"},
      {"2024-05-01 03:00:00", "30/04/2024"},
      {"2024-05-01T00:00:00+02:00", "01/05/2024"},
      {"2024-05-01T00:00:00Z", "01/05/2024"},
      {"2024-05-01 00:00:00", "01/05/2024"},
      {"2024-05-01", "01/05/2024"},
      {"1/5/2024", "01/05/2024"},
      {"5-1-2024", "05/01/2024"},
      {" 2024-5-1 ", "01/05/2024"},
      // Three pieces with a four-byte year first or last, copied unchecked.
      {"12/31/2024", "12/31/2024"},
      {"2024-13-45", "45/13/2024"},
      {"2024/13/45", "45/13/2024"},
      {"45-13-2024", "45/13/2024"},
      {"2024-05-01T10:00:00.5", "01T10:00:00.5/05/2024"},
      {"a\u00F1o/05/2024", "2024/05/a\u00F1o"},  // "año" is four bytes
      // Otherwise today in the zone.
      {"1-2-3", "01/05/2024"},
      {"2024-05", "01/05/2024"},
      {"2024-05-01-02", "01/05/2024"},
      {"abc", "01/05/2024"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_sri_date_in(guayaquil(), c.text, now), c.sri);
  }
}

TEST(FormatSriDate, TodayIsTheZonesDay) {
  // One second apart: 23:59:59 on 30 April and 00:00 on 1 May in Guayaquil.
  EXPECT_EQ(format_sri_date_in(guayaquil(), "", utc_point(2024, 5, 1, 4, 59, 59)), "30/04/2024");
  EXPECT_EQ(format_sri_date_in(guayaquil(), "", utc_point(2024, 5, 1, 5)), "01/05/2024");
  // "x" is unusable text and so means today, which in Tokyo has just begun at 15:00 UTC.
  EXPECT_EQ(format_sri_date_in(zone("Asia/Tokyo"), "x", utc_point(2024, 4, 30, 15)), "01/05/2024");
}

TEST(LocalToday, ChangesAtTheZonesMidnight) {
  struct Case { const char* zone; Clock::time_point now; const char* today; };
  // Each zone has a pair around its own midnight, 05:00 UTC for Guayaquil and 15:00 UTC for Tokyo.
  // The first stops a millisecond short, so the time must not be rounded up.
  const Case cases[] = {
      {"America/Guayaquil", utc_point(2024, 5, 1, 4, 59, 59, 999), "2024-04-30"},
      {"America/Guayaquil", utc_point(2024, 5, 1, 5), "2024-05-01"},
      {"Asia/Tokyo", utc_point(2024, 4, 30, 14, 59, 59), "2024-04-30"},
      {"Asia/Tokyo", utc_point(2024, 4, 30, 15), "2024-05-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.today);
    EXPECT_EQ(local_today_in(zone(c.zone), c.now), c.today);
  }
}

// One text and the outcome expected of it; the zone, the strictness and the current time come from
// the test.
struct EmissionCase {
  const char* text;
  std::optional<std::string> error;  // nullopt: accepted
};

// A failed assertion leaves only this helper, so the remaining cases of a table still run.
void expect_emission(const date::time_zone* z, const EmissionCase& c, DateStrictness strictness,
                     Clock::time_point now) {
  SCOPED_TRACE(c.text);
  const auto r = validate_emission_date(z, c.text, strictness, now);
  if (!c.error) {
    EXPECT_TRUE(r.ok()) << r.error().message;
  } else {
    // Must be fatal: the error is read next, and an accepted date has none.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, *c.error);
  }
}

TEST(ValidateEmissionDate, LimitsAreInclusive) {
  // With this time the latest moment accepted is 15:05:00Z, five minutes ahead, and the earliest
  // is 2024-02-01T15:00:00Z. A date alone counts as the instant its day begins in the zone,
  // 05:00Z: 2024-05-02 is then past the upper limit, and 2024-02-02 is above the lower one.
  const auto now = utc_point(2024, 5, 1, 15);
  // Slashed and short dates are read day first, so 1/2/2024 is 1 February and too old. A single
  // nanosecond past the limit is refused, so the comparison must be finer than seconds or
  // milliseconds.
  const EmissionCase cases[] = {
      {"2024-05-01", std::nullopt},
      {" 2024-05-01 ", std::nullopt},
      {"2024-05-02", "DATE_IN_FUTURE"},
      // 2024-02-01 begins at 05:00 UTC, before the limit 2024-02-01 15:00 UTC.
      {"2024-02-01", "DATE_TOO_OLD"},
      {"2024-02-02", std::nullopt},
      {"02/02/2024", std::nullopt},
      {"2-2-2024", std::nullopt},
      {"1/2/2024", "DATE_TOO_OLD"},
      {"2024-05-01T15:05:00Z", std::nullopt},
      {"2024-05-01T15:05:01Z", "DATE_IN_FUTURE"},
      {"2024-05-01T15:05:00.000000001Z", "DATE_IN_FUTURE"},
      {"2024-05-01T10:05:00-05:00", std::nullopt},
      {"2024-05-01 15:05", std::nullopt},
      {"2024-05-01 15:05:01", "DATE_IN_FUTURE"},
      {"2024-02-01T15:00:00Z", std::nullopt},
      {"2024-02-01T14:59:59.999Z", "DATE_TOO_OLD"},
      {"2024-02-01 14:59:59", "DATE_TOO_OLD"},
      // Midnight-written: the written date, starting at 05:00 UTC.
      {"2024-05-01T00:00:00+09:00", std::nullopt},
      {"2024-05-02T00:00:00+09:00", "DATE_IN_FUTURE"},
      {"2024-05-02 00:00", "DATE_IN_FUTURE"},
      {"2024-05-01T00:00:00.5Z", std::nullopt},
      // Unreadable.
      {"hola", "INVALID_INVOICE_DATE"},
      {"", "INVALID_INVOICE_DATE"},
      {"2024-02-30", "INVALID_INVOICE_DATE"},
      {"2024-05-01T10:00:00.5", "INVALID_INVOICE_DATE"},
      {"2024-05-01T25:00:00Z", "INVALID_INVOICE_DATE"},
      {"12/31/2024", "INVALID_INVOICE_DATE"},
  };
  for (const auto& c : cases) expect_emission(guayaquil(), c, DateStrictness::Strict, now);
}

TEST(ValidateEmissionDate, ComparesFractionsOfTheCurrentTime) {
  // The half second shifts both limits, to 15:05:00.5Z and to 15:00:00.5Z on 1 February. Cutting
  // the current time to whole seconds would refuse the first case and accept the last.
  const auto now = utc_point(2024, 5, 1, 15, 0, 0, 500);
  const EmissionCase cases[] = {
      {"2024-05-01T15:05:00.5Z", std::nullopt},
      {"2024-05-01T15:05:00.501Z", "DATE_IN_FUTURE"},
      {"2024-05-01T15:05:01Z", "DATE_IN_FUTURE"},
      {"2024-02-01T15:00:00.5Z", std::nullopt},
      {"2024-02-01T15:00:00.499Z", "DATE_TOO_OLD"},
      {"2024-02-01T15:00:00Z", "DATE_TOO_OLD"},
  };
  for (const auto& c : cases) expect_emission(guayaquil(), c, DateStrictness::Strict, now);
}

TEST(ValidateEmissionDate, LenientAcceptsOnlyUnreadableTextUnchecked) {
  const auto now = utc_point(2024, 5, 1, 15);
  // Unreadable text passes, but a date that can be read is held to the same limits as in strict
  // mode.
  const EmissionCase cases[] = {
      {"hola", std::nullopt},
      {"", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2024-05-02", "DATE_IN_FUTURE"},
      {"2024-02-01", "DATE_TOO_OLD"},
  };
  for (const auto& c : cases) expect_emission(guayaquil(), c, DateStrictness::Lenient, now);
}

// A date is checked through the instant its day begins in the zone. Where clocks skip or repeat
// midnight there is no single such instant, so the date counts as unreadable.
TEST(ValidateEmissionDate, DateWhoseMidnightTheZoneSkipsOrRepeatsIsUnreadable) {
  struct Case {
    const char* zone;
    Clock::time_point now;
    EmissionCase check;
  };
  // Noon UTC on the day of each change is already morning in Havana, so neither limit can refuse
  // the date and the result depends on its midnight alone.
  const auto havana_spring = utc_point(2024, 3, 10, 12);
  const auto havana_autumn = utc_point(2024, 11, 3, 12);
  // A moment with a real time, such as 12:00Z, needs no midnight and is accepted on the same day.
  // In the last two cases New York's day begins at 04:00Z: 03:55 plus five minutes just reaches
  // it, and one second earlier does not.
  const Case cases[] = {
      // Havana jumps from 00:00 to 01:00 on 2024-03-10 and repeats 00:00-01:00 on 2024-11-03.
      {"America/Havana", havana_spring, {"2024-03-10", "INVALID_INVOICE_DATE"}},
      {"America/Havana", havana_spring, {"10/03/2024", "INVALID_INVOICE_DATE"}},
      {"America/Havana", havana_spring, {"2024-03-10T00:00:00Z", "INVALID_INVOICE_DATE"}},
      {"America/Havana", havana_spring, {"2024-03-10 00:00", "INVALID_INVOICE_DATE"}},
      {"America/Havana", havana_spring, {"2024-03-10T12:00:00Z", std::nullopt}},
      {"America/Havana", havana_spring, {"2024-03-09", std::nullopt}},
      {"America/Havana", havana_autumn, {"2024-11-03", "INVALID_INVOICE_DATE"}},
      {"America/Santiago", utc_point(2024, 9, 8, 12), {"2024-09-08", "INVALID_INVOICE_DATE"}},
      {"America/Guayaquil", utc_point(1992, 11, 28, 12), {"1992-11-28", "INVALID_INVOICE_DATE"}},
      {"America/Guayaquil", utc_point(1992, 11, 28, 12), {"1992-11-27", std::nullopt}},
      // New York changes its clocks at 02:00: its midnights are single.
      {"America/New_York", utc_point(2024, 3, 10, 12), {"2024-03-10", std::nullopt}},
      {"America/New_York", havana_autumn, {"2024-11-03", std::nullopt}},
      // 2024-11-03 begins at 04:00 UTC there (still -04:00), not 05:00.
      {"America/New_York", utc_point(2024, 11, 3, 3, 55), {"2024-11-03", std::nullopt}},
      {"America/New_York", utc_point(2024, 11, 3, 3, 54, 59), {"2024-11-03", "DATE_IN_FUTURE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    expect_emission(zone(c.zone), c.check, DateStrictness::Strict, c.now);
  }
  // A skipped midnight is treated like any unreadable text, so lenient mode lets it pass.
  const EmissionCase lenient{"2024-03-10", std::nullopt};
  expect_emission(zone("America/Havana"), lenient, DateStrictness::Lenient, havana_spring);
}

TEST(IsValidDateText, AcceptsWhatAUserMayTypeAsEmissionDate) {
  struct Case { const char* text; bool valid; };
  // Narrower than what validate_emission_date can read: month and day need two digits, and
  // day-first forms are refused. With a T the offset may be left out, but not after a fraction;
  // with a blank instead of the T it is required. Blanks around the text are ignored, and a
  // lowercase t is not taken here, though the day key accepts one.
  const Case cases[] = {
      {"2024-05-01", true},
      {" 2024-05-01\n", true},
      {"2024-05-01T10:00", true},
      {"2024-05-01T10:00:00", true},
      {"2024-05-01T10:00:00Z", true},
      {"2024-05-01T10:00:00.5-05:00", true},
      {"2024-05-01 10:00:00-05:00", true},  // RFC 3339 with a blank
      {"2024-05-01 10:00", false},
      {"2024-05-01 10:00:00", false},
      {"01/05/2024", false},
      {"2024-5-1", false},
      {"2024-02-30", false},
      {"2024-05-01T10:00:00.5", false},
      {"2024-05-01t10:00", false},
      {"2024-05-01X10:00", false},
      {"2024-05-01T", false},
      {"2024-5-1T10:00", false},
      {"hola mundo!", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_date_text(c.text), c.valid);
  }
}

}  // namespace
}  // namespace mq::datetime
