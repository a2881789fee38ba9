/*
 * Walks one JSON text with a single cursor, m_pos, and either builds parsed values or only checks
 * them. The value functions pick a branch from the byte peek() answers, and containers run as a
 * loop: enter, then next_element or next_key until `more` comes back false, with the value read or
 * skipped in between. Building and skipping share the same scanners and container steps, so both
 * apply the same grammar and nesting limit. A failure travels up as a plain false, while its
 * message and place stay in the reader. The caller ends with finish(), since a value function
 * stops right after its value.
 */
#include "core/json/text_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "core/json/number_text.hpp"
#include "core/text/utf8.hpp"

namespace mq::json {
namespace {

bool is_ascii_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Answers 0 to 15 for a hex digit in either case ('c' gives 12) and -1 for any other byte, which
// callers must test before using the result.
int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

std::size_t TextReader::plain_string_end(std::size_t from) const {
  // Eight bytes at a time: a byte that ends the run (high bit set, below
  // 0x20, a quote or a backslash) gets its high bit set in `stops`. A borrow
  // may also mark bytes above such a byte, never below it, so the lowest
  // mark is the first byte that ends the run.
  if constexpr (std::endian::native == std::endian::little) {
    // On a little-endian machine the first byte in memory lands in the lowest bits, so the lowest
    // mark is also the earliest byte. Other machines use the byte loop below for the whole run.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (from + 8 <= m_text.size()) {
      std::uint64_t bytes = 0;
      // The copy allows a load from any offset; a cast pointer would need alignment.
      std::memcpy(&bytes, m_text.data() + from, sizeof bytes);
      const std::uint64_t quote = bytes ^ (kOnes * '"');
      const std::uint64_t backslash = bytes ^ (kOnes * '\\');
      const std::uint64_t stops =
          (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | (bytes - kOnes * 0x20) | bytes) & kHigh;
      // In `abc"defg` the quote is byte 3, so bit 31 is the lowest one set and 31 / 8 gives 3.
      if (stops != 0) return from + static_cast<std::size_t>(std::countr_zero(stops) / 8);
      from += 8;
    }
  }
  // Finishes the last one to seven bytes, with the same stop conditions as the word loop.
  while (from < m_text.size()) {
    const auto b = static_cast<unsigned char>(m_text[from]);
    if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
    ++from;
  }
  return from;
}

// The cursor really moves past the white space. A '\0' answer can mean the end or a NUL byte, so
// callers compare m_pos with the text size to choose their message.
char TextReader::peek() {
  while (m_pos < m_text.size()) {
    const char ch = m_text[m_pos];
    if (ch != ' ' && ch != '\n' && ch != '\t' && ch != '\r') return ch;
    ++m_pos;
  }
  return '\0';
}

bool TextReader::fail_at(std::size_t index, std::string_view message) {
  // The named byte's own line and column; past the end, the end of the text.
  const bool at_end = index >= m_text.size();
  const std::string_view before = m_text.substr(0, at_end ? m_text.size() : index);
  const std::size_t last_break = before.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  const auto line = static_cast<std::size_t>(1 + std::count(before.begin(), before.end(), '\n'));
  return record_failure(message, line, before.size() - line_start + (at_end ? 0 : 1));
}

// The first failure wins: a later one leaves the message and place alone. The answer is false in
// both cases, so callers can return it directly.
bool TextReader::record_failure(std::string_view message, std::size_t line, std::size_t column) {
  if (m_failed) return false;
  m_failed = true;
  m_message.assign(message);
  m_message += " at line ";
  m_message += std::to_string(line);
  m_message += " column ";
  m_message += std::to_string(column);
  return false;
}

// Names the last byte consumed, so it fits only after the cursor has moved past the offending
// text. With nothing consumed there is no such byte, and column 0 is reported.
bool TextReader::fail_here(std::string_view message) {
  if (m_pos == 0) return record_failure(message, 1, 0);
  return fail_at(m_pos - 1, message);
}

bool TextReader::fail_next(std::string_view message) { return fail_at(m_pos, message); }

Error TextReader::error() const { return Error{m_message, ErrorKind::InvalidArgs}; }

// The cursor stops on the first byte that differs: `nulx` fails at column 4. What follows the word
// is not looked at, so in `nullx` the x is left for the next step to refuse.
bool TextReader::read_literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (m_pos >= m_text.size()) return fail_next("EOF while parsing a value");
    if (m_text[m_pos] != word[i]) return fail_next("invalid literal");
    ++m_pos;
  }
  return true;
}

