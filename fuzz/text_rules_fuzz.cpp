// The small readers and writers of outside text, each against a reference
// worked out another way: the plate rule, RFC 3339 instants, number literals
// and the one number writer, whole numbers, the money and quantity rules,
// base64 and UTF-8 repair, a terminal's reading of a LAN server's address
// and of its answers, the discovery datagrams both ways, and the log's
// escaping of control characters. The first byte chooses the rule.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "commands/selling/workshop/workshop.hpp"
#include "commands/lan/lan/discovery_datagram.hpp"
#include "commands/lan/lan/rpc_answer.hpp"
#include "commands/lan/lan/server_address.hpp"
#include "core/json/number.hpp"
#include "core/json/number_text.hpp"
#include "core/money/money.hpp"
#include "core/quantity/quantity.hpp"
#include "core/text/base64.hpp"
#include "core/text/debug_quote.hpp"
#include "core/text/decimal_text.hpp"
#include "core/text/integer.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"
#include "support/fuzz_support.hpp"

namespace mq::fuzz {
namespace {

using Int128 = __int128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Moves the caller's index past the digits and returns how many there were. Zero leaves the index
// where it was, so callers test the count to tell a missing digit from a present one.
std::size_t digit_run(std::string_view s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i - start;
}

// ---- plates ----

void check_plate(std::string_view text) {
  const std::string plate = workshop::normalize_plate(text);
  require(text::is_utf8(plate), "a plate is not UTF-8");
  bool ascii = true;
  for (const char c : plate) {
    // Plain char may be signed, so a byte from 0x80 up could compare as negative; the cast keeps
    // the test right for either kind.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      ascii = false;
      continue;
    }
    require((c >= 'A' && c <= 'Z') || is_digit(c), "a plate keeps an ASCII character that is no capital or digit");
  }
  // Writing a plate out again must change nothing, but that is asked only of pure ASCII results; a
  // plate with other letters is held to valid UTF-8 alone.
  if (ascii) require(workshop::normalize_plate(plate) == plate, "an ASCII plate changes when normalised again");
}

// ---- instants ----

std::optional<std::string> written_instant(std::string_view text) {
  // Text that is no instant is no failure and gives nullopt. Anything else goes through read,
  // write, read and write again, and the written form is returned for check_instants to compare.
  const auto t = time::parse_rfc3339(text);
  if (!t) return std::nullopt;
  const std::string written = time::to_rfc3339(*t);
  const auto again = time::parse_rfc3339(written);
  require(again.has_value(), "an instant read is written as a text that does not read back");
  require(*again == *t, "an instant read back is another instant");
  require(time::to_rfc3339(*again) == written, "an instant is written two ways");
  // The shortest form is ten characters of date, the T, eight of time and six of offset, 25 in
  // all, as in 2024-01-02T03:04:05+00:00. A longer text is allowed.
  require(written.size() >= 25 && written.ends_with("+00:00") && written[10] == 'T', "an instant has another shape");
  // The 19 characters are the same date and time to the second. Index 10 is left out of the
  // comparison, since the separator there may differ from the T.
  const std::string sql = time::sqlite_datetime(*t);
  require(sql.size() == 19 && written.starts_with(sql.substr(0, 10)) && sql.substr(11) == written.substr(11, 8),
          "the SQL form names another second");
  return written;
}

// Two instants, one per line: texts of one shape sort as their instants do.
void check_instants(std::string_view text) {
  // Without a line break find gives npos, and substr then takes the whole text, so a single
  // instant still gets its own checks before the return.
  const auto cut = text.find('\n');
  const auto first = written_instant(text.substr(0, cut));
  if (cut == std::string_view::npos) return;
  const auto second = written_instant(text.substr(cut + 1));
  // Byte order is compared with time order only for texts of equal length, where each field stands
  // at the same index and both end in the same offset.
  if (!first || !second || first->size() != second->size()) return;
  const auto a = *time::parse_rfc3339(*first);
  const auto b = *time::parse_rfc3339(*second);
  require((a < b) == (*first < *second), "texts of one shape sort out of time order");
}

// ---- number literals and the number writer ----

// Digits with an optional point (a digit on one side at least), then an
// optional exponent; no sign.
bool reference_literal(std::string_view s) {
  std::size_t i = 0;
  // The digits on both sides of the point go into one count, so "1." and ".5" pass while "." and
  // the empty text fail. An exponent needs a digit of its own: "1e+5" passes, "1e+" does not. The
  // final test on the index refuses anything left over.
  std::size_t mantissa = digit_run(s, i);
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += digit_run(s, i);
  }
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digit_run(s, i) == 0) return false;
  }
  return i == s.size();
}

