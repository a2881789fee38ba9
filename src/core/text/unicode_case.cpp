#include "core/text/unicode_case.hpp"

#include <locale.h>
#include <wctype.h>

#include "core/text/ascii_case.hpp"
#include "core/text/utf8.hpp"

namespace mq::text {

namespace {

// Loaded once and kept for the life of the process: locale_t is read-only
// after creation, so every thread may share it.
locale_t utf8_case_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t decode_sequence(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

std::string unicode_upper(std::string_view text) {
  const locale_t loc = utf8_case_locale();
  if (loc == static_cast<locale_t>(nullptr)) return ascii_upper(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence(text, i, consumed);
    if (len == 0) {
      out.append(text.substr(i, consumed));
      i += consumed;
      continue;
    }
    const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(decode_sequence(text, i, len)), loc));
    append_utf8(out, upper);
    i += len;
  }
  return out;
}

}  // namespace mq::text
