/*
 * Checks JSON encoding by reaching the same bytes along independent routes. Fixed tables pin plain
 * values and records in two forms: text in declaration order, and value text with sorted keys. A
 * seeded generator fills a record with nested records, pairs and free JSON while it builds a
 * Python expression of the same raw values. A Python script evaluates that expression, and its
 * dump must equal the value form line by line. The same generator also compares the direct writers
 * with encoding to a value first, and the last test compares edits made during writing with edits
 * made on the value.
 */
#include "core/json/encode.hpp"
#include "core/json/encode_value.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/json/writer.hpp"
#include "support/temp_dir.hpp"

namespace mq::json {
namespace {

TEST(JsonEncode, PlainValuesInBothForms) {
  struct Case {
    const char* label;
    Json value;
    const char* text;
  };
  // Whole doubles keep their `.0`, large ones use an exponent without a plus sign, and NaN becomes
  // null because JSON has no spelling for it. The `u8` row guards against a byte being written as
  // a character.
  const Case cases[] = {
      {"whole double", encode(3.0), "3.0"},
      {"large double", encode(1e20), "1e20"},
      {"nan", encode(std::numeric_limits<double>::quiet_NaN()), "null"},
      {"i32", encode(std::int32_t{-5}), "-5"},
      {"i64 min", encode(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"u8", encode(std::uint8_t{200}), "200"},
      {"u32", encode(std::uint32_t{4294967295u}), "4294967295"},
      {"bool", encode(true), "true"},
      {"string", encode(std::string("a\"b")), R"("a\"b")"},
      {"absent optional", encode(std::optional<std::string>{}), "null"},
      {"present optional", encode(std::optional<double>{2.0}), "2.0"},
      {"empty list", encode(std::vector<std::int64_t>{}), "[]"},
      {"list of bool", encode(std::vector<bool>{true, false}), "[true,false]"},
      {"pair", encode(std::pair<std::string, double>{"x", 1.0}), R"(["x",1.0])"},
      {"list of optional", encode(std::vector<std::optional<std::int32_t>>{1, std::nullopt}), "[1,null]"},
      {"json", encode(Json::parse(R"({"b":1.0,"a":[]})")), R"({"b":1.0,"a":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(write_text(c.value), c.text);
  }
  // `write_text` keeps the order in which keys were inserted, while `write_value` sorts them, so
  // the same object gives two texts.
  EXPECT_EQ(write_value(encode(Json::parse(R"({"b":1.0,"a":[]})"))), R"({"a":[],"b":1.0})");
  // Encoding a value that is already JSON must leave it unchanged, so the same expected texts
  // apply again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encode_text(c.value), c.text);
  }
  // Here the C++ containers go to `encode_text` directly, without a call to `encode` first. An
  // absent optional list is null, not an empty list.
  EXPECT_EQ(encode_text(std::vector<std::pair<std::string, double>>{{"x", 1.0}}), R"([["x",1.0]])");
  EXPECT_EQ(encode_text(std::optional<std::vector<std::uint8_t>>{}), "null");
}

// The fields are not in alphabetical order, so the text form and the sorted value form of this
// record differ.
struct ClientRow {
  std::int64_t id = 0;
  std::optional<std::string> local_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> dni;
  std::optional<std::string> dni_kind;
  std::optional<std::string> adresse;
};
// None of the optional fields is marked as left out, so each absent one is written as null under
// its key.
constexpr auto json_record(const ClientRow*) {
  return record_fields<ClientRow>(
      "ClientRow", field("id", &ClientRow::id), field("local_id", &ClientRow::local_id),
      field("name", &ClientRow::name), field("code", &ClientRow::code), field("email", &ClientRow::email),
      field("phone", &ClientRow::phone), field("dni", &ClientRow::dni), field("dni_kind", &ClientRow::dni_kind),
      field("adresse", &ClientRow::adresse));
}

// The member initializers are the test data: the table encodes a default-constructed object.
struct Amounts {
  double three = 3;
  double tenth = 0.1;
  double large = 1e20;
  double not_a_number = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::string> tags;
};
constexpr auto json_record(const Amounts*) {
  return record_fields<Amounts>("Amounts", field("three", &Amounts::three), field("tenth", &Amounts::tenth),
                                field("large", &Amounts::large), field("not_a_number", &Amounts::not_a_number),
                                field("tags", &Amounts::tags));
}

struct Card {
  std::string title;
  std::optional<std::string> hint;
};
constexpr auto json_record(const Card*) {
  return record_fields<Card>("Card", field("title", &Card::title), field("hint", &Card::hint).left_out_when_absent());
}

// `cards` and `rows` are both lists, but only `cards` is marked to disappear when empty; an empty
// `rows` stays as `[]`.
struct Report {
  std::string title;
  std::vector<Card> cards;
  std::vector<std::string> rows;
  std::optional<std::string> note;
};
constexpr auto json_record(const Report*) {
  return record_fields<Report>("Report", field("title", &Report::title),
                               field("cards", &Report::cards).left_out_when_empty(), field("rows", &Report::rows),
                               field("note", &Report::note).left_out_when_absent());
}

// The text form (encode_text), and the value form (encode, then write_value).
TEST(JsonEncode, ResultRecordsInBothForms) {
  struct Case {
    const char* label;
    std::string text_form;
    std::string value_form;
    const char* expected_text;
    const char* expected_value;
  };
  ClientRow client;
  client.id = 7;
  client.name = "Ana";
  Report report;
  report.title = "Ventas";
  // Copied before cards and a note are added, because the table needs the bare report as well as
  // the filled one.
  Report report_with_cards = report;
  report_with_cards.cards = {{"Total", std::nullopt}, {"Caja", "cerrada"}};
  report_with_cards.note = "n";
  const std::vector<Card> cards = {{"a", "b"}};
  const Case cases[] = {
      {"absent optional texts are null", encode_text(client), write_value(encode(client)),
       R"({"id":7,"local_id":null,"name":"Ana","code":null,"email":null,"phone":null,"dni":null,"dni_kind":null,"adresse":null})",
       R"({"adresse":null,"code":null,"dni":null,"dni_kind":null,"email":null,"id":7,"local_id":null,"name":"Ana","phone":null})"},
      {"number notation and an empty list", encode_text(Amounts{}), write_value(encode(Amounts{})),
       R"({"three":3.0,"tenth":0.1,"large":1e20,"not_a_number":null,"tags":[]})",
       R"({"large":1e20,"not_a_number":null,"tags":[],"tenth":0.1,"three":3.0})"},
      {"keys left out when empty or absent", encode_text(report), write_value(encode(report)),
       R"({"title":"Ventas","rows":[]})", R"({"rows":[],"title":"Ventas"})"},
      {"the same keys when they hold something", encode_text(report_with_cards),
       write_value(encode(report_with_cards)),
       R"({"title":"Ventas","cards":[{"title":"Total"},{"title":"Caja","hint":"cerrada"}],"rows":[],"note":"n"})",
       R"({"cards":[{"title":"Total"},{"hint":"cerrada","title":"Caja"}],"note":"n","rows":[],"title":"Ventas"})"},
      {"a list answer", encode_text(cards), write_value(encode(cards)), R"([{"title":"a","hint":"b"}])",
       R"([{"hint":"b","title":"a"}])"},
      {"an absent optional record", encode_text(std::optional<Card>{}), write_value(encode(std::optional<Card>{})),
       "null", "null"},
  };
  // The last check parses both texts again. Objects in the parsed values compare equal whatever
  // their key order, so a mismatch there means that content differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.text_form, c.expected_text);
    EXPECT_EQ(c.value_form, c.expected_value);
    // The two forms differ only in key order.
    EXPECT_EQ(nlohmann::json::parse(c.text_form), nlohmann::json::parse(c.value_form));
  }
}

// A record holding every kind, filled at random; the oracle below rebuilds
// it independently from a description of its raw values.
struct Leaf {
  std::string label;
  double amount = 0;
  std::optional<std::int64_t> ref;
};
// The order of these fields must match both the order in which the generator describes a leaf and
// the `LEAF` list in the script, which pairs names with values by position.
constexpr auto json_record(const Leaf*) {
  return record_fields<Leaf>("Leaf", field("label", &Leaf::label), field("amount", &Leaf::amount),
                             field("ref", &Leaf::ref));
}

// A new field has to be added in four places: this struct, its field list, `Filler::sample` and
// the `SAMPLE` list in the script. The script asserts the number of values, so a forgotten one is
// noticed there, but two swapped entries would only show up as differing output.
struct Sample {
  std::int64_t id = 0;
  std::int32_t small = 0;
  std::uint8_t tiny = 0;
  std::uint32_t count = 0;
  double amount = 0;
  bool flag = false;
  std::string text;
  std::optional<std::string> note;
  std::optional<double> rate;
  std::vector<Leaf> leaves;
  std::vector<std::pair<std::string, double>> pairs;
  Json free;
  std::optional<std::string> hint;
  std::vector<double> values;
};
constexpr auto json_record(const Sample*) {
  return record_fields<Sample>(
      "Sample", field("id", &Sample::id), field("small", &Sample::small), field("tiny", &Sample::tiny),
      field("count", &Sample::count), field("amount", &Sample::amount), field("flag", &Sample::flag),
      field("text", &Sample::text), field("note", &Sample::note), field("rate", &Sample::rate),
      field("leaves", &Sample::leaves), field("pairs", &Sample::pairs), field("free", &Sample::free),
      field("hint", &Sample::hint).left_out_when_absent(), field("values", &Sample::values).left_out_when_empty());
}

// Builds random values and, beside them, a Python expression describing the
// same raw values: doubles by their exact hexadecimal form, texts by their
// bytes, records as the list of their field values.
class Filler {
 public:
  // A fixed seed repeats the same records from run to run. The engine's sequence is set by the C++
  // standard but the distributions are not, so another standard library may produce other records.
  explicit Filler(unsigned seed) : m_gen(seed) {}

