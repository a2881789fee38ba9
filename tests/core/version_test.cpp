/*
 * Pins how version texts are read and compared. parse_dotted_version has no failure result: it
 * turns any of these texts into three numbers, with zero for a place it can't read.
 * is_version_newer gives answers that follow from those numbers, so the odd readings in the first
 * table explain the odd rows in the second.
 */
#include "core/version.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mq {
namespace {

TEST(Version, RunningVersionIsTheBuildVersion) {
  // The literal has to change together with the build's version, or this check fails.
  EXPECT_EQ(kRunningVersion, "0.3.124");
  EXPECT_EQ(kRunningVersion, MQ_VERSION);
}

// Each place is read on its own, so a bad one becomes 0 and leaves its neighbours alone:
// 1.2.3-beta gives 1, 2, 0. One leading plus is accepted, a second is not. A number above the
// 64-bit range also gives 0 instead of wrapping or stopping at the largest value.
TEST(Version, ParsesDottedTexts) {
  struct Case { const char* label; std::string in; std::uint64_t major, minor, patch; };
  const Case cases[] = {
      {"plain", "0.3.124", 0, 3, 124},
      {"blanks around", "  0.3.124 ", 0, 3, 124},
      {"line break around", "\n0.3.124\r\n", 0, 3, 124},
      {"tab and no-break space", "\t\xC2\xA0" "0.3.124" "\xE3\x80\x80", 0, 3, 124},
      {"two pieces", "1.2", 1, 2, 0},
      {"one piece", "7", 7, 0, 0},
      {"empty", "", 0, 0, 0},
      {"only white space", " \t ", 0, 0, 0},
      {"fourth piece ignored", "1.2.3.4", 1, 2, 3},
      {"fourth piece garbage ignored", "1.2.3.x", 1, 2, 3},
      {"v prefix", "v1.2.3", 0, 2, 3},
      {"beta suffix", "1.2.3-beta", 1, 2, 0},
      {"empty middle piece", "1..3", 1, 0, 3},
      {"trailing dot", "1.2.", 1, 2, 0},
      {"leading dot", ".2.3", 0, 2, 3},
      {"plus sign", "+1.2.3", 1, 2, 3},
      {"plus sign in every place", "+1.+2.+3", 1, 2, 3},
      {"lone plus", "+.2.3", 0, 2, 3},
      {"double plus", "++1.2.3", 0, 2, 3},
      {"plus then minus", "+-1.2.3", 0, 2, 3},
      {"minus sign", "-1.2.3", 0, 2, 3},
      {"inner blank", "1. 2.3", 1, 0, 3},
      {"blank before dot", "1 .2.3", 0, 2, 3},
      {"leading zeros", "01.002.0003", 1, 2, 3},
      {"largest value", "18446744073709551615.1.1", UINT64_MAX, 1, 1},
      {"one above the range", "1.18446744073709551616.1", 1, 0, 1},
      {"21 digits", "1.2.123456789012345678901", 1, 2, 0},
      {"non-ASCII digit", "1.\xD9\xA3.3", 1, 0, 3},  // ARABIC-INDIC DIGIT THREE
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const VersionTriple v = parse_dotted_version(c.in);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
  }
}

// Newer is strict, so equal triples give false. v9.9.9 reads as 0.9.9, which is below 0.10.0, and
// the value one above the range reads as 0.0.0, which is below 1.0.0.
TEST(Version, NewerComparesNumbersPlaceByPlace) {
  struct Case { const char* a; const char* b; bool newer; };
  const Case cases[] = {
      {"0.3.100", "0.3.93", true},  // numeric, not textual
      {"0.3.93", "0.3.100", false},
      {"0.4.0", "0.3.999", true},
      {"0.3.124", "0.3.124", false},
      {"1.0.0", "0.99.99", true},
      {"1.2.3.9", "1.2.3", false},  // the fourth piece does not count
      {"1.2", "1.2.0", false},
      {" 0.3.125\n", "0.3.124", true},
      {"v9.9.9", "0.10.0", false},  // the v prefix zeroes the major place
      {"18446744073709551615.0.0", "1.0.0", true},
      {"18446744073709551616.0.0", "1.0.0", false},
      {"", "0.0.0", false},
      {"0.0.1", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(is_version_newer(c.a, c.b), c.newer);
  }
}

}  // namespace
}  // namespace mq
