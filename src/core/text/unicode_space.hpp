// Trimming by the Unicode White_Space property, not only blanks and tabs:
// texts pasted from other programs often carry no-break or ideographic spaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mq::text {

// The text without leading and trailing White_Space characters (U+0009..U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) in UTF-8. Bytes that are not valid UTF-8 are never removed.
std::string_view trim_unicode_space(std::string_view s);

// The pieces of `s` between runs of those characters, empty pieces dropped.
std::vector<std::string_view> split_unicode_space(std::string_view s);

// The trimmed text, or none when it is absent or blank once trimmed.
std::optional<std::string> trim_to_option(const std::optional<std::string>& s);

// The trimmed text, a blank one staying an empty text; none only when absent.
std::optional<std::string> trimmed_text_opt(const std::optional<std::string>& s);

// True when the text shows nothing on screen: only White_Space, control
// characters and the invisible format characters (zero-width space and
// joiners U+200B..U+200D, U+2060..U+2064, the byte-order mark U+FEFF,
// U+180E, the soft hyphen U+00AD).
bool shows_nothing(std::string_view s);

// Absent, or blank once trimmed.
inline bool is_blank_text(const std::optional<std::string>& s) { return !s || trim_unicode_space(*s).empty(); }

}  // namespace mq::text
