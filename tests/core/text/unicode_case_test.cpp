#include "core/text/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mq::text {
namespace {

TEST(UnicodeUpper, EveryLetterKeepsEverythingElse) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ab12-x", "AB12-X"},
      {"ñandú café", "ÑANDÚ CAFÉ"},
      {"ÿ", "Ÿ"},                // leaves Latin-1 for Latin Extended-A
      {"straße", "STRAßE"},      // one code point each: no "SS"
      {"ωδή", "ΩΔΉ"},
      {"", ""},
      {"a\xff" "b", "A\xff" "B"},  // an ill-formed byte stays as it was
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unicode_upper(c.in), c.out);
  }
}

}  // namespace
}  // namespace mq::text
