/*
 * Checks how JSON text becomes C++ values and pins the refusal messages character for character.
 * In most tests the text goes through parse_request and then decode<T>; outcome folds the result
 * into one string for the case tables, and decoded hands back the value so that its content can be
 * checked. Record types describe themselves with json_record overloads, which pair the keys of the
 * text with members. One test instead gives decode_record an explicit table for a tuple. The tests
 * share no changing state, so their order does not matter.
 */
#include "core/json/decode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace mq::json {
namespace {

// Parses the text as a request's arguments and decodes it as T; answers the
// error message, or "ok".
template <class T>
std::string outcome(std::string_view text) {
  auto parsed = parse_request(text);
  // The prefix separates a text refused by the reader from a value refused by decode, so a row
  // expecting a decode message cannot pass on a parse failure.
  if (!parsed.ok()) return "parse: " + parsed.error().message;
  auto decoded = decode<T>(*parsed);
  if (!decoded.ok()) {
    // A decode failure must carry this kind as well as the right words, so each failing row checks
    // both. EXPECT is used because gtest's ASSERT needs a function returning void.
    EXPECT_EQ(decoded.error().kind, ErrorKind::InvalidArgs);
    return decoded.error().message;
  }
  return "ok";
}

// For texts that must decode. A failed EXPECT marks the test but does not leave the function, so a
// text expected to fail belongs in outcome instead.
template <class T>
T decoded(std::string_view text) {
  auto parsed = parse_request(text);
  EXPECT_TRUE(parsed.ok());
  auto value = decode<T>(*parsed);
  EXPECT_TRUE(value.ok()) << value.error().message;
  return std::move(value).value();
}

// One row of a table. Each outcome<T> has the same signature whatever T is, so a plain function
// pointer lets rows for different target types stand in one vector.
struct DecodeCase {
  const char* label;
  std::string (*run)(std::string_view);
  const char* text;
  const char* outcome;
};

// Runs the rows in order and goes on after a mismatch, so one run shows all the rows that differ.
// The label is put in the trace because a failure here would otherwise point at this loop and not
// at the row.
void check(const std::vector<DecodeCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.run(c.text), c.outcome);
  }
}