// The cursor must stand on a '-' or a digit, because the first byte is read without a bounds
// check. `literal` is a view into the text, not a copy.
bool TextReader::scan_number(std::string_view& literal, bool& integer) {
  const std::size_t start = m_pos;
  const bool negative = m_text[m_pos] == '-';
  if (negative) ++m_pos;
  // Reads past the end as '\0', which matches no digit, sign, point or exponent, so the checks
  // below need no bounds tests.
  auto at = [&](std::size_t i) { return i < m_text.size() ? m_text[i] : '\0'; };
  // A leading zero stands alone: `012` yields the literal `0` and leaves `12` for the caller's
  // next step to refuse.
  if (at(m_pos) == '0') {
    ++m_pos;
  } else if (is_ascii_digit(at(m_pos))) {
    while (is_ascii_digit(at(m_pos))) ++m_pos;
  } else {
    return m_pos >= m_text.size() ? fail_next("EOF while parsing a value") : fail_next("invalid number");
  }
  integer = true;
  if (at(m_pos) == '.') {
    ++m_pos;
    if (!is_ascii_digit(at(m_pos))) return fail_next("invalid number");
    while (is_ascii_digit(at(m_pos))) ++m_pos;
    integer = false;
  }
  if (at(m_pos) == 'e' || at(m_pos) == 'E') {
    ++m_pos;
    if (at(m_pos) == '+' || at(m_pos) == '-') ++m_pos;
    if (!is_ascii_digit(at(m_pos))) return fail_next("invalid number");
    while (is_ascii_digit(at(m_pos))) ++m_pos;
    integer = false;
  }
  literal = m_text.substr(start, m_pos - start);
  return true;
}

bool TextReader::skip_number() {
  std::string_view literal;
  bool integer = false;
  if (!scan_number(literal, integer)) return false;
  // Without an exponent, a literal this short is far within the range.
  constexpr std::size_t kSurelyFinite = 300;
  // At most 299 digits stay below 1e299, while the largest double is about 1.8e308. Longer
  // literals and those with an exponent are converted, so skipping refuses the same numbers as
  // read_number.
  if (literal.size() < kSurelyFinite && literal.find_first_of("eE") == std::string_view::npos) return true;
  if (std::isinf(read_decimal_literal(literal))) return fail_here("number out of range");
  return true;
}

bool TextReader::read_number(Json& out) {
  std::string_view literal;
  bool integer = false;
  if (!scan_number(literal, integer)) return false;
  const bool negative = literal.front() == '-';
  if (integer) {
    // Integers keep their exact value while they fit; larger ones are kept
    // as written, as parse_request does.
    std::uint64_t value = 0;
    bool overflow = false;
    for (char ch : literal.substr(negative ? 1 : 0)) {
      const auto digit = static_cast<std::uint64_t>(ch - '0');
      // Tested before multiplying, as the product could wrap unnoticed. With value
      // 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum, but for 6 the bound
      // drops to 1844674407370955160 and overflow is set.
      if (value > (UINT64_MAX - digit) / 10) {
        overflow = true;
        break;
      }
      value = value * 10 + digit;
    }
    if (!overflow && !negative) {
      out = value;
      return true;
    }
    // The negative side reaches one further than the positive one. For -9223372036854775808 the
    // value is exactly 2^63; negating it as unsigned avoids signed overflow, and the cast gives
    // the smallest int64.
    if (!overflow && value <= (std::uint64_t{1} << 63)) {
      out = static_cast<std::int64_t>(0 - value);
      return true;
    }
  }
  // Integers that fit neither 64-bit type also arrive here. For them the double serves only as a
  // range check, and the literal's digits are what is kept.
  const double value = read_decimal_literal(literal);
  if (std::isinf(value)) return fail_here("number out of range");
  if (integer) {
    out = wide_integer(literal);
  } else {
    out = value;
  }
  return true;
}

// Starts just after the backslash and appends the decoded character to `out` without clearing it.
bool TextReader::read_escape(std::string& out) {
  if (m_pos >= m_text.size()) return fail_next("EOF while parsing a string");
  const char ch = m_text[m_pos++];
  switch (ch) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default:
      // Steps back so that the failure names the unknown letter and not the byte after it.
      --m_pos;
      return fail_next("invalid escape");
  }
  // Moves on only past accepted digits, so a failure names the exact byte that is no hex digit.
  auto hex4 = [&](std::uint32_t& cp) {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (m_pos >= m_text.size()) return fail_next("EOF while parsing a string");
      const int v = hex_value(m_text[m_pos]);
      if (v < 0) return fail_next("invalid escape");
      cp = cp * 16 + static_cast<std::uint32_t>(v);
      ++m_pos;
    }
    return true;
  };
  std::uint32_t cp = 0;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail_here("lone trailing surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (m_pos + 1 >= m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u') {
      return fail_here("lone leading surrogate in hex escape");
    }
    m_pos += 2;
    std::uint32_t low = 0;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  text::append_utf8(out, cp);
  return true;
}

