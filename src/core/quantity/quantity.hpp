// The quantity rule. A quantity counts as a whole number of billionths: its
// shortest decimal form rounded to nine decimals, halves away from zero (the
// digits rule of the money rule, at nine places). Quantities are summed and
// compared on these units, so 0.1 + 2.7 is 2.8 and thirty times 0.1 is 3, and
// a figure written from them carries no binary residue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mq::quantity {

// Decimals a quantity keeps. Nine: finer than any sold or weighed quantity,
// and the smallest step a lot quantity tells apart.
inline constexpr int kPlaces = 9;

// The units of a quantity. None for NaN, the infinities and quantities whose
// units do not fit a signed 64-bit integer (magnitudes from about 9.2e9): the
// caller refuses them with its own sentence.
std::optional<std::int64_t> to_units(double quantity);

// The double nearest to units / 10^9; its shortest form is the decimal the
// units stand for (to about 15 significant digits).
double from_units(std::int64_t units);

// Units written as the shortest decimal: no trailing zeros, no point for a
// whole number ("3", "2.8", "-0.5", "0.000000001").
std::string format_units(std::int64_t units);

}  // namespace mq::quantity