double reference_read(std::string_view literal) {
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy. It
  // would also stop quietly at the first foreign character, so the caller must have checked the
  // literal first.
  const std::string text(literal);
  return std::strtod(text.c_str(), nullptr);
}

// Comparing bits tells 0.0 from -0.0, which == does not, and lets a NaN equal itself.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The digits of the shortest form that reads back as `value`.
std::size_t shortest_digit_count(double value) {
  // The shortest scientific form of a double has at most 17 digits, a point and an exponent of up
  // to five characters, so 64 bytes leave ample room.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  require(ec == std::errc(), "no shortest form");
  std::size_t count = 0;
  // Stops at the exponent so that its digits are not counted: 1500 becomes 1.5e+03 and counts 2.
  for (const char* p = buffer; p != end && *p != 'e'; ++p) count += is_digit(*p) ? 1 : 0;
  return count;
}

void check_written_number(double value) {
  const std::string written = json::write_number(value);
  if (!std::isfinite(value)) {
    require(written == "null", "a value without a number is not written null");
    return;
  }
  // The literal rule takes no sign, so the minus is cut off for that test only. The read-back
  // below uses the whole text, and so a negative zero must keep its sign.
  const std::string_view body = written.starts_with('-') ? std::string_view(written).substr(1) : written;
  require(json::is_decimal_literal(body), "the writer writes no number literal");
  require(same_bits(json::read_decimal_literal(written), value), "a written number reads back as another");
  require(written.find('+') == std::string::npos, "an exponent is written with '+'");
  const double magnitude = std::fabs(value);
  // Zero and magnitudes from 1e-5 up to, but not including, 1e16 must be written without an
  // exponent; all other finite values must have one.
  const bool plain = magnitude == 0 || (magnitude >= 1e-5 && magnitude < 1e16);
  require(plain == (written.find('e') == std::string::npos), "plain and exponent forms change at the wrong place");
  if (plain && value == std::trunc(value)) require(written.ends_with(".0"), "a whole value lacks its \".0\"");
  // Significant digits: the mantissa's digits without the zeros at either end.
  std::string digits;
  // Without an exponent find gives npos and the whole body is scanned. For 1500.0 the digits are
  // 15000, the nonzero ones span indexes 0 to 1, and the count is 2, the same as for 1.5e+03.
  for (const char c : body.substr(0, body.find('e'))) {
    if (is_digit(c)) digits += c;
  }
  const auto first = digits.find_first_not_of('0');
  const auto last = digits.find_last_not_of('0');
  const std::size_t significant = first == std::string::npos ? 0 : last - first + 1;
  // Zero is left out because all its digits are stripped, giving 0, while its shortest form still
  // has one digit.
  if (value != 0) require(significant == shortest_digit_count(value), "a number is written with more digits than needed");
}

void check_literal(std::string_view text) {
  const bool accepted = json::is_decimal_literal(text);
  require(accepted == reference_literal(text), "a number literal is read otherwise");
  if (!accepted) return;
  // A literal too large for a double may read as infinity. The bit comparison with strtod still
  // holds then, and check_written_number expects null for it.
  const double value = json::read_decimal_literal(text);
  require(same_bits(value, reference_read(text)), "a literal reads as a double that is not its nearest");
  // The reader takes a leading minus although the literal rule does not. For a zero literal the
  // expected result is -0.0, which the bit comparison enforces.
  const std::string negative = "-" + std::string(text);
  require(same_bits(json::read_decimal_literal(negative), -value), "a negative literal reads otherwise");
  check_written_number(value);
}

// ---- whole numbers and decimal texts ----

