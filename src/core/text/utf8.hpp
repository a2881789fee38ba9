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

// Whether the bytes are well-formed UTF-8 throughout.
bool is_utf8(std::string_view bytes);

// The text with every ill-formed sequence (each maximal invalid subpart)
// replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

// The code point of the well-formed sequence of `len` bytes (from
// utf8_sequence) at text[i].
char32_t utf8_code_point(std::string_view text, std::size_t i, std::size_t len);

// Appends the code point (at most U+10FFFF) encoded as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// The first `count` characters of UTF-8 text (not bytes), or all of it.
// Continuation bytes ride with the character before them, so a cut never
// splits a sequence.
std::string_view first_chars(std::string_view text, std::size_t count);

// The first `count` characters of outside bytes, read as UTF-8 with each
// ill-formed sequence as U+FFFD.
std::string first_repaired_chars(std::string_view bytes, std::size_t count);

}  // namespace mq::text