// Two refusals are kept apart: "invalid type" when the JSON value is not an integer, and "invalid
// value" when it is one but lies outside the target's range. Each range is tried at its limit and
// one step past it, such as 255 and 256 for u8.
TEST(JsonDecode, IntegerKindsCheckKindAndRange) {
  // A floating-point literal is refused even when it is whole, so 5.0 does not pass as 5. It is
  // named by its value and not by its spelling: 1e3 is reported as 1000.0. Digits inside a string
  // are not converted either.
  check({
      {"i32 max", outcome<std::int32_t>, "2147483647", "ok"},
      {"i32 min", outcome<std::int32_t>, "-2147483648", "ok"},
      {"i32 above", outcome<std::int32_t>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"i32 below", outcome<std::int32_t>, "-2147483649", "invalid value: integer `-2147483649`, expected i32"},
      {"i32 far above", outcome<std::int32_t>, "3000000000", "invalid value: integer `3000000000`, expected i32"},
      {"i32 whole float", outcome<std::int32_t>, "5.0", "invalid type: floating point `5.0`, expected i32"},
      {"i32 fraction", outcome<std::int32_t>, "1.5", "invalid type: floating point `1.5`, expected i32"},
      {"i32 exponent", outcome<std::int32_t>, "1e3", "invalid type: floating point `1000.0`, expected i32"},
      {"i32 null", outcome<std::int32_t>, "null", "invalid type: null, expected i32"},
      {"i32 true", outcome<std::int32_t>, "true", "invalid type: boolean `true`, expected i32"},
      {"i32 digits", outcome<std::int32_t>, "\"12\"", "invalid type: string \"12\", expected i32"},
      {"i32 array", outcome<std::int32_t>, "[1]", "invalid type: sequence, expected i32"},
      {"i32 object", outcome<std::int32_t>, "{}", "invalid type: map, expected i32"},
      {"i64 max", outcome<std::int64_t>, "9223372036854775807", "ok"},
      {"i64 min", outcome<std::int64_t>, "-9223372036854775808", "ok"},
      {"i64 above", outcome<std::int64_t>, "9223372036854775808",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64 u64 max", outcome<std::int64_t>, "18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"i64 below", outcome<std::int64_t>, "-9223372036854775809",
       "invalid value: integer `-9223372036854775809`, expected i64"},
      {"i64 digits", outcome<std::int64_t>, "\"12\"", "invalid type: string \"12\", expected i64"},
      {"u8 max", outcome<std::uint8_t>, "255", "ok"},
      {"u8 above", outcome<std::uint8_t>, "256", "invalid value: integer `256`, expected u8"},
      {"u8 negative", outcome<std::uint8_t>, "-1", "invalid value: integer `-1`, expected u8"},
      {"u8 float", outcome<std::uint8_t>, "0.5", "invalid type: floating point `0.5`, expected u8"},
      {"u32 max", outcome<std::uint32_t>, "4294967295", "ok"},
      {"u32 above", outcome<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", outcome<std::uint32_t>, "-5", "invalid value: integer `-5`, expected u32"},
      {"u32 string", outcome<std::uint32_t>, "\"5\"", "invalid type: string \"5\", expected u32"},
  });
  // An "ok" above tells only that the text was accepted; these lines check that the values at the
  // limits arrive unchanged. The subtraction is needed because C++ has no negative literals and
  // 2147483648 does not fit a 32-bit int.
  EXPECT_EQ(decoded<std::int32_t>("-2147483648"), -2147483647 - 1);
  EXPECT_EQ(decoded<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(decoded<std::int64_t>("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(decoded<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(decoded<std::uint8_t>("200"), 200);
}

// Integers beyond both 64-bit ranges are named as the request wrote them, not
// as the floating-point value they would read as.
TEST(JsonDecode, IntegersBeyondSixtyFourBitsKeepTheirText) {
  // 18446744073709551616 is 2^64, one more than the largest unsigned 64-bit value, and
  // -9223372036854775809 is one below the smallest signed one. The digits still count as an
  // integer: an integer target answers "invalid value", a string or boolean target "invalid type".
  // An exponent makes the literal floating point, so 1e20 is a wrong kind although its value is
  // whole.
  check({
      {"i64 just beyond u64", outcome<std::int64_t>, "18446744073709551616",
       "invalid value: integer `18446744073709551616`, expected i64"},
      {"i64 twenty nines", outcome<std::int64_t>, "99999999999999999999",
       "invalid value: integer `99999999999999999999`, expected i64"},
      {"i64 far below", outcome<std::int64_t>, "-99999999999999999999",
       "invalid value: integer `-99999999999999999999`, expected i64"},
      {"i32 beyond", outcome<std::int32_t>, "123456789012345678901234567890",
       "invalid value: integer `123456789012345678901234567890`, expected i32"},
      {"u8 below", outcome<std::uint8_t>, "-9223372036854775809",
       "invalid value: integer `-9223372036854775809`, expected u8"},
      {"u32 beyond", outcome<std::uint32_t>, "18446744073709551616",
       "invalid value: integer `18446744073709551616`, expected u32"},
      {"string expected", outcome<std::string>, "-18446744073709551617",
       "invalid type: integer `-18446744073709551617`, expected a string"},
      {"boolean expected", outcome<bool>, "99999999999999999999",
       "invalid type: integer `99999999999999999999`, expected a boolean"},
      {"in a list", outcome<std::vector<std::int64_t>>, "[1,99999999999999999999]",
       "invalid value: integer `99999999999999999999`, expected i64"},
      {"written with an exponent stays floating point", outcome<std::int64_t>, "1e20",
       "invalid type: floating point `1e20`, expected i64"},
  });
  // As in parse, a literal beyond even the double range is refused.
  const std::string huge = "1" + std::string(400, '0');
  // A 1 with 400 zeros is far above the largest double, about 1.8e308. The prefix shows that the
  // refusal came from parse_request, before decode was reached.
  EXPECT_EQ(outcome<std::int64_t>(huge), "parse: el texto recibido no es JSON válido.");
  // Where any number is accepted they are the value they read as.
  EXPECT_EQ(decoded<double>("99999999999999999999"), 1e20);
  // Doubles just beyond 2^63 lie 2048 apart, so the odd last unit is lost and the value rounds to
  // -2^63.
  EXPECT_EQ(decoded<double>("-9223372036854775809"), -9223372036854775808.0);
  EXPECT_EQ(decoded<std::optional<double>>("18446744073709551616"), 18446744073709551616.0);
  // A free value must hold ordinary numbers at any depth, here in an array and as a member. The
  // digits kept for error messages must not show in it, which the comparison with a plain parse of
  // 1e20 checks.
  const Json free = decoded<Json>(R"({"a":[99999999999999999999],"b":-99999999999999999999})");
  EXPECT_EQ(free, parse(R"({"a":[1e20],"b":-1e20})").value());
}

// The conversion goes one way: a double takes an integer, while the integer kinds refuse a
// floating-point literal. Booleans, numbers and strings are not turned into each other, so 1 is no
// boolean and "true" in quotes stays a string. A Json target takes null as a value.
TEST(JsonDecode, OtherScalarKinds) {
  check({
      {"f64 integer", outcome<double>, "3", "ok"},
      {"f64 negative integer", outcome<double>, "-3", "ok"},
      {"f64 true", outcome<double>, "true", "invalid type: boolean `true`, expected f64"},
      {"f64 string", outcome<double>, "\"1.5\"", "invalid type: string \"1.5\", expected f64"},
      {"f64 null", outcome<double>, "null", "invalid type: null, expected f64"},
      {"bool number", outcome<bool>, "1", "invalid type: integer `1`, expected a boolean"},
      {"bool string", outcome<bool>, "\"true\"", "invalid type: string \"true\", expected a boolean"},
      {"bool false", outcome<bool>, "false", "ok"},
      {"string empty", outcome<std::string>, "\"\"", "ok"},
      {"string number", outcome<std::string>, "7", "invalid type: integer `7`, expected a string"},
      {"string negative", outcome<std::string>, "-7", "invalid type: integer `-7`, expected a string"},
      {"string float", outcome<std::string>, "1e20", "invalid type: floating point `1e20`, expected a string"},
      {"string false", outcome<std::string>, "false", "invalid type: boolean `false`, expected a string"},
      {"json null", outcome<Json>, "null", "ok"},
      {"json object", outcome<Json>, "{\"a\":[1]}", "ok"},
  });
  EXPECT_EQ(decoded<double>("3"), 3.0);
  // The largest unsigned 64-bit integer, 2^64 - 1, has no exact double and rounds up to 2^64.
  EXPECT_EQ(decoded<double>("18446744073709551615"), 18446744073709551616.0);
  // Negative and positive zero compare equal in C++, so this checks the value and says nothing
  // about the sign.
  EXPECT_EQ(decoded<double>("-0.0"), 0.0);
  // The escape for U+00E9 must come out as its two UTF-8 bytes.
  EXPECT_EQ(decoded<std::string>("\"\\u00e9\""), "\xc3\xa9");
  EXPECT_EQ(decoded<Json>("{\"a\":[1]}"), Json::parse("{\"a\":[1]}"));
}

// The message shows the string's decoded content escaped anew, so a line break in a request cannot
// split the message into two lines. The quote, backslash, line feed, carriage return and tab are
// escaped; the UTF-8 letter, the slash and the apostrophe pass as they are.
TEST(JsonDecode, FoundStringsAreQuotedWithEscapes) {
  check({
      {"quote and backslash", outcome<std::int64_t>, R"("a\"b\\c")",
       R"(invalid type: string "a\"b\\c", expected i64)"},
      {"line breaks and tab", outcome<std::int64_t>, R"("1\n2\r3\t4")",
       R"(invalid type: string "1\n2\r3\t4", expected i64)"},
      {"other text unchanged", outcome<std::int64_t>, "\"\xc3\xb1/'\"", "invalid type: string \"\xc3\xb1/'\", expected i64"},
  });
}

// An element's failure is passed up as it is, without an index, and the first one ends the
// reading: in [1,2,"x",true] the message is about "x" and true is not mentioned. In the nested
// case the 300 of the inner list is reported just as a lone u8 would be.
TEST(JsonDecode, Lists) {
  check({
      {"empty", outcome<std::vector<std::int64_t>>, "[]", "ok"},
      {"object", outcome<std::vector<std::int64_t>>, "{}", "invalid type: map, expected a sequence"},
      {"null", outcome<std::vector<std::int64_t>>, "null", "invalid type: null, expected a sequence"},
      {"string", outcome<std::vector<std::string>>, "\"ab\"", "invalid type: string \"ab\", expected a sequence"},
      {"bad element without position", outcome<std::vector<std::int64_t>>, "[1,2,\"x\",true]",
       "invalid type: string \"x\", expected i64"},
      {"nested", outcome<std::vector<std::vector<std::uint8_t>>>, "[[1],[2,300]]",
       "invalid value: integer `300`, expected u8"},
  });
  // Order and repeated elements are kept.
  EXPECT_EQ(decoded<std::vector<std::string>>(R"(["b","a","b"])"), (std::vector<std::string>{"b", "a", "b"}));
}

// A pair is read from an array of exactly two. The elements are decoded in order before a surplus
// is looked for, so [1,2,3] fails on 2, which is no string, while [1,"a",null] passes both
// elements and then fails on its length of 3. An object with the keys "0" and "1" is not taken as
// a pair.
TEST(JsonDecode, Pairs) {
  using Pair = std::pair<std::int64_t, std::string>;
  check({
      {"two", outcome<Pair>, "[1,\"a\"]", "ok"},
      {"empty", outcome<Pair>, "[]", "invalid length 0, expected a tuple of size 2"},
      {"one", outcome<Pair>, "[1]", "invalid length 1, expected a tuple of size 2"},
      {"three", outcome<Pair>, "[1,\"a\",null]", "invalid length 3, expected fewer elements in array"},
      {"bad first before length", outcome<Pair>, "[\"a\"]", "invalid type: string \"a\", expected i64"},
      {"bad second before surplus", outcome<Pair>, "[1,2,3]", "invalid type: integer `2`, expected a string"},
      {"object", outcome<Pair>, "{\"0\":1,\"1\":\"a\"}", "invalid type: map, expected a tuple of size 2"},
      {"null", outcome<Pair>, "null", "invalid type: null, expected a tuple of size 2"},
  });
  EXPECT_EQ(decoded<Pair>("[-4,\"x\"]"), Pair(-4, "x"));
}

// Null gives an empty optional; anything else follows the inner type's rules and its messages, so
// a wrong value is told "expected i32" with no hint that null would do.
TEST(JsonDecode, OptionalTakesNullAndOtherwiseItsKindsRules) {
  check({
      {"null", outcome<std::optional<std::int32_t>>, "null", "ok"},
      {"wrong kind names the inner kind", outcome<std::optional<std::int32_t>>, "\"x\"",
       "invalid type: string \"x\", expected i32"},
      {"range names the inner kind", outcome<std::optional<std::uint32_t>>, "-1",
       "invalid value: integer `-1`, expected u32"},
      {"list", outcome<std::optional<std::vector<bool>>>, "{}", "invalid type: map, expected a sequence"},
  });
  EXPECT_EQ(decoded<std::optional<std::int32_t>>("null"), std::nullopt);
  EXPECT_EQ(decoded<std::optional<std::int32_t>>("12"), 12);
  // Null could also be held as a Json null inside the optional; the empty optional is the one
  // chosen.
  EXPECT_EQ(decoded<std::optional<Json>>("null"), std::nullopt);
  EXPECT_EQ(decoded<std::optional<std::vector<bool>>>("[true,false]"), (std::vector<bool>{true, false}));
}

// Argument records of remote commands are all named "Args".
struct BoxArgs {
  std::string box_local_id;
};
// The pointer has no name and is not read: its type alone selects the overload, so a null pointer
// is enough to ask for a table. The first argument is the name that messages show after "expected
// struct", whatever the C++ type is called.
constexpr auto json_record(const BoxArgs*) {
  return record_fields<BoxArgs>("Args", field("boxLocalId", &BoxArgs::box_local_id));
}

// A record with no fields still has a table, because decode needs its name for messages and must
// still refuse values that are neither an object nor an array.
struct NoArgs {};
constexpr auto json_record(const NoArgs*) { return record_fields<NoArgs>("Args"); }

// A record is read from an object by key or from an array by position. Unknown keys are skipped,
// and keys must match exactly, so a misspelled key is not reported itself: it shows as the missing
// field it should have filled.
TEST(JsonDecodeRecord, SingleFieldRecordInBothForms) {
  check({
      {"key and unknown keys", outcome<BoxArgs>, R"({"boxLocalId":"B1","other":[{"x":1}],"z":null})", "ok"},
      {"lower-case key", outcome<BoxArgs>, R"({"boxlocalid":"B1"})", "missing field `boxLocalId`"},
      {"snake-case key", outcome<BoxArgs>, R"({"box_local_id":"B1"})", "missing field `boxLocalId`"},
      {"padded key", outcome<BoxArgs>, R"({" boxLocalId":"B1"})", "missing field `boxLocalId`"},
      {"null", outcome<BoxArgs>, R"({"boxLocalId":null})", "invalid type: null, expected a string"},
      {"number", outcome<BoxArgs>, R"({"boxLocalId":7})", "invalid type: integer `7`, expected a string"},
      {"array of one", outcome<BoxArgs>, R"(["B1"])", "ok"},
      {"empty array", outcome<BoxArgs>, "[]", "invalid length 0, expected struct Args with 1 element"},
      {"array of two", outcome<BoxArgs>, R"(["B1","B2"])", "invalid length 2, expected fewer elements in array"},
      {"bad element before surplus", outcome<BoxArgs>, R"([1,2])", "invalid type: integer `1`, expected a string"},
      {"string", outcome<BoxArgs>, R"("B1")", "invalid type: string \"B1\", expected struct Args"},
      {"null args", outcome<BoxArgs>, "null", "invalid type: null, expected struct Args"},
      {"number args", outcome<BoxArgs>, "3", "invalid type: integer `3`, expected struct Args"},
      {"boolean args", outcome<BoxArgs>, "false", "invalid type: boolean `false`, expected struct Args"},
  });
  // The key inside "zz" belongs to a skipped value. It neither counts as a second boxLocalId nor
  // fails for being a number.
  EXPECT_EQ(decoded<BoxArgs>(R"({"zz":{"boxLocalId":1},"boxLocalId":"B1","a":[]})").box_local_id, "B1");
  EXPECT_EQ(decoded<BoxArgs>(R"(["B2"])").box_local_id, "B2");
}

// A request's repeated key reaches the record, which refuses it; its values
// are read in text order, and a free value keeps the last one.
TEST(JsonDecodeRecord, RepeatedKeyInTextIsADuplicate) {
  // The first value is decoded before the second key is met, so a bad first value wins over the
  // duplicate. At the second key the duplicate is reported before its value is looked at, so the 7
  // in "bad second value" brings no type error. Equal values are still a duplicate, and a repeated
  // unknown key does no harm.
  check({
      {"twice", outcome<BoxArgs>, R"({"boxLocalId":"a","boxLocalId":"b"})", "duplicate field `boxLocalId`"},
      {"twice with equal values", outcome<BoxArgs>, R"({"boxLocalId":"a","boxLocalId":"a"})",
       "duplicate field `boxLocalId`"},
      {"bad first value", outcome<BoxArgs>, R"({"boxLocalId":7,"boxLocalId":"last"})",
       "invalid type: integer `7`, expected a string"},
      {"bad second value", outcome<BoxArgs>, R"({"boxLocalId":"a","boxLocalId":7})",
       "duplicate field `boxLocalId`"},
      {"apart, among other keys", outcome<BoxArgs>, R"({"boxLocalId":"a","zz":1,"b":2,"boxLocalId":"b"})",
       "duplicate field `boxLocalId`"},
      {"unknown key twice", outcome<BoxArgs>, R"({"zz":1,"boxLocalId":"a","zz":2})", "ok"},
      {"in a list element", outcome<std::vector<BoxArgs>>, R"([{"boxLocalId":"a"},{"boxLocalId":"a","boxLocalId":"b"}])",
       "duplicate field `boxLocalId`"},
  });
  // The last value wins at each depth: "a" ends as 3 and the inner "c" as [2].
  EXPECT_EQ(decoded<Json>(R"({"a":1,"b":{"c":1,"c":[2]},"a":3})"), Json::parse(R"({"a":3,"b":{"c":[2]}})"));
  EXPECT_EQ(decoded<Json>(R"({"a":1,"b":{"c":1,"c":[2]},"a":3})").begin().key(), "a");
}

// Any object will do, since its keys are all unknown and skipped. An array must be empty: even
// [null] is one element too many, because there is no field to receive it.
TEST(JsonDecodeRecord, RecordWithoutFields) {
  check({
      {"empty object", outcome<NoArgs>, "{}", "ok"},
      {"any keys", outcome<NoArgs>, R"({"a":null,"b":[1,{"c":"d"}]})", "ok"},
      {"empty array", outcome<NoArgs>, "[]", "ok"},
      {"array of one", outcome<NoArgs>, "[null]", "invalid length 1, expected fewer elements in array"},
      {"array of three", outcome<NoArgs>, "[1,2,3]", "invalid length 3, expected fewer elements in array"},
      {"string", outcome<NoArgs>, "\"\"", "invalid type: string \"\", expected struct Args"},
      {"null", outcome<NoArgs>, "null", "invalid type: null, expected struct Args"},
  });
}

// The declaration order is the reverse of the alphabetical one within each pair, warehouseId
// before cashManagementId and zeta before alpha, so the cases can tell which of the two orders
// decides. Sorting these members would empty the next test of meaning.
struct StockArgs {
  std::int64_t warehouse_id = 0;
  std::int64_t cash_management_id = 0;
  std::string zeta;
  std::string alpha;
};
constexpr auto json_record(const StockArgs*) {
  return record_fields<StockArgs>("Args", field("warehouseId", &StockArgs::warehouse_id),
                                  field("cashManagementId", &StockArgs::cash_management_id),
                                  field("zeta", &StockArgs::zeta), field("alpha", &StockArgs::alpha));
}

// In an object the values present are decoded by sorted key, so cashManagementId fails before
// warehouseId although it is written later. Missing fields are looked for only after that, in
// declaration order: with both absent, zeta is named and not alpha. Thus a fractional warehouseId
// is reported even while cashManagementId is missing.
TEST(JsonDecodeRecord, FailuresComeInKeyOrderThenDeclarationOrder) {
  // An array is read by position, and a bad element is found before the length: [1,"2","z"] is
  // also one short, yet the message is about "2". Only when all the elements present are good does
  // [1,2,"z"] report its length of 3.
  check({
      {"smaller key fails first", outcome<StockArgs>, R"({"warehouseId":"1","cashManagementId":true})",
       "invalid type: boolean `true`, expected i64"},
      {"bad value before missing key", outcome<StockArgs>, R"({"zeta":"z","warehouseId":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"first declared missing key", outcome<StockArgs>, R"({"warehouseId":1,"cashManagementId":2})",
       "missing field `zeta`"},
      {"later declared missing key", outcome<StockArgs>,
       R"({"warehouseId":1,"cashManagementId":2,"zeta":"z"})", "missing field `alpha`"},
      {"array stops at the first bad element", outcome<StockArgs>, R"([1,"2","z"])",
       "invalid type: string \"2\", expected i64"},
      {"short array names its length", outcome<StockArgs>, R"([1,2,"z"])",
       "invalid length 3, expected struct Args with 4 elements"},
      {"long array", outcome<StockArgs>, R"([1,2,"z","a",5])", "invalid length 5, expected fewer elements in array"},
  });
  const auto args = decoded<StockArgs>(R"([1,-2,"z","a"])");
  EXPECT_EQ(args.warehouse_id, 1);
  EXPECT_EQ(args.cash_management_id, -2);
  EXPECT_EQ(args.zeta, "z");
  EXPECT_EQ(args.alpha, "a");
}

// A record whose single field answers to two spellings, used below alone, nested and in a list.
struct PrintRequest {
  std::string local_id;
};
// Messages use the name given here, not PrintRequest. The alias is only a second spelling to
// accept; errors name the field by its first one, local_id.
constexpr auto json_record(const PrintRequest*) {
  return record_fields<PrintRequest>("PrintExpenseRequest",
                                     field("local_id", &PrintRequest::local_id).alias("localId"));
}

// Holds one record directly and a list of them, to show that nested records follow the same rules
// as outer ones.
struct PrintArgs {
  PrintRequest request;
  std::vector<PrintRequest> more;
};
constexpr auto json_record(const PrintArgs*) {
  return record_fields<PrintArgs>("Args", field("request", &PrintArgs::request), field("more", &PrintArgs::more));
}

// Both spellings fill the same field, so giving both is a duplicate named local_id, whichever
// comes first in the text. A nested failure reads as if the inner record had been decoded alone:
// it names the inner struct or field and no path to it.
TEST(JsonDecodeRecord, AliasesAndNestedRecords) {
  check({
      {"key", outcome<PrintRequest>, R"({"local_id":"a"})", "ok"},
      {"alias", outcome<PrintRequest>, R"({"localId":"a"})", "ok"},
      {"both", outcome<PrintRequest>, R"({"local_id":"a","localId":"b"})", "duplicate field `local_id`"},
      {"both, key first in text", outcome<PrintRequest>, R"({"localId":"b","local_id":"a"})",
       "duplicate field `local_id`"},
      {"alias with a wrong kind", outcome<PrintRequest>, R"({"localId":1})",
       "invalid type: integer `1`, expected a string"},
      {"other spelling", outcome<PrintRequest>, R"({"LocalId":"a"})", "missing field `local_id`"},
      {"nested missing field has no path", outcome<PrintArgs>, R"({"request":{},"more":[]})",
       "missing field `local_id`"},
      {"nested duplicate", outcome<PrintArgs>, R"({"request":{"localId":"a","local_id":"a"},"more":[]})",
       "duplicate field `local_id`"},
      {"nested wrong kind", outcome<PrintArgs>, R"({"request":"a","more":[]})",
       "invalid type: string \"a\", expected struct PrintExpenseRequest"},
      {"nested short array", outcome<PrintArgs>, R"({"request":[],"more":[]})",
       "invalid length 0, expected struct PrintExpenseRequest with 1 element"},
      {"list element without position", outcome<PrintArgs>, R"({"request":["a"],"more":[{"localId":"b"},{}]})",
       "missing field `local_id`"},
      {"list given a map", outcome<PrintArgs>, R"({"request":["a"],"more":{}})",
       "invalid type: map, expected a sequence"},
      {"nested null", outcome<PrintArgs>, R"({"request":null,"more":[]})",
       "invalid type: null, expected struct PrintExpenseRequest"},
  });
  // The object and array forms may be mixed freely: the first list element is positional, the
  // second uses the alias, and the outer keys come in another order than the fields.
  const auto args = decoded<PrintArgs>(R"({"more":[["x"],{"localId":"y"}],"request":{"localId":"r"}})");
  EXPECT_EQ(args.request.local_id, "r");
  ASSERT_EQ(args.more.size(), 2u);
  EXPECT_EQ(args.more[0].local_id, "x");
  EXPECT_EQ(args.more[1].local_id, "y");
}

// One field of each presence; member initializers differ from the defaults so
// a field left untouched shows.
struct Presences {
  std::string required = "init";
  std::optional<std::int64_t> optional = 99;
  std::int64_t defaulted = 99;
  std::int64_t zero_defaulted = 99;
  std::optional<std::string> optional_defaulted = "init";
  std::optional<std::string> optional_none = "init";
};
// Presence says what happens when a field is absent. Optional gives an empty value in an object
// but must be written in an array; Defaulted gives zero here; OptionalDefaulted gives an empty
// value and may also be left off an array. or_default supplies a value of its own, and combined
// with Optional it applies only to absence, while a written null still gives an empty optional.
constexpr auto json_record(const Presences*) {
  return record_fields<Presences>(
      "Presences", field("required", &Presences::required),
      field("optional", &Presences::optional, Presence::Optional),
      field("defaulted", &Presences::defaulted).or_default(7),
      field("zero_defaulted", &Presences::zero_defaulted, Presence::Defaulted),
      field("optional_defaulted", &Presences::optional_defaulted, Presence::Optional).or_default("dflt"),
      field("optional_none", &Presences::optional_none, Presence::OptionalDefaulted));
}

// Checks absence and null separately, since they part ways for some fields. Each absent field must
// have been written to: defaulted goes from its initial 99 to 7 and zero_defaulted to 0.
TEST(JsonDecodeRecord, PresenceInTheObjectForm) {
  auto p = decoded<Presences>(R"({"required":"r","optional":null})");
  EXPECT_EQ(p.required, "r");
  EXPECT_EQ(p.optional, std::nullopt);
  EXPECT_EQ(p.defaulted, 7);
  EXPECT_EQ(p.zero_defaulted, 0);
  EXPECT_EQ(p.optional_defaulted, "dflt");
  EXPECT_EQ(p.optional_none, std::nullopt);

  // For a plain optional field, leaving out the key has the same result as writing null.
  p = decoded<Presences>(R"({"required":"r"})");
  EXPECT_EQ(p.optional, std::nullopt);

  // With all the keys given, no default may replace a written value. The null for
  // optional_defaulted counts as written, so it gives an empty optional and not "dflt".
  p = decoded<Presences>(
      R"({"required":"r","optional":5,"defaulted":8,"zero_defaulted":9,"optional_defaulted":null,"optional_none":"x"})");
  EXPECT_EQ(p.optional, 5);
  EXPECT_EQ(p.defaulted, 8);
  EXPECT_EQ(p.zero_defaulted, 9);
  EXPECT_EQ(p.optional_defaulted, std::nullopt);
  EXPECT_EQ(p.optional_none, "x");

  // Null does not stand for absence in a defaulted field: it is decoded as an i64 and refused.
  check({
      {"required null", outcome<Presences>, R"({"required":null})", "invalid type: null, expected a string"},
      {"required absent", outcome<Presences>, R"({"optional":1})", "missing field `required`"},
      {"defaulted null", outcome<Presences>, R"({"required":"r","defaulted":null})",
       "invalid type: null, expected i64"},
      {"optional wrong kind", outcome<Presences>, R"({"required":"r","optional":"1"})",
       "invalid type: string \"1\", expected i64"},
  });
}

// Fields off the end of an array take their defaults as absent keys do, but an element in the
// middle cannot be skipped, so position decides which fields can be left off.
TEST(JsonDecodeRecord, PresenceInTheArrayForm) {
  auto p = decoded<Presences>(R"(["r",null])");
  EXPECT_EQ(p.required, "r");
  EXPECT_EQ(p.optional, std::nullopt);
  EXPECT_EQ(p.defaulted, 7);
  EXPECT_EQ(p.zero_defaulted, 0);
  EXPECT_EQ(p.optional_defaulted, "dflt");
  EXPECT_EQ(p.optional_none, std::nullopt);

  p = decoded<Presences>(R"(["r",1,2,3,null,"x"])");
  EXPECT_EQ(p.optional, 1);
  EXPECT_EQ(p.defaulted, 2);
  EXPECT_EQ(p.zero_defaulted, 3);
  EXPECT_EQ(p.optional_defaulted, std::nullopt);
  EXPECT_EQ(p.optional_none, "x");

  // ["r"] stops at the second field, which is Optional and must be written even if only as null.
  // The same absence is accepted in the object form.
  check({
      {"optional element must be present", outcome<Presences>, R"(["r"])",
       "invalid length 1, expected struct Presences with 6 elements"},
      {"empty", outcome<Presences>, "[]", "invalid length 0, expected struct Presences with 6 elements"},
      {"defaulted element null", outcome<Presences>, R"(["r",1,null])", "invalid type: null, expected i64"},
      {"surplus", outcome<Presences>, R"(["r",1,2,3,null,"x",0])",
       "invalid length 7, expected fewer elements in array"},
  });
}

// A leading field that may be left off: an empty array fails at the first
// field that may not.
struct Comanda {
  std::optional<std::string> note;
  std::string kind;
  bool reprint = false;
};
constexpr auto json_record(const Comanda*) {
  return record_fields<Comanda>("ComandaData",
                                field("note", &Comanda::note, Presence::OptionalDefaulted),
                                field("kind", &Comanda::kind),
                                field("reprint", &Comanda::reprint, Presence::Defaulted));
}

// The length in the message is the position of the field where reading stopped, not the size of
// the array. For [] the note at position 0 takes its default, kind at position 1 may not be left
// off, and so the message says 1 although the array has no elements.
TEST(JsonDecodeRecord, ShortArrayReportsTheFirstElementThatMayNotBeLeftOff) {
  check({
      {"empty", outcome<Comanda>, "[]", "invalid length 1, expected struct ComandaData with 3 elements"},
      {"two", outcome<Comanda>, R"([null,"mesa"])", "ok"},
  });
  const auto c = decoded<Comanda>(R"(["n","mesa"])");
  EXPECT_EQ(c.note, "n");
  EXPECT_EQ(c.kind, "mesa");
  EXPECT_FALSE(c.reprint);
}

// Takes values of any shape: payload keeps null as a value, while extra turns null into an empty
// optional.
struct AnyArgs {
  Json payload;
  std::optional<Json> extra;
};
constexpr auto json_record(const AnyArgs*) {
  return record_fields<AnyArgs>("Args", field("payload", &AnyArgs::payload), field("extra", &AnyArgs::extra));
}

// A written null satisfies the required payload, whereas leaving out the key is a missing field.
// In extra, false is a real value and must not be confused with an empty optional.
TEST(JsonDecodeRecord, AnyValueField) {
  auto a = decoded<AnyArgs>(R"({"payload":null,"extra":null})");
  EXPECT_TRUE(a.payload.is_null());
  EXPECT_EQ(a.extra, std::nullopt);
  a = decoded<AnyArgs>(R"({"payload":{"k":[1,2.5]},"extra":false})");
  EXPECT_EQ(a.payload, Json::parse(R"({"k":[1,2.5]})"));
  EXPECT_EQ(a.extra, Json(false));
  EXPECT_EQ(outcome<AnyArgs>("{}"), "missing field `payload`");
}

// The arguments of an operation, decoded as one record named "Args".
TEST(JsonDecodeRecord, ArgumentTupleAsARecord) {
  using Args = std::tuple<std::int64_t, std::int64_t, std::optional<std::string>>;
  // A tuple has no member names, so element ties each key to a tuple position. The table is passed
  // to decode_record directly, with no json_record overload for the tuple.
  constexpr auto kTable = record_fields<Args>("Args", element<0, Args>("warehouseId"),
                                              element<1, Args>("cashManagementId"), element<2, Args>("note"));
  // A row needs no function pointer here, since the loop calls decode_record with the one table.
  // Only failing texts belong in it, because the loop requires a failure.
  struct Row {
    const char* text;
    const char* outcome;
  };
  const Row rows[] = {
      {"{}", "missing field `warehouseId`"},
      {R"({"warehouseId":1})", "missing field `cashManagementId`"},
      {R"({"warehouseId":"1","cashManagementId":true})", "invalid type: boolean `true`, expected i64"},
      {"[1]", "invalid length 1, expected struct Args with 3 elements"},
      {"[1,2]", "invalid length 2, expected struct Args with 3 elements"},
      {"[1,2,null,4]", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Args"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // The text is parsed with Json::parse and not parse_request, so decode_record is given a plain
    // Json value.
    auto decoded = decode_record(Json::parse(row.text), kTable);
    // ASSERT stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message, row.outcome);
  }
  // The note is left out and comes back empty although its table entry names no presence: its
  // optional type is enough. In the array form it must still be written, which is why [1,2] fails
  // above with length 2.
  auto decoded = decode_record(Json::parse(R"({"cashManagementId":2,"warehouseId":-1})"), kTable);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(*decoded, Args(-1, 2, std::nullopt));
  decoded = decode_record(Json::parse(R"([5,6,"n"])"), kTable);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(*decoded, Args(5, 6, "n"));
}

// Tables without text defaults are constant expressions.
static_assert(json::field_at<0>(json_record(static_cast<const PrintRequest*>(nullptr)).fields).matches("localId"));
// Checked while compiling, so a table that stops being a constant expression, or loses the
// presence given to its field, breaks the build before any test runs. The null pointer only
// selects the overload and is not followed.
static_assert(json::field_at<0>(json_record(static_cast<const Comanda*>(nullptr)).fields).presence ==
              Presence::OptionalDefaulted);

}  // namespace
}  // namespace mq::json
