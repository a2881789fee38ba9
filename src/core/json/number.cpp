/*
 * Writes a double by taking its shortest digits and decimal exponent from to_chars, then placing
 * the point itself. Splitting digits from layout keeps the choice between plain and exponent form
 * in this code.
 */
#include "core/json/number.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace mq::json {

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Zero is written apart, with signbit, because -0.0 < 0 is false and the sign would be lost
  // below.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  if (value < 0) out += '-';

  // The shortest round-trip digits come from to_chars in scientific form
  // ("d.ddde-07"); the layout is ours.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  if (ec != std::errc{}) {
    out += "null";  // cannot happen: 64 bytes hold any double
    return;
  }
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  auto e_pos = text.find('e');
  std::string_view mantissa = text.substr(0, e_pos);
  std::string_view exp_text = text.substr(e_pos + 1);
  // from_chars does not accept a leading '+', so it is dropped before the exponent is read.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  std::string digits;
  digits.reserve(mantissa.size());
  for (char ch : mantissa) {
    if (ch != '.') digits += ch;
  }
  const int count = static_cast<int>(digits.size());

  if (exponent < -5 || exponent >= 16) {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return;
  }
  if (exponent < 0) {
    out += "0.";
    // For 0.00015 the digits are "15" and the exponent -4, so three zeros follow the point.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  const int int_digits = exponent + 1;
  // 1200 has digits "12" and four integer places, so two zeros are added, giving "1200.0"; 12.5
  // takes the other branch.
  if (count <= int_digits) {
    out += digits;
    out.append(static_cast<std::size_t>(int_digits - count), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(int_digits));
    out += '.';
    out.append(digits, static_cast<std::size_t>(int_digits));
  }
}

std::string write_number(double value) {
  std::string out;
  append_number(out, value);
  return out;
}

}  // namespace mq::json
