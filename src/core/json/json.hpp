// The JSON value model every command uses, and the one way to read JSON text.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace mq::json {

// Objects keep the order their keys were inserted in: the record form writes
// members in declaration order. Numbers read from text are unsigned, negative
// integer or floating point; an integer literal outside the 64-bit ranges reads
// as floating point (parse_request keeps it as written).
using Json = nlohmann::ordered_json;

// Nesting deeper than this is refused, so the recursive writers and decoders
// stay within a bounded stack whatever a peer sends.
inline constexpr int kMaxDepth = 128;

// Reads one JSON text. When a key repeats inside one object, the value read
// last is kept. Fails with a short English description of the first syntax
// error (with its line and column) or "recursion limit exceeded". A NUL byte
// anywhere is a syntax error.
Result<Json> parse(std::string_view text);

// As parse, for the arguments of a request (page messages, LAN bodies, the
// headless program's arguments): an integer literal beyond both 64-bit ranges
// is kept as written, a "wide integer", so that a refusal can name it as the
// request wrote it. Decoding takes a wide integer for the floating-point value
// parse gives that literal wherever a number is accepted; decode<Json> and the
// writer give that value too, so no caller sees one unless it looks.
Result<Json> parse_request(std::string_view text);

// The literal of a wide integer ("-" and digits), or nullopt for any other value.
std::optional<std::string_view> wide_integer_text(const Json& value);

// A wide integer holding `literal`, as parse_request and the text reader make it.
Json wide_integer(std::string_view literal);

// The floating-point value of a wide integer (as parse reads its literal).
double wide_integer_value(const Json& value);

// `value` with every wide integer in it replaced by its floating-point value.
Json without_wide_integers(Json value);

}  // namespace mq::json
