// Reading a whole number written as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mq::text {

// An optional sign, then ASCII digits only; no white space. Nothing when the
// text is not that form or the value does not fit in 64 bits.
std::optional<std::int64_t> parse_int64(std::string_view text);

}  // namespace mq::text
