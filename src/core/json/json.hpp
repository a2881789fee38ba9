// The JSON value model every command uses, and the one way to read JSON text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/json_fwd.hpp"
#include "core/json/json_instances.hpp"
#include "core/result.hpp"

namespace mq::json {

// Json (core/json/json_fwd.hpp): objects keep the order their keys were
// inserted in, so the record form writes members in declaration order.
// Numbers read from text are unsigned, negative integer or floating point; an
// integer literal outside the 64-bit ranges reads as floating point
// (parse_request keeps it as written).

// Nesting deeper than this is refused, so the recursive writers and decoders
// stay within a bounded stack whatever a peer sends.
inline constexpr int kMaxDepth = 128;

// Reads one JSON text. When a key repeats inside one object, the value read
// last is kept. Fails with the program's sentence for the first syntax
// error, with its line and column, or for a nesting too deep (the library's
// English as the error's detail). A NUL byte anywhere is a syntax error.
Result<Json> parse(std::string_view text);

// A JSON integer that fits 64 bits signed; a number with a fraction part
// (7.0 too), a text or anything else is none.
std::optional<std::int64_t> exact_int64(const Json& value);

// As parse, for the arguments of a request (page messages, LAN bodies, the
// headless program's arguments), with two differences kept for the decoders:
//   - an integer literal beyond both 64-bit ranges is kept as written, a
//     "wide integer", so that a refusal can name it as the request wrote it.
//     Decoding takes a wide integer for the floating-point value parse gives
//     that literal wherever a number is accepted; decode<Json> and the writer
//     give that value too, so no caller sees one unless it looks;
//   - a key given twice in one object is kept twice, in text order, so that a
//     record (and the argument object) can refuse it as a duplicate field.
//     Read members with find_member; decode<Json> keeps the last value, as
//     parse does. The writer is not meant for such a value.
Result<Json> parse_request(std::string_view text);

// A member of an object as find_member finds it: `value` is its first value,
// or null when the key is absent (or `object` is no object); `repeated` tells
// that parse_request met the key more than once.
struct Member {
  const Json* value = nullptr;
  bool repeated = false;
};
Member find_member(const Json& object, std::string_view key);

// The literal of a wide integer ("-" and digits), or nullopt for any other value.
std::optional<std::string_view> wide_integer_text(const Json& value);

// A wide integer holding `literal`, as parse_request and the text reader make it.
Json wide_integer(std::string_view literal);

// The floating-point value of a wide integer (as parse reads its literal).
double wide_integer_value(const Json& value);

// `value` as parse reads the same text: every wide integer replaced by its
// floating-point value, and a key given twice in one object kept once, in its
// first place with its last value.
Json as_parsed(Json value);

}  // namespace mq::json
