// Numbers and flags read out of JSON that the cloud or a stored JSON text may
// give in any of several shapes: a number, a boolean, or a text holding a
// number or a word.
#pragma once

#include <cstdint>
#include <optional>

#include "core/json/json.hpp"

namespace mq::db {

// true/false give 1/0; integers as they are (an unsigned one above the
// signed range gives the largest signed value); floating values truncated
// toward zero, NaN giving 0 and values beyond the range the nearest limit;
// texts, trimmed of white space, read as a decimal integer with an optional
// sign, else (also on overflow) as a floating value ("1e3", "inf", "nan" in
// any letter case), else nullopt. Null, arrays and objects give nullopt.
std::optional<std::int64_t> json_as_i64_lenient(const json::Json& value);

// Booleans as they are; numbers true when not 0 (NaN counts as not 0);
// texts, trimmed and with ASCII letters lower-cased: "1", "t", "y", "si",
// "sí", "yes", "true" give true, "0", "f", "n", "no", "false" and the empty
// text give false, any other text nullopt. Null, arrays and objects give
// nullopt.
std::optional<bool> json_as_bool_lenient(const json::Json& value);

}  // namespace mq::db