  // Starts `d` afresh, then fills the fields in declaration order. The helpers return a value and
  // append its description in the same call, so each call has to stand exactly where its field
  // belongs in the list.
  Sample sample(std::string& d) {
    Sample s;
    d = "Sample([";
    s.id = integer<std::int64_t>(d);
    d += ',';
    s.small = integer<std::int32_t>(d);
    d += ',';
    s.tiny = integer<std::uint8_t>(d);
    d += ',';
    s.count = integer<std::uint32_t>(d);
    d += ',';
    s.amount = number(d);
    d += ',';
    s.flag = pick(2) == 1;
    d += s.flag ? "True," : "False,";
    s.text = text(d);
    d += ',';
    s.note = maybe_text(d);
    d += ',';
    // When no rate is drawn the member stays empty, and the description must still hold a `None`
    // to keep later values in their positions.
    if (pick(2)) {
      s.rate = number(d);
    } else {
      d += "None";
    }
    d += ",[";
    // Counting down draws the length once; a `pick` in the loop condition would draw a new limit
    // on each round. The comma after each element is harmless, since Python allows a trailing one.
    for (int i = pick(3); i > 0; --i) {
      Leaf leaf;
      d += "Leaf([";
      leaf.label = text(d);
      d += ',';
      leaf.amount = number(d);
      d += ',';
      if (pick(2)) {
        leaf.ref = integer<std::int64_t>(d);
      } else {
        d += "None";
      }
      d += "]),";
      s.leaves.push_back(std::move(leaf));
    }
    d += "],[";
    for (int i = pick(3); i > 0; --i) {
      std::pair<std::string, double> pair;
      // A pair is described as a two-element list because that is how it is encoded.
      d += '[';
      pair.first = text(d);
      d += ',';
      pair.second = number(d);
      d += "],";
      s.pairs.push_back(std::move(pair));
    }
    d += "],";
    s.free = free_value(d, 0);
    d += ',';
    s.hint = maybe_text(d);
    d += ",[";
    // The product is zero in five cases out of eight (1/2 + 1/2 * 1/4), so the rule that leaves
    // out an empty list is exercised often. Otherwise the list has one to three numbers.
    for (int i = pick(2) * pick(4); i > 0; --i) {
      s.values.push_back(number(d));
      d += ',';
    }
    // Closes the list of values, the list of fields and the `Sample` call, in that order.
    d += "]])";
    return s;
  }