void check_whole_number(std::string_view text) {
  // Stays empty unless the text is one optional sign followed by digits alone and the value fits
  // in 64 bits, so refusals are compared as well as values. A lone sign leaves no digits and is
  // refused.
  std::optional<std::int64_t> expected;
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  std::size_t i = 0;
  if (!digits.empty() && digit_run(digits, i) == digits.size()) {
    Int128 value = 0;
    bool fits = true;
    for (const char c : digits) {
      value = value * 10 + (c - '0');
      // The magnitude may reach 2^63, one past INT64_MAX, because -9223372036854775808 is a valid
      // value. Stopping beyond that keeps a long run of digits from overflowing the 128-bit sum.
      if (value > Int128(INT64_MAX) + 1) {
        fits = false;
        break;
      }
    }
    if (negative) value = -value;
    // The sign is known by now, so 9223372036854775808 without a minus is refused here although
    // the loop let it through.
    if (fits && value >= Int128(INT64_MIN) && value <= Int128(INT64_MAX)) expected = static_cast<std::int64_t>(value);
  }
  require(text::parse_int64(text) == expected, "a whole number reads otherwise");

  // Just one sign is removed; in "+-5" the minus stays and the reference refuses it.
  std::string_view unsigned_part = text;
  if (unsigned_part.starts_with('-') || unsigned_part.starts_with('+')) unsigned_part.remove_prefix(1);
  require(text::is_decimal_text(text) == reference_literal(unsigned_part), "a decimal text is told otherwise");
}

// ---- the money and quantity rules ----

