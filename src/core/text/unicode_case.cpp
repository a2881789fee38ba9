/*
 * Maps text one code point at a time: each sequence is checked, decoded, passed through the
 * locale's case function and encoded again. Both directions share that loop and one locale.
 */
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
  // A failed load is kept as null too, so later calls go straight to the ASCII fallback without
  // trying again.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

template <class Map>
std::string map_code_points(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence(text, i, consumed);
    if (len == 0) {
      // The malformed bytes are copied unchanged; consumed is at least 1, so the loop always
      // advances.
      out.append(text.substr(i, consumed));
      i += consumed;
      continue;
    }
    append_utf8(out, static_cast<char32_t>(map(static_cast<wint_t>(utf8_code_point(text, i, len)))));
    // Advances by the input's length, since the mapped letter may take a different number of
    // bytes.
    i += len;
  }
  return out;
}

}  // namespace

std::string unicode_upper(std::string_view text) {
  const locale_t loc = utf8_case_locale();
  if (loc == static_cast<locale_t>(nullptr)) return ascii_upper(text);
  return map_code_points(text, [loc](wint_t c) { return towupper_l(c, loc); });
}

std::string unicode_lower(std::string_view text) {
  const locale_t loc = utf8_case_locale();
  if (loc == static_cast<locale_t>(nullptr)) return ascii_lower(text);
  return map_code_points(text, [loc](wint_t c) { return towlower_l(c, loc); });
}

}  // namespace mq::text