 private:
  // Gives 0 to n - 1 inclusive, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_gen); }

  // Draws the smallest value, the largest value or a number from -1000 to 1000, each a third of
  // the time. The draw is made in 64 bits because the standard distribution does not support 8-bit
  // types. For unsigned types the cast wraps: -1000 becomes 24 as a `uint8_t`. The description is
  // made from the converted value, so both sides still agree.
  template <class I>
  I integer(std::string& d) {
    I value;
    switch (pick(3)) {
      case 0: value = std::numeric_limits<I>::min(); break;
      case 1: value = std::numeric_limits<I>::max(); break;
      default: value = static_cast<I>(std::uniform_int_distribution<std::int64_t>(0, 2000)(m_gen) - 1000);
    }
    d += std::to_string(value);
    return value;
  }

  double number(std::string& d) {
    // The values sit around the points where notation changes: 9999999999999998.0 is still written
    // plainly and 1e16 is not, 1e-5 is written plainly and 1e-6 is not. Others are the smallest
    // and largest positive finite doubles and a sum that needs 17 digits. The `pick(15)` below
    // must follow the length of this array.
    static constexpr double kEdges[] = {0.0,  -0.0, 3.0,  0.1, 1e20, 1e16, 9999999999999998.0, 1e-5,
                                        1e-6, 0.000025, 1.5e-7, 5e-324, 1.7976931348623157e308, 100.0,
                                        0.30000000000000004};
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double value = 0;
    switch (pick(6)) {
      case 0: value = kEdges[pick(15)]; break;
      case 1: value = std::numeric_limits<double>::quiet_NaN(); break;
      case 2: value = pick(2) ? kInf : -kInf; break;
      case 3: value = pick(200000) / 100.0 - 1000.0; break;
      case 4: value = std::uniform_real_distribution<double>(1, 10)(m_gen) * std::pow(10.0, pick(40) - 20); break;
      default: {
        // Any bit pattern is a possible double, so this reaches subnormals, infinities and NaNs
        // that arithmetic would rarely give. Copying the bytes reinterprets them without
        // converting the integer.
        const std::uint64_t bits = std::uniform_int_distribution<std::uint64_t>()(m_gen);
        std::memcpy(&value, &bits, sizeof value);
      }
    }
    char buf[64];
    // Hexadecimal form carries the double over without decimal rounding: 3.0 becomes
    // `F('1.8p+1')`. No `0x` prefix is written, and Python's `float.fromhex` does not need one.
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::hex).ptr;
    d += "F('";
    d.append(buf, end);
    d += "')";
    return value;
  }

