// The JSON value model every command uses, and the one way to read JSON text.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace mq::json {

// Objects keep the order their keys were inserted in: the record form writes
// members in declaration order. Numbers read from text are unsigned, negative
// integer or floating point; an integer literal outside the 64-bit ranges reads
// as floating point.
using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused, so the recursive writers and decoders
// stay within a bounded stack whatever a peer sends.
inline constexpr int kMaxDepth = 128;

// Reads one JSON text. When a key repeats inside one object, the value read
// last is kept. Fails with a short English description of the first syntax
// error (with its line and column) or "recursion limit exceeded". A NUL byte
// anywhere is a syntax error.
Result<Json> parse(std::string_view text);

}  // namespace mq::json
