// The scale's frames, outside input read off the serial port: cutting the
// stream at 0x03 and reading the weight.
#include <charconv>
#include <cmath>
#include <limits>

#include "commands/catalog/scale/operations.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::scale {
namespace {

struct WeightUnit {
  std::string_view mark;
  std::string_view unit;
  double grams_per_unit;
};
// Searched in this order, each in the whole frame: pounds win over kilograms.
constexpr WeightUnit kWeightUnits[] = {
    {"LB", "lb", 453.592}, {"lb", "lb", 453.592}, {"KG", "kg", 1000.0}, {"kg", "kg", 1000.0}};

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

std::int64_t rounded_grams(double grams) {
  const double rounded = std::round(grams);  // halves away from zero
  if (rounded >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(rounded);
}

}  // namespace

std::optional<ScaleReading> parse_scale_weight(std::string_view frame) {
  if (text::repair_utf8(frame) != frame) return std::nullopt;
  const WeightUnit* found = nullptr;
  std::size_t at = std::string_view::npos;
  for (const auto& unit : kWeightUnits) {
    at = frame.find(unit.mark);
    if (at != std::string_view::npos) {
      found = &unit;
      break;
    }
  }
  if (found == nullptr) return std::nullopt;
  const std::string_view before = text::trim_unicode_space(frame.substr(0, at));
  std::size_t start = before.size();
  while (start > 0 && is_number_char(before[start - 1])) --start;
  const std::string_view number = before.substr(start);
  // The number is read without its sign: a weight below zero (a tare taken
  // off an empty plate) is no weight to put on a sale line.
  if (start > 0 && before[start - 1] == '-') return std::nullopt;
  if (number.empty() || number == "." || number.find('.') != number.rfind('.')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  ScaleReading reading;
  reading.grams = rounded_grams(value * found->grams_per_unit);
  reading.unit = std::string(found->unit);
  reading.stable = frame.find("S00") != std::string_view::npos;
  return reading;
}

std::vector<std::string> FrameBuffer::take_frames(std::string_view bytes) {
  m_buffer.append(bytes);
  std::vector<std::string> frames;
  std::size_t from = 0;
  while (from < m_buffer.size()) {
    const std::size_t end = m_buffer.find('\x03', from);
    if (end == std::string::npos) break;
    frames.emplace_back(m_buffer, from, end + 1 - from);
    from = end + 1;
  }
  m_buffer.erase(0, from);
  if (m_cap && m_buffer.size() > *m_cap) m_buffer.clear();
  return frames;
}

}  // namespace mq::scale
