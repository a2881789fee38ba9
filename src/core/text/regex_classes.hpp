// Character classes with their Unicode meaning for RE2 patterns, whose own
// \w, \s and \b are ASCII only: outside text arrives in any script.
#pragma once

#include <string_view>

namespace mq::text {

// A word character: Alphabetic (letters, letter numbers, the circled and
// squared Latin letters), a mark, a decimal digit, a connector punctuation or
// a join control. The inside of a bracket expression.
inline constexpr std::string_view kRegexWordClass =
    R"(\p{L}\p{M}\p{Nl}\p{Nd}\p{Pc}\x{200C}\x{200D}\x{24B6}-\x{24E9})"
    R"(\x{1F130}-\x{1F149}\x{1F150}-\x{1F169}\x{1F170}-\x{1F189})";

// The White_Space property. The inside of a bracket expression.
inline constexpr std::string_view kRegexSpaceClass =
    R"(\t\n\x0B\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F})"
    R"(\x{205F}\x{3000})";

}  // namespace mq::text