  static void append_hex(std::string& d, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    d += "S('";
    for (char ch : bytes) {
      // Where `char` is signed, a byte such as 0xc3 is negative, and shifting it would give a
      // negative index into the digits. Converted first, it gives `c3`.
      const auto byte = static_cast<unsigned char>(ch);
      d += kHex[byte >> 4];
      d += kHex[byte & 0xF];
    }
    d += "')";
  }

  // Quotes, escapes, controls, NUL, DEL, accents, an emoji, U+2028 and
  // invalid UTF-8.
  std::string text(std::string& d) {
    // The NUL piece needs an explicit length, since a view made from a plain literal stops at the
    // first NUL and would be empty. Invalid bytes stay raw in the value, and the script decodes
    // them with replacement characters, so the encoder must substitute the same number of them.
    // The `pick(25)` below must follow the length of this array.
    static constexpr std::string_view kPieces[] = {
        "a",  "Z",    " ",    "\"",   "\\",       "/",           "\n",               "\r",
        "\t", "\b",   "\f",   "\x01", "\x1f",     "\x7f",        "\xc3\xa9",         "\xe2\x82\xac",
        "1",  "\xff", "\xc3", "{}",   "\xc0\xaf", "\xed\xa0\x80", "\xf0\x9f\x98\x80", "\xe2\x80\xa8",
        std::string_view("\0", 1)};
    std::string value;
    for (int i = pick(6); i > 0; --i) value += kPieces[pick(25)];
    append_hex(d, value);
    return value;
  }

  std::optional<std::string> maybe_text(std::string& d) {
    if (pick(2)) return text(d);
    d += "None";
    return std::nullopt;
  }

  Json free_value(std::string& d, int depth) {
    // From depth 2 on only the six scalar cases can be drawn, so arrays and objects occur at
    // depths 0 and 1 and the recursion ends.
    switch (pick(depth >= 2 ? 6 : 8)) {
      case 0: d += "None"; return nullptr;
      case 1: d += "True"; return true;
      case 2: return integer<std::int64_t>(d);
      case 3: {
        // The ten largest unsigned 64-bit values do not fit a signed integer, so they show whether
        // unsigned numbers keep their own path through the writer.
        const std::uint64_t value = std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(pick(10));
        d += std::to_string(value);
        return value;
      }
      case 4: return number(d);
      case 5: return text(d);
      case 6: {
        // Starts as an array rather than null, because with no elements drawn the description
        // reads `[]`.
        Json out = Json::array();
        d += '[';
        for (int i = pick(4); i > 0; --i) {
          out.push_back(free_value(d, depth + 1));
          d += ',';
        }
        d += ']';
        return out;
      }
      default: {
        // Valid UTF-8 keys only: keys with invalid sequences sort by their
        // bytes here and by their replaced text in Python.
        static constexpr std::string_view kKeys[] = {"b", "a", "B", "_", "aa", "", "\xc3\xa9", "z\xc3\xa9",
                                                     "\xf0\x9f\x98\x80", "1"};
        Json out = Json::object();
        d += '{';
        // Each key is visited once and kept one time in three, so no object has duplicates. The
        // insertion order is deliberately unsorted, and bytewise order of valid UTF-8 equals
        // Python's order by code point, so the sorted results can be compared.
        for (std::string_view key : kKeys) {
          if (pick(3) != 0) continue;
          append_hex(d, key);
          d += ':';
          out[std::string(key)] = free_value(d, depth + 1);
          d += ',';
        }
        d += '}';
        return out;
      }
    }
  }

