#include "datetime/utf8_repair.hpp"

#include <cstddef>

namespace mq::datetime {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadRule {
  int length;              // bytes in the sequence, 0 for a byte that cannot lead
  unsigned char low, high; // allowed range of the second byte
};

// The well-formed table of the Unicode standard: the second byte's range
// rules out overlong forms, surrogates and code points above U+10FFFF.
LeadRule rule_for(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const LeadRule rule = rule_for(lead);
    if (rule.length == 1) {
      out.push_back(bytes[i++]);
      continue;
    }
    if (rule.length == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t n = 1;  // bytes of the sequence that are fine so far
    while (n < static_cast<std::size_t>(rule.length) && i + n < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i + n]);
      const bool ok = n == 1 ? (b >= rule.low && b <= rule.high) : (b >= 0x80 && b <= 0xBF);
      if (!ok) break;
      ++n;
    }
    if (n == static_cast<std::size_t>(rule.length)) {
      out.append(bytes.substr(i, n));
    } else {
      out.append(kReplacement);
    }
    i += n;
  }
  return out;
}

}  // namespace mq::datetime
