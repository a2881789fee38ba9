#include "core/text/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mq::text {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(Base64, EncodesAndDecodesTheStandardForms) {
  struct Case { std::string bytes; std::string text; };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},  // the two alphabet characters past the letters and digits
      {std::string("\0\x01", 2), "AAE="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(as_text(*decoded), c.bytes);
  }
}

TEST(Base64, RefusesAnythingButStrictPaddedText) {
  const char* bad[] = {
      "Zg",        // padding dropped
      "Zg=",       // padding cut short
      "Zm9v Zg==", // blank inside
      "Zm9v\n",    // line break
      "Zg==Zg==",  // padding in the middle
      "Z===",      // three padding characters
      "====",
      "Zh==",      // bits under the padding not zero
      "Zm9=",
      "Zm9v-_==",  // URL-safe alphabet
      "Zm9v!A==",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base64_decode(text).has_value());
  }
}

}  // namespace
}  // namespace mq::text