// The cursor must already stand on the opening quote, which scan_string steps over without
// checking. After a failure `out` may hold the part decoded so far.
bool TextReader::read_string(std::string& out) {
  out.clear();
  return scan_string(&out);
}

bool TextReader::scan_string(std::string* out) {
  ++m_pos;  // the opening quote
  for (;;) {
    const std::size_t run = m_pos;
    // Plain bytes are taken as one run; the loop then handles the single byte that stopped it, or
    // the end of the text.
    m_pos = plain_string_end(m_pos);
    if (out != nullptr) out->append(m_text, run, m_pos - run);
    if (m_pos >= m_text.size()) return fail_next("EOF while parsing a string");
    const auto b = static_cast<unsigned char>(m_text[m_pos]);
    if (b == '"') {
      ++m_pos;
      return true;
    }
    if (b == '\\') {
      ++m_pos;
      // A skipped string's escapes are checked all the same.
      if (out == nullptr) m_scratch.clear();
      if (!read_escape(out != nullptr ? *out : m_scratch)) return false;
    } else if (b < 0x20) {
      return fail_next("control character (\\u0000-\\u001F) found while parsing a string");
    } else {
      // Non-ASCII text is checked one sequence per turn. The cursor moves only after the check, so
      // a failure names the sequence's first byte.
      std::size_t consumed = 0;
      const std::size_t length = text::utf8_sequence(m_text, m_pos, consumed);
      if (length == 0) return fail_next("invalid unicode code point");
      if (out != nullptr) out->append(m_text, m_pos, length);
      m_pos += length;
    }
  }
}

