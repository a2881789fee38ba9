// Whether a text is written as a plain decimal number.
#pragma once

#include <string_view>

namespace mq::text {

// An optional sign, digits with an optional point (at least one digit in
// all), an optional exponent with its own sign and digits; nothing else (no
// blanks, no "inf" or "nan"). Says nothing of the value's range.
bool is_decimal_text(std::string_view text);

}  // namespace mq::text
