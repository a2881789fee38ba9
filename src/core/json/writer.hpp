// The two compact JSON output forms, and the record form over indented
// lines. All write floating-point numbers with write_number, strings with
// standard escaping (text outside ASCII as UTF-8, each invalid UTF-8 sequence
// as U+FFFD) and never fail.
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

// The record form laid out over lines: each member and element on its own
// line, `indent` spaces per level, ": " after each key, "[]" and "{}" for
// empty ones, no line break after the last bracket (Python's
// json.dumps(value, indent=n, ensure_ascii=False) layout). An indent of 0 or
// less gives the compact record form.
std::string write_text_indented(const Json& value, int indent);

// The same, appended to a buffer.
void append_text(std::string& out, const Json& value);
void append_value(std::string& out, const Json& value);

// One JSON string with the escaping above, appended to a buffer.
void append_string(std::string& out, std::string_view text);

}  // namespace mq::json
