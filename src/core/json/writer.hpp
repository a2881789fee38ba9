// The two compact JSON output forms. Both write floating-point numbers with
// write_number, strings with standard escaping (text outside ASCII as UTF-8,
// each invalid UTF-8 sequence as U+FFFD) and never fail.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace mq::json {

// Record form: object members in their stored order (for an encoded record,
// its declaration order).
std::string write_text(const Json& value);

// Value form: the keys of every object, at every level, in ascending byte order.
std::string write_value(const Json& value);

}  // namespace mq::json