// The value's shortest decimal form rounded to `places` decimals, halves
// away from zero, as a whole number of 10^-places; none beyond 64 bits.
std::optional<std::int64_t> reference_units(double value, int places) {
  if (!std::isfinite(value)) return std::nullopt;
  char buffer[64];
  // Rounding works on the shortest decimal digits and not on the binary value. The double nearest
  // 1.005 lies slightly below it, yet its digits are 1005, so at two places it must give 101 and
  // not 100.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  require(ec == std::errc(), "no scientific form");
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const auto e = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e)) {
    if (is_digit(c)) digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // value = 0.D × 10^(exponent + 1); units = D × 10^shift.
  const long shift = long(exponent) + 1 - long(digits.size()) + places;
  Int128 units = 0;
  // Reports false once the magnitude passes 2^63. Callers must stop there: a value such as 1e300
  // would otherwise append hundreds of zeros and overflow even 128 bits.
  const auto push = [&](int digit) {
    units = units * 10 + digit;
    return units <= Int128(INT64_MAX) + 1;
  };
  if (shift >= 0) {
    for (const char c : digits) {
      if (!push(c - '0')) return std::nullopt;
    }
    for (long i = 0; i < shift; ++i) {
      if (!push(0)) return std::nullopt;
    }
  } else {
    // May be zero or negative for small values. At two places 0.005 keeps 0 digits, and its first
    // dropped digit, 5, rounds it up to 1; 0.0004 gives -1, so no digit reaches the rounding place
    // and the result is 0.
    const long kept = long(digits.size()) + shift;
    for (long i = 0; i < kept; ++i) {
      if (!push(digits[static_cast<std::size_t>(i)] - '0')) return std::nullopt;
    }
    if (kept >= 0 && digits[static_cast<std::size_t>(kept)] >= '5') units += 1;
  }
  // The sign goes on after rounding the magnitude, which is what sends halves away from zero:
  // -1.005 gives -101.
  if (negative) units = -units;
  // Rounding may have added one and the positive side ends one lower than the negative, so the
  // exact 64-bit range is tested only here.
  if (units < Int128(INT64_MIN) || units > Int128(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(units);
}

std::string reference_fixed(std::int64_t units, int places) {
  const bool negative = units < 0;
  // Widened before negating, because the magnitude of INT64_MIN does not fit in 64 bits.
  Int128 magnitude = negative ? -Int128(units) : Int128(units);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  // Pads so that at least one digit stands before the point: 5 at two places becomes 005 and then
  // 0.05.
  if (digits.size() <= static_cast<std::size_t>(places)) {
    digits.insert(0, static_cast<std::size_t>(places) + 1 - digits.size(), '0');
  }
  std::string out = negative ? "-" : "";
  out += digits.substr(0, digits.size() - static_cast<std::size_t>(places));
  if (places > 0) out += "." + digits.substr(digits.size() - static_cast<std::size_t>(places));
  return out;
}

void check_money(double value) {
  const auto cents = money::to_cents(value);
  // Compares the optionals themselves, so both sides must also agree on which amounts have no
  // cents: the non-finite ones and those beyond 64 bits.
  require(cents == reference_units(value, 2), "an amount has other cents than its shortest form gives");
  const std::string printed = money::format_money(value);
  if (!std::isfinite(value)) {
    require(printed == (std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf"), "a non-finite amount prints otherwise");
  } else if (cents) {
    // The text is built from the cents, not from the amount, so -0.004, which rounds to 0 cents,
    // must print as 0.00 without a minus.
    require(printed == reference_fixed(*cents, 2), "an amount prints other than its cents");
    require(money::format_cents(*cents) == printed, "the two money writers disagree");
    const double rounded = money::round_money(value);
    require(money::to_cents(rounded) == cents, "a rounded amount has other cents");
    // Within 2^53 each whole number of cents is an exact double; beyond it neighbouring counts can
    // fall on the same double, so the way back is not asked for.
    if (*cents > -(std::int64_t(1) << 53) && *cents < (std::int64_t(1) << 53)) {
      require(money::to_cents(money::from_cents(*cents)) == cents, "cents do not come back from their amount");
    }
  }
  const auto units = quantity::to_units(value);
  require(units == reference_units(value, quantity::kPlaces), "a quantity has other units than its shortest form gives");
  if (units) {
    std::string expected = reference_fixed(*units, quantity::kPlaces);
    while (expected.ends_with('0')) expected.pop_back();
    if (expected.ends_with('.')) expected.pop_back();
    if (expected == "-0") expected = "0";
    require(quantity::format_units(*units) == expected, "units are written otherwise");
    // Fewer than 10^15 units means at most 15 significant digits, which a double carries there and
    // back unchanged.
    if (*units > -1'000'000'000'000'000 && *units < 1'000'000'000'000'000) {
      require(quantity::to_units(quantity::from_units(*units)) == units, "units do not come back from their quantity");
    }
  }
  // The company's price decimals.
  for (const int places : {0, 3, 6}) {
    // Each count of places has its own limit: 1e13 fits in 64 bits at 0 and 3 places but not at 6,
    // and is then left unchecked there.
    const auto rounded = reference_units(value, places);
    if (rounded) {
      require(money::format_decimal(value, places) == reference_fixed(*rounded, places),
              "a figure prints otherwise at its places");
    }
  }
}

// ---- base64 and UTF-8 ----

void check_base64(std::string_view text) {
  const auto decoded = text::base64_decode(text);
  require(decoded.has_value() == text::base64_fault(text).empty(), "base64 refuses without saying why, or the reverse");
  // Encoding again must give the very same text, so the decoder may accept only the spelling the
  // encoder writes.
  if (decoded) require(text::base64_encode(*decoded) == text, "a strict base64 text decodes to other bytes");
  // Here the input serves as raw bytes, so this direction is tested whether or not the text was
  // base64.
  const std::string encoded = text::base64_encode(as_bytes(text));
  const auto back = text::base64_decode(encoded);
  require(back && std::string(back->begin(), back->end()) == text, "bytes do not come back from base64");
}

void check_utf8(std::string_view text) {
  const std::string repaired = text::repair_utf8(text);
  require(text::is_utf8(repaired), "repaired text is not UTF-8");
  if (text::is_utf8(text)) require(repaired == text, "repair changes good UTF-8");
  require(text::repair_utf8(repaired) == repaired, "repair changes repaired text");
  for (const std::size_t count : {0, 1, 3, 40}) {
    const std::string_view cut = text::first_chars(repaired, count);
    require(text::is_utf8(cut), "a cut splits a character");
    // Cutting while repairing must equal repairing everything and then cutting, also where damaged
    // bytes lie near the cut.
    require(text::first_repaired_chars(text, count) == cut, "a repaired cut differs from the cut of the repair");
  }
}

// ---- a LAN server's address, and log lines ----

// What the reader takes is a host the client can be built from, and the
// stored base address made of it reads back as the same host and port.
void check_server_address(std::string_view text) {
  if (const auto stored = lan::read_server_url(text)) {
    require(!stored->host.empty() && stored->host.size() <= lan::kLongestServerHost, "a stored host of no size");
  }
  const auto address = lan::read_server_address(text, 47600);
  if (!address) return;
  const std::string_view host = address->host;
  require(!host.empty() && host.size() <= lan::kLongestServerHost, "a host of no size or too long");
  for (const char c : host) {
    const auto u = static_cast<unsigned char>(c);
    require(u > 0x20 && u < 0x7F && c != '/' && c != '[' && c != ']' && c != '@', "a host keeps a character no host has");
  }
  // The address is rebuilt with a fixed port, so this checks that the host survives, not the port
  // the text itself may have named.
  const auto back = lan::read_server_url("http://" + address->host + ":47600");
  require(back && back->host == address->host && back->port == 47600, "a stored address reads back as another");
}

// A server's answer is its data or a sentence to show, never an empty one.
void check_rpc_answer(std::string_view body) {
  const auto answer = lan::read_rpc_answer(body);
  if (answer.ok()) {
    const auto parsed = json::parse(body);
    // The member must be present and true; when it is missing, value falls back to false and the
    // check fails.
    require(parsed.ok() && parsed->is_object() && parsed->value("ok", false), "an answer without ok:true is data");
  } else if (answer.error().kind != ErrorKind::Corrupt) {
    require(json::parse(body).ok(), "a body that is no JSON is taken for a refusal");
  }
}

// One log record is one line: no control byte survives the escaping.
void check_log_escaping(std::string_view text) {
  for (const char c : text::escape_control_chars(text)) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 text is left alone; the cast keeps them from looking
    // negative and failing the test.
    require(u >= 0x20 && u != 0x7F, "a control byte survives the log's escaping");
  }
}

double input_double(std::string_view rest) {
  // Input shorter than eight bytes leaves the remaining bits zero, and empty input gives 0.0. Any
  // bit pattern can come out, including NaN, infinities and subnormal values.
  std::uint64_t bits = 0;
  std::memcpy(&bits, rest.data(), std::min(rest.size(), sizeof bits));
  return std::bit_cast<double>(bits);
}

// A datagram read as a terminal's broadcast and as a server's reply.
void check_discovery(std::string_view datagram) {
  // Checked in one direction only: an accepted request must be UTF-8 and contain the marker, but a
  // refused datagram proves nothing here.
  if (lan::is_discovery_request(datagram)) {
    require(text::is_utf8(datagram) && datagram.find(lan::kDiscoveryRequest) != std::string_view::npos,
            "another datagram is taken for the request");
  }
  const auto reply = lan::read_discovery_reply(datagram, "192.168.1.20");
  auto parsed = json::parse(datagram);
  // Works out acceptance without the reply reader. The comparison below goes both ways, so neither
  // a refused object nor an accepted non-object passes.
  const bool object = text::is_utf8(datagram) && parsed.ok() && parsed->is_object();
  require(reply.has_value() == object, "a reply is taken or refused otherwise than its JSON");
  if (!reply) return;
  // The address given by the caller wins even if the datagram carries its own "ip", which is why
  // the loop below skips that member.
  require(reply->is_object() && (*reply)["ip"] == "192.168.1.20", "a reply names another address than its sender");
  for (const auto& [key, value] : parsed->items()) {
    if (key != "ip") require((*reply)[key] == value, "a reply's member reads otherwise");
  }
}

}  // namespace
}  // namespace mq::fuzz

MQ_FUZZ_TARGET(text_rules_fuzz) {
  using namespace mq::fuzz;
  // The number of choices must grow with every case added. Renumbering the cases would make saved
  // inputs exercise other rules.
  const Choice choice = choose(as_text(data, size), 13);
  switch (choice.which) {
    case 0: check_plate(choice.rest); break;
    case 1: check_instants(choice.rest); break;
    case 2: check_literal(choice.rest); break;
    case 3: check_written_number(input_double(choice.rest)); break;
    case 4: check_whole_number(choice.rest); break;
    case 5: check_money(input_double(choice.rest)); break;
    // Raw bits seldom form an everyday amount such as 1.005, so this case reaches the rounding of
    // halves through text. The literal rule has no sign, so negative amounts come only from case
    // 5.
    case 6: {
      // A literal as the page or the cloud writes an amount.
      if (mq::json::is_decimal_literal(choice.rest)) check_money(mq::json::read_decimal_literal(choice.rest));
      break;
    }
    case 7: check_base64(choice.rest); break;
    case 9: check_server_address(choice.rest); break;
    case 10: check_log_escaping(choice.rest); break;
    case 11: check_rpc_answer(choice.rest); break;
    case 12: check_discovery(choice.rest); break;
    // Choice 8 has no label of its own and arrives here.
    default: check_utf8(choice.rest); break;
  }
  return 0;
}
