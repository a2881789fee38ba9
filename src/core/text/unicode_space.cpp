#include "core/text/unicode_space.hpp"

#include <array>

namespace mq::text {
namespace {

// UTF-8 forms of the White_Space characters outside ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length in bytes of the White_Space character that `s` starts with, or 0.
std::size_t leading_space_length(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.front())) return 1;
  // Every wide form starts with a byte above ASCII: most texts stop here.
  if (static_cast<unsigned char>(s.front()) < 0x80) return 0;
  for (std::string_view w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

// Length in bytes of the White_Space character that `s` ends with, or 0. Every
// form starts with a lead byte, so in valid UTF-8 a match is never the tail of
// another character.
std::size_t trailing_space_length(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s.back())) return 1;
  if (static_cast<unsigned char>(s.back()) < 0x80) return 0;
  for (std::string_view w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  while (std::size_t n = leading_space_length(s)) s.remove_prefix(n);
  while (std::size_t n = trailing_space_length(s)) s.remove_suffix(n);
  return s;
}

std::vector<std::string_view> split_unicode_space(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // A lead byte never continues another character, so a match is a whole one.
    if (const std::size_t n = leading_space_length(s.substr(i))) {
      if (i > start) words.push_back(s.substr(start, i - start));
      i += n;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < s.size()) words.push_back(s.substr(start));
  return words;
}

std::optional<std::string> trim_to_option(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const std::string_view trimmed = trim_unicode_space(*s);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> trimmed_text_opt(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string(trim_unicode_space(*s));
}

bool shows_nothing(std::string_view s) {
  constexpr std::array<std::string_view, 11> kInvisible = {
      "\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D", "\xE2\x81\xA0", "\xE2\x81\xA1", "\xE2\x81\xA2",
      "\xE2\x81\xA3", "\xE2\x81\xA4", "\xEF\xBB\xBF", "\xE1\xA0\x8E", "\xC2\xAD",
  };
  while (!s.empty()) {
    if (const std::size_t n = leading_space_length(s)) {
      s.remove_prefix(n);
      continue;
    }
    const auto byte = static_cast<unsigned char>(s.front());
    if (byte < 0x20 || byte == 0x7F) {
      s.remove_prefix(1);
      continue;
    }
    if (s.size() >= 2 && byte == 0xC2 && static_cast<unsigned char>(s[1]) >= 0x80 &&
        static_cast<unsigned char>(s[1]) <= 0x9F) {
      s.remove_prefix(2);  // a C1 control
      continue;
    }
    std::size_t invisible = 0;
    for (std::string_view w : kInvisible) {
      if (s.starts_with(w)) invisible = w.size();
    }
    if (invisible == 0) return false;
    s.remove_prefix(invisible);
  }
  return true;
}

}  // namespace mq::text
