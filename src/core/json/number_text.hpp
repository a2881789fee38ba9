// Reading decimal number literals, shared by the JSON text reader and the
// lenient readers.
#pragma once

#include <string_view>

namespace mq::json {

// Digits with an optional point (digits on at least one side of it), then an
// optional exponent: 'e' or 'E', an optional sign, digits. No sign in front.
bool is_decimal_literal(std::string_view text);

// The nearest double to a literal that is_decimal_literal accepts, or that
// has a leading '-'. Magnitudes beyond the double range give infinity and
// below it zero, with the literal's sign.
double read_decimal_literal(std::string_view text);

}  // namespace mq::json