  // All draws share this one engine, so adding or moving a draw changes every value after it for
  // the same seed.
  std::mt19937_64 m_gen;
};

// Python's json.dumps with sorted keys and compact separators, on values it
// rebuilds itself; this system's number notation is written out by hand from
// Python's shortest repr.
constexpr std::string_view kOracle = R"PY(
import decimal, json, math, sys

floats = []
def F(h):
    floats.append(float.fromhex(h))
    return "\ue000%d\ue000" % (len(floats) - 1)
def S(h):
    return bytes.fromhex(h).decode("utf-8", "replace")

LEAF = ["label", "amount", "ref"]
SAMPLE = ["id", "small", "tiny", "count", "amount", "flag", "text", "note", "rate", "leaves", "pairs", "free",
          "hint", "values"]
def Leaf(values):
    assert len(values) == len(LEAF)
    return dict(zip(LEAF, values))
def Sample(values):
    assert len(values) == len(SAMPLE)
    out = dict(zip(SAMPLE, values))
    if out["hint"] is None:
        del out["hint"]
    if out["values"] == []:
        del out["values"]
    return out

def number(x):
    if math.isnan(x) or math.isinf(x):
        return "null"
    if x == 0:
        return "-0.0" if math.copysign(1.0, x) < 0 else "0.0"
    sign = "-" if x < 0 else ""
    t = decimal.Decimal(repr(abs(x))).as_tuple()
    digits = "".join(map(str, t.digits))
    exp = len(digits) + t.exponent - 1
    digits = digits.rstrip("0") or "0"
    if exp < -5 or exp >= 16:
        return sign + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e" + str(exp)
    if exp < 0:
        return sign + "0." + "0" * (-exp - 1) + digits
    if len(digits) <= exp + 1:
        return sign + digits + "0" * (exp + 1 - len(digits)) + ".0"
    return sign + digits[:exp + 1] + "." + digits[exp + 1:]

for line in open(sys.argv[1], encoding="ascii").read().split("\n"):
    if not line:
        continue
    floats.clear()
    out = json.dumps(eval(line), sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    for i, x in enumerate(floats):
        out = out.replace('"\ue000%d\ue000"' % i, number(x))
    sys.stdout.buffer.write(out.encode("utf-8") + b"\n")
)PY";

// The script evaluates each line, where `F` stores the double and leaves a numbered marker string
// in its place. After the dump, each marker and its quotes are replaced by the number in this
// notation. For 1e20 the decimal has the single digit 1 and exponent 20, so exp is 1 + 20 - 1 =
// 20; that is at least 16 and gives `1e20`.
TEST(JsonEncode, ValueFormMatchesPythonSortedCompactDump) {
  const std::filesystem::path python = "/usr/bin/python3";
  if (!std::filesystem::exists(python)) GTEST_SKIP() << python << " is not installed";
  mq::testing::TempDir dir;
  Filler filler(20240602);
  std::vector<std::string> expected;
  {
    // The script file closes at the end of this statement and the records file at the end of the
    // block, so both are flushed to disk before Python opens them.
    std::ofstream(dir / "oracle.py") << kOracle;
    std::ofstream input(dir / "records.txt");
    for (int i = 0; i < 400; ++i) {
      std::string description;
      const Sample sample = filler.sample(description);
      // One record takes one line. Texts are described in hexadecimal, so a newline inside a text
      // cannot split the record.
      input << description << '\n';
      expected.push_back(write_value(encode(sample)));
    }
  }
  const std::string command = python.string() + " " + (dir / "oracle.py").string() + " " +
                              (dir / "records.txt").string() + " > " + (dir / "out.txt").string();
  // A Python exception, such as a failed length assertion, gives a nonzero status and stops the
  // test before any output is compared.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::stringstream answer;
  answer << std::ifstream(dir / "out.txt", std::ios::binary).rdbuf();
  const std::string all = answer.str();
  std::size_t start = 0;
  // Splitting at newlines is sound because both encoders escape a newline inside a text. The first
  // mismatch ends the test, as `start` would no longer be reliable after a missing line.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the oracle answered " << i << " lines";
    ASSERT_EQ(all.substr(start, end - start), expected[i]) << "record " << i;
    start = end + 1;
  }
}

