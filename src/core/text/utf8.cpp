/*
 * Checks, repairs, decodes, encodes and cuts UTF-8. Validation and repair both step through the
 * text with utf8_sequence, which judges one sequence at a time, so they agree on what is well
 * formed. Decoding relies on a length that function has already accepted.
 */
#include "core/text/utf8.hpp"

namespace mq::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Needs i < text.size(). Returns the sequence's length, or 0 when it is ill-formed; consumed is at
// least 1 either way, so a caller can step past bad bytes.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::size_t& consumed) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    consumed = 1;
    return 1;
  }
  // The well-formed table of the Unicode standard: the second byte's range
  // rules out overlong forms, surrogates and code points above U+10FFFF.
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t n = 1;
  while (n < length && i + n < text.size()) {
    const auto b = static_cast<unsigned char>(text[i + n]);
    // Only the second byte has the narrowed range: E0 80 stops here because 0x80 is below 0xA0.
    if (n == 1 ? (b < lo || b > hi) : !is_continuation(b)) break;
    ++n;
  }
  // A sequence cut short consumes its good prefix: E2 82 followed by 'A' gives consumed 2 and
  // returns 0, so repair writes one replacement and keeps the 'A'.
  consumed = n;
  return n == length ? length : 0;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t consumed = 0;
    const std::size_t n = utf8_sequence(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = utf8_sequence(bytes, i, consumed);
    if (length != 0) {
      out.append(bytes.substr(i, length));
    } else {
      out.append(kReplacement);
    }
    i += consumed;
  }
  return out;
}

// Checks nothing: len must come from utf8_sequence at the same i. For C3 B1 it gives (3 << 6) |
// 0x31 = 0xF1.
char32_t utf8_code_point(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// The range picks the shortest form: U+20AC falls in the third and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Cuts where the next character starts, so the last one kept has all its bytes.
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string first_repaired_chars(std::string_view bytes, std::size_t count) {
  const std::string text = repair_utf8(bytes);
  // first_chars returns a view into the local text, so it must be copied before returning.
  return std::string(first_chars(text, count));
}

}  // namespace mq::text
