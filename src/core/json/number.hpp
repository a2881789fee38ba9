// The one writer of floating-point numbers. Outbox payload hashes are computed
// over text written with it: changing any output here breaks every stored hash.
#pragma once

#include <string>

namespace mq::json {

// Shortest decimal that reads back as the same double. Whole values keep ".0"
// (3 -> "3.0", -0.0 -> "-0.0"). Magnitudes from 1e-5 up to below 1e16 are
// written in plain decimal, others as mantissa "e" exponent ("1e16",
// "1.5e-7": no '+', no leading zeros). NaN and infinities are written "null".
std::string write_number(double value);
void append_number(std::string& out, double value);

}  // namespace mq::json