// The text written straight from a record is the text of its value.
TEST(JsonEncode, DirectTextEqualsTheWrittenValue) {
  Filler filler(7);
  for (int i = 0; i < 500; ++i) {
    std::string description;
    const Sample sample = filler.sample(description);
    // The description is printed on failure, so the exact record can be rebuilt from it.
    ASSERT_EQ(encode_text(sample), write_text(encode(sample))) << description;
  }
}


// The value form written straight from a record is the text of its value,
// nested records, pairs and free JSON values included.
TEST(JsonEncode, ValueFormWrittenStraightEqualsTheWrittenValue) {
  Filler filler(11);
  for (int i = 0; i < 500; ++i) {
    std::string description;
    const Sample sample = filler.sample(description);
    // Declared inside the loop because the writer appends: each record needs an empty string to
    // start from.
    std::string straight;
    append_value_encoded(straight, sample);
    ASSERT_EQ(straight, write_value(encode(sample))) << description;
  }
}

// Members set and keys erased as the record is written: the text of making
// the same changes on its value.
TEST(JsonEncode, ValueRecordWithMembersEqualsTheChangedValue) {
  // `hint` stays absent and `values` empty, so neither key is written unless a member sets it. The
  // keys of `free` and of its inner object are given out of order, so sorting has to reach nested
  // objects too.
  Sample sample;
  sample.id = 3;
  sample.text = "t";
  sample.note = "n";
  sample.leaves = {{"hoja", 1.5, std::nullopt}};
  sample.free = Json{{"z", 1}, {"a", Json::array({2, Json{{"y", 0}, {"b", 1}}})}};
  // Builds the expected text on a fresh value, erasing first and setting members afterwards. A key
  // named in both lists is therefore present with its new value, and of two members under one key
  // the later wins.
  const auto changed = [&](std::initializer_list<std::string_view> erased,
                           const std::vector<std::pair<std::string, Json>>& members) {
    Json value = encode(sample);
    for (const auto key : erased) value.erase(std::string(key));
    for (const auto& [key, v] : members) value[key] = v;
    return write_value(value);
  };
  // Takes the members as a parameter pack because each may have a different type; they are applied
  // while the record is being written.
  const auto straight = [&](std::initializer_list<std::string_view> erased, const auto&... members) {
    std::string out;
    append_value_record(out, sample, erased, members...);
    return out;
  };
  struct Case {
    const char* label;
    std::string straight;
    std::string expected;
  };
  // In sorted order `a` comes before `amount`, `m` falls between `leaves` and `note`, and `zz`
  // follows `tiny`, so members are merged at the start, in the middle and at the end. An absent
  // optional member is written as null, not dropped. The money row expects -1234 cents to appear
  // as -12.34.
  const Case cases[] = {
      {"nothing changed", straight({}), changed({}, {})},
      {"a member replaces a field", straight({}, set_member("amount", 2.5)), changed({}, {{"amount", 2.5}})},
      {"members before, between and after every key",
       straight({}, set_member("zz", std::int64_t{1}), set_member("a", std::string("x")), set_member("leaves", true),
                set_member("m", std::optional<std::int64_t>{})),
       changed({}, {{"zz", 1}, {"a", "x"}, {"leaves", true}, {"m", nullptr}})},
      {"a member where the field is left out while absent", straight({}, set_member("hint", std::string("h"))),
       changed({}, {{"hint", "h"}})},
      {"the last of two members under one key",
       straight({}, set_member("k", std::int64_t{1}), set_member("k", std::int64_t{2})), changed({}, {{"k", 2}})},
      {"fields erased, one set again as a member",
       straight({"text", "note", "count"}, set_member("note", std::optional<std::string>("otra"))),
       changed({"text", "note", "count"}, {{"note", "otra"}})},
      {"erasing a key the record does not write", straight({"values", "missing"}), changed({"values", "missing"}, {})},
      {"a money member", straight({}, set_member("amount", money::money_of_cents(-1234))), changed({}, {{"amount", -12.34}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.straight, c.expected);
  }
}

}  // namespace
}  // namespace mq::json
