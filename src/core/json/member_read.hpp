// Members of a record sent from elsewhere read by one JSON kind: a member of
// another kind counts as absent, as a missing one does, and the caller gives
// the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace mq::json {

// The member, or null when it is absent or `object` is no object.
const Json* member_of(const Json& object, std::string_view key);
// The member, or a null value when it is absent or `object` is no object.
const Json& member_or_null(const Json& object, std::string_view key);
// A JSON integer within 64 bits signed (exact_int64).
std::optional<std::int64_t> member_int64(const Json& object, std::string_view key);
// Any JSON number, as a double.
std::optional<double> member_number(const Json& object, std::string_view key);
std::optional<std::string> member_text(const Json& object, std::string_view key);
// The boolean true.
bool member_is_true(const Json& object, std::string_view key);

// `first` as received when it is a text that is not blank; `second` the same
// way, read only when `first` is no text at all. None otherwise.
std::optional<std::string> nonblank_text_member(const Json& object, std::string_view first, std::string_view second);

}  // namespace mq::json
