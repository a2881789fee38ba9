// UTF-8 checks shared by every writer of outside text: bytes handed over by
// SQLite or the page are not guaranteed to be UTF-8 (a blob cast to text
// keeps its bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mq::text {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is
// none; `consumed` is then the length of its maximal valid prefix (at least
// 1), the part one U+FFFD replaces.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::size_t& consumed);

// The text with every ill-formed sequence (each maximal invalid subpart)
// replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace mq::text
