// Lenient field readers for records the cloud sends: ids and counts may come
// as numbers or numeric text, switches as booleans, numbers or words, and a
// value that cannot be read becomes none, 0 or false. Only the required
// integer reader fails. A field opts in with as_lenient() (record.hpp); every
// reader takes any JSON value, null included.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::json {

// Number: the value as a double; true/false 1.0/0.0; text by the decimal
// rule of parse_decimal_text; anything else none.
std::optional<double> lenient_opt_f64(const Json& value);

// Integer by as_i64_lenient; none when it gives no value.
std::optional<std::int64_t> lenient_opt_i64(const Json& value);

// Integer by as_i64_lenient, then its low 32 bits (no range check: 4294967297
// reads as 1); 0 when it gives no value.
std::int32_t lenient_i32(const Json& value);

// Integer by as_i64_lenient; fails with "no se pudo interpretar {value} como
// entero" (the value as compact JSON text) when it gives no value.
Result<std::int64_t> lenient_i64(const Json& value);

// Switch by as_bool_lenient; false when it gives no value.
bool lenient_bool(const Json& value);

// true 1, false 0; integers as they are (above the signed range: its
// maximum); doubles truncated toward zero and saturated, NaN 0; text trimmed
// of Unicode white space, then sign and ASCII digits within the signed range,
// else parse_decimal_text and the double rule; null, arrays, objects: none.
std::optional<std::int64_t> as_i64_lenient(const Json& value);

// Booleans as they are; numbers true when not zero; text trimmed, ASCII
// letters lower-cased: "", "0", "f", "n", "no", "false" false and "1", "t",
// "y", "si", "sí", "yes", "true" true; anything else none.
std::optional<bool> as_bool_lenient(const Json& value);

// Text trimmed of Unicode white space and read as a decimal: optional sign,
// digits with an optional point (digits on at least one side), optional
// exponent; or inf, infinity, nan in any letter case with an optional sign.
// Magnitudes beyond the double range read as infinity, below it as zero.
std::optional<double> parse_decimal_text(std::string_view text);

}  // namespace mq::json
