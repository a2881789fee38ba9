// The two compact JSON output forms. Both write floating-point numbers with
// write_number, strings with standard escaping (text outside ASCII as UTF-8,
// each invalid UTF-8 sequence as U+FFFD) and never fail.
#pragma once

#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::json {

// Record form: object members in their stored order (for an encoded record,
// its declaration order).
std::string write_text(const Json& value);

// Value form: the keys of every object, at every level, in ascending byte order.
std::string write_value(const Json& value);

// The same, appended to a buffer.
void append_text(std::string& out, const Json& value);
void append_value(std::string& out, const Json& value);

// One JSON string with the escaping above, appended to a buffer.
void append_string(std::string& out, std::string_view text);

}  // namespace mq::json
