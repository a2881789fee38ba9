/*
 * Reduces a plate as typed to the single form used to store and look it up: letters and digits
 * only, upper-cased, so "abc-123" and "ABC 123" both give "ABC123". normalize_plate walks the
 * UTF-8 text, and two binary searches over the sorted tables decide what is kept and what it
 * becomes.
 */
#include <algorithm>

#include "commands/selling/workshop/plate_tables.hpp"
#include "commands/selling/workshop/workshop.hpp"
#include "core/text/utf8.hpp"

namespace mq::workshop {

namespace {

bool plate_keeps(char32_t cp) {
  const auto* begin = plate_tables::kAlnumRanges;
  const auto* end = begin + plate_tables::kAlnumRangeCount;
  // Finds the first range starting after cp, so only the one before it can hold cp; at begin there
  // is none.
  const auto* it =
      std::upper_bound(begin, end, cp, [](char32_t v, const plate_tables::CodeRange& r) { return v < r.first; });
  return it != begin && cp <= (it - 1)->last;
}

void append_plate_upper(std::string& out, char32_t cp) {
  const auto* begin = plate_tables::kUpperMappings;
  const auto* end = begin + plate_tables::kUpperMappingCount;
  const auto* it =
      std::lower_bound(begin, end, cp, [](const plate_tables::UpperMapping& m, char32_t v) { return m.from < v; });
  if (it == end || it->from != cp) {
    text::append_utf8(out, cp);
    return;
  }
  // One character may become several: "ß" gives "SS".
  for (char32_t up : it->to) {
    if (up != 0) text::append_utf8(out, up);
  }
}

}  // namespace

// Ill-formed bytes are no characters at all, so they are dropped too.
std::string normalize_plate(std::string_view plate) {
  std::string out;
  out.reserve(plate.size());
  std::size_t i = 0;
  while (i < plate.size()) {
    std::size_t consumed = 0;
    const std::size_t len = text::utf8_sequence(plate, i, consumed);
    if (len == 0) {
      i += consumed;
      continue;
    }
    const char32_t cp = text::utf8_code_point(plate, i, len);
    if (plate_keeps(cp)) append_plate_upper(out, cp);
    i += len;
  }
  return out;
}

}  // namespace mq::workshop