bool TextReader::read_scalar(Json& out) {
  const char ch = peek();
  switch (ch) {
    case 'n':
      if (!read_literal("null")) return false;
      out = nullptr;
      return true;
    case 't':
      if (!read_literal("true")) return false;
      out = true;
      return true;
    case 'f':
      if (!read_literal("false")) return false;
      out = false;
      return true;
    case '"': {
      // Decoded into a local first, so a bad string leaves `out` as it was.
      std::string text;
      if (!read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    // read_json and skip_value handle brackets before calling here, so the two container cases
    // serve direct callers. m_depth is not raised for them.
    case '[':
      ++m_pos;
      out = Json::array();
      return true;
    case '{':
      ++m_pos;
      out = Json::object();
      return true;
    default:
      if (ch == '-' || is_ascii_digit(ch)) return read_number(out);
      return m_pos >= m_text.size() ? fail_next("EOF while parsing a value") : fail_next("expected value");
  }
}

// The caller has already seen the bracket; it is not checked here. The depth is tested before the
// cursor moves, so the failure names the bracket that goes too deep.
bool TextReader::enter_array() {
  if (++m_depth > kMaxDepth) return fail_next("recursion limit exceeded");
  ++m_pos;
  return true;
}

bool TextReader::enter_object() {
  if (++m_depth > kMaxDepth) return fail_next("recursion limit exceeded");
  ++m_pos;
  return true;
}

// Called with the cursor on the closing bracket that the caller has just matched, and undoes the
// depth count of the enter call.
bool TextReader::leave_container() {
  ++m_pos;
  --m_depth;
  return true;
}

// False means failure; the end of the array is a true answer with `more` false. In `[1,2]` the
// first call stops at 1, the second takes the comma and stops at 2, and the third takes the
// bracket.
bool TextReader::next_element(bool& first, bool& more) {
  if (m_failed) return false;
  const char ch = peek();
  if (ch == ']') {
    more = false;
    return leave_container();
  }
  if (m_pos >= m_text.size()) return fail_next("EOF while parsing a list");
  if (!first) {
    if (ch != ',') return fail_next("expected `,` or `]`");
    ++m_pos;
    // Only a closing bracket is refused here. A second comma or the end of the text is left for
    // the value reader to report.
    if (peek() == ']') return fail_next("trailing comma");
  }
  first = false;
  more = true;
  return true;
}

bool TextReader::next_key(bool& first, bool& more, std::string_view& key) {
  if (m_failed) return false;
  char ch = peek();
  if (ch == '}') {
    more = false;
    return leave_container();
  }
  if (m_pos >= m_text.size()) return fail_next("EOF while parsing an object");
  if (!first) {
    if (ch != ',') return fail_next("expected `,` or `}`");
    ++m_pos;
    ch = peek();
    if (ch == '}') return fail_next("trailing comma");
    if (m_pos >= m_text.size()) return fail_next("EOF while parsing an object");
  }
  first = false;
  if (ch != '"') return fail_next("key must be a string");
  // A key of plain ASCII without escapes is viewed where it stands.
  const std::size_t start = m_pos + 1;
  // When the run ends at a quote, the key needs no decoding and no copy.
  const std::size_t end = plain_string_end(start);
  if (end < m_text.size() && m_text[end] == '"') {
    key = m_text.substr(start, end - start);
    m_pos = end + 1;
  } else {
    // The cursor still stands on the opening quote, so the key is read again from its start. This
    // path also gives broken keys their proper message. The view then points into m_key, which a
    // nested object's key may overwrite.
    if (!read_string(m_key)) return false;
    key = m_key;
  }
  if (peek() != ':') {
    return m_pos >= m_text.size() ? fail_next("EOF while parsing an object") : fail_next("expected `:`");
  }
  ++m_pos;
  more = true;
  return true;
}

// Recursion is bounded by the depth check in the enter functions. After a failure `out` can hold a
// partly filled container.
bool TextReader::read_json(Json& out) {
  const char ch = peek();
  if (ch == '[') {
    if (!enter_array()) return false;
    out = Json::array();
    auto& elements = out.get_ref<Json::array_t&>();
    bool first = true;
    bool more = false;
    for (;;) {
      if (!next_element(first, more)) return false;
      if (!more) return true;
      // The element is added as null and filled in place. The reference stays valid because the
      // nested call touches only that element, never this array.
      elements.emplace_back();
      if (!read_json(elements.back())) return false;
    }
  }
  if (ch == '{') {
    if (!enter_object()) return false;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    // The object's own emplace looks for the key among all the members
    // before it: past a few members the keys are found through a hash, so
    // an object is read in time linear in its size.
    constexpr std::size_t kScannedMembers = 16;
    std::unordered_map<std::string, std::size_t> places;
    bool first = true;
    bool more = false;
    std::string_view key;
    for (;;) {
      if (!next_key(first, more, key)) return false;
      if (!more) return true;
      // A repeated key keeps its first place and takes the last value.
      std::size_t place = members.size();
      if (members.size() < kScannedMembers) {
        const auto it = members.emplace(std::string(key), nullptr).first;
        // An index is kept rather than an iterator, so both branches name the member the same way.
        // In {"a":1,"b":2,"a":3} the third key gets place 0, and 3 replaces 1 there.
        place = static_cast<std::size_t>(it - members.begin());
      } else {
        // The table is filled once, on the first key met with sixteen members present; from then
        // on it is never empty and grows with each new key.
        if (places.empty()) {
          for (auto it = members.begin(); it != members.end(); ++it) {
            places.emplace(it->first, static_cast<std::size_t>(it - members.begin()));
          }
        }
        const auto [known, added] = places.emplace(std::string(key), members.size());
        // Appends straight to the underlying sequence, skipping the object's own key search. That
        // is valid only because `added` has just shown the key to be new; otherwise the object
        // would hold it twice.
        if (added) members.Container::emplace_back(known->first, nullptr);
        place = known->second;
      }
      if (!read_json((members.begin() + static_cast<std::ptrdiff_t>(place))->second)) return false;
    }
  }
  if (!read_scalar(out)) return false;
  // read_scalar gives integers beyond both 64-bit ranges in the wide form; here that form is
  // replaced by what wide_integer_value makes of it.
  if (wide_integer_text(out)) out = wide_integer_value(out);
  return true;
}

bool TextReader::skip_value_text(std::string_view& out) {
  // Moves to the value's first byte before the start is noted, so the view carries no leading
  // white space: ` [1, 2] ,` gives `[1, 2]`.
  peek();
  const std::size_t start = m_pos;
  if (!skip_value()) return false;
  out = m_text.substr(start, m_pos - start);
  return true;
}

bool TextReader::skip_value() {
  const char ch = peek();
  bool first = true;
  bool more = false;
  if (ch == '[') {
    if (!enter_array()) return false;
    for (;;) {
      if (!next_element(first, more)) return false;
      if (!more) return true;
      if (!skip_value()) return false;
    }
  }
  if (ch == '{') {
    if (!enter_object()) return false;
    std::string_view key;
    for (;;) {
      if (!next_key(first, more, key)) return false;
      if (!more) return true;
      if (!skip_value()) return false;
    }
  }
  // Strings and numbers are checked without being kept.
  if (ch == '"') return scan_string(nullptr);
  if (ch == '-' || is_ascii_digit(ch)) return skip_number();
  // Only the three literals, a byte that starts no value, or the end of the text remain, so
  // read_scalar does the check and its result is dropped.
  Json scalar;
  return read_scalar(scalar);
}

// Needed after the top value because the value functions ignore what follows: `1 2` reads as 1 and
// fails only here, at column 3.
bool TextReader::finish() {
  if (m_failed) return false;
  peek();
  if (m_pos < m_text.size()) return fail_next("trailing characters");
  return true;
}

}  // namespace mq::json
