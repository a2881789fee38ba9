// One declaration per record, through both decoding roads: from a parsed
// value (command and LAN arguments) and straight from text (cloud answers,
// LAN request bodies), and through a caller's prefix as the LAN road adds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/worker_pool.hpp"
#include "core/command/table.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "support/app_fixture.hpp"

namespace mq::json {
namespace {

// Runs the same JSON through decode, which works on a parsed value, and decode_text, which reads
// the text directly, and checks what each accepts and the exact message when it refuses. The
// records at the top supply the field tables. Most tests hand rows of text and expected outcomes
// to check_roads, which calls via_value and via_text; via_value also checks the prefixed variant
// and that both results are equal. Other tests look at decoded values, key matching and hand-made
// tables. The last one compares the record road with a command dispatcher given the same
// arguments.
struct ExtraItem {
  std::string name;
  double price = 0;
  bool operator==(const ExtraItem&) const = default;
};
constexpr auto json_record(const ExtraItem*) {
  return record_fields<ExtraItem>("ExtraItem", field("name", &ExtraItem::name), field("price", &ExtraItem::price));
}

// A leading field that may be left off, then one of each kind of default.
// Member initializers differ from the defaults so an untouched field shows.
struct LineItem {
  std::optional<std::string> note = "init";
  std::string sku;
  double quantity = 0;
  std::int32_t copies = 99;
  std::vector<ExtraItem> extras{{"init", 1}};
  bool voided = true;
  bool operator==(const LineItem&) const = default;
};
// The messages count on this order: note is element 0, sku 1, quantity 2, copies 3, extras 4 and
// voided 5. OptionalDefaulted lets note be missing from an array too, which a plain optional field
// does not allow.
constexpr auto json_record(const LineItem*) {
  return record_fields<LineItem>("LineItem", field("note", &LineItem::note, Presence::OptionalDefaulted),
                                 field("sku", &LineItem::sku), field("quantity", &LineItem::quantity),
                                 field("copies", &LineItem::copies).or_default(1),
                                 field("extras", &LineItem::extras, Presence::Defaulted),
                                 field("voided", &LineItem::voided, Presence::Defaulted));
}

struct TicketRequest {
  std::string local_id;
  std::int64_t warehouse_id = 0;
  std::uint8_t priority = 0;
  std::uint32_t sequence = 0;
  std::optional<std::string> note;
  std::vector<LineItem> lines;
  std::vector<std::pair<std::string, double>> keep;
  Json extra;
  std::optional<Json> meta;
  std::string kind;
  bool operator==(const TicketRequest&) const = default;
};
inline auto json_record(const TicketRequest*) {
  // The optional fields note and meta need no Presence for their keys to be absent. The plain Json
  // field extra has no such allowance, so its key is required. The key kind is element 9, which
  // the key matcher test relies on.
  return record_fields<TicketRequest>(
      "TicketRequest", field("local_id", &TicketRequest::local_id).alias("localId"),
      field("warehouse_id", &TicketRequest::warehouse_id), field("priority", &TicketRequest::priority),
      field("sequence", &TicketRequest::sequence), field("note", &TicketRequest::note),
      field("lines", &TicketRequest::lines), field("keep", &TicketRequest::keep, Presence::Defaulted),
      field("extra", &TicketRequest::extra), field("meta", &TicketRequest::meta),
      field("kind", &TicketRequest::kind).or_default(std::string("2")));
}

struct TicketArgs {
  TicketRequest request;
  std::int32_t page = 0;
  std::optional<std::int64_t> box_id;
  bool operator==(const TicketArgs&) const = default;
};
inline auto json_record(const TicketArgs*) {
  // The name given here, not the struct's name, appears in messages, as in "expected struct Args".
  return record_fields<TicketArgs>("Args", field("request", &TicketArgs::request), field("page", &TicketArgs::page),
                                   field("boxId", &TicketArgs::box_id));
}

// A record the cloud sends, read with the lenient readers.
struct CloudUser {
  std::int64_t id = 0;
  std::string name;
  std::int32_t pin_length = 0;
  std::optional<double> rate;
  bool active = false;
  std::optional<std::string> email;
  std::optional<std::int64_t> remote_id;
  bool operator==(const CloudUser&) const = default;
};
constexpr auto json_record(const CloudUser*) {
  // Leniency is set field by field: name and email still refuse a value of the wrong kind. The
  // email field has no Presence, so a short array must reach it even though rate and active before
  // it have defaults.
  return record_fields<CloudUser>(
      "CloudUser", field("id", &CloudUser::id).as_lenient(), field("name", &CloudUser::name),
      field("pin_length", &CloudUser::pin_length).as_lenient(),
      field("rate", &CloudUser::rate, Presence::OptionalDefaulted).as_lenient(),
      field("active", &CloudUser::active, Presence::Defaulted).as_lenient(), field("email", &CloudUser::email),
      field("remote_id", &CloudUser::remote_id, Presence::OptionalDefaulted).as_lenient());
}

constexpr std::string_view kLanPrefix = "Args inválidos: ";

// Returns "ok", "parse error" or the message of decode, so a table row can hold any outcome as
// plain text. T needs operator==, because the two roads' records are compared.
template <class T>
std::string via_value(std::string_view text) {
  // Uses parse_request rather than Json::parse so that a key given twice reaches decode, which
  // refuses it. Json::parse would keep the last value and hide the repeat.
  auto parsed = parse_request(text);
  if (!parsed.ok()) return "parse error";
  auto decoded = decode<T>(*parsed);
  if (!decoded.ok()) {
    EXPECT_EQ(decoded.error().kind, ErrorKind::InvalidArgs);
    // The LAN road answers the same message behind its prefix.
    auto prefixed = decode_prefixed<T>(*parsed, kLanPrefix);
    EXPECT_FALSE(prefixed.ok());
    // EXPECT_FALSE does not stop the function, so the error is read only after a second check that
    // there is one.
    if (!prefixed.ok()) {
      EXPECT_EQ(prefixed.error().message, std::string(kLanPrefix) + decoded.error().message);
    }
    return decoded.error().message;
  }
  auto prefixed = decode_prefixed<T>(*parsed, kLanPrefix);
  EXPECT_TRUE(prefixed.ok());
  // Where both roads accept the text they must agree on the record.
  auto from_text = decode_text<T>(text);
  // A refusal by the text road is not a failure here, since the expected outcomes may differ
  // between roads. The row's from_text column covers that case.
  if (from_text.ok()) {
    EXPECT_TRUE(*from_text == *decoded);
  }
  return "ok";
}

template <class T>
std::string via_text(std::string_view text) {
  auto decoded = decode_text<T>(text);
  if (decoded.ok()) return "ok";
  EXPECT_EQ(decoded.error().kind, ErrorKind::InvalidArgs);
  return decoded.error().message;
}

// Holds bare pointers, so any text that is not a literal must outlive the call to check_roads. The
// last two members are full expected outcomes, and the text road's messages end in a position.
struct RoadCase {
  const char* label;
  const char* text;
  const char* from_value;
  const char* from_text;
};

template <class T>
void check_roads(const std::vector<RoadCase>& cases) {
  for (const auto& c : cases) {
    // The trace covers both helper calls, so a failed EXPECT inside via_value also names the row
    // it came from.
    SCOPED_TRACE(std::string(c.label) + ": " + c.text);
    EXPECT_EQ(via_value<T>(c.text), c.from_value);
    EXPECT_EQ(via_text<T>(c.text), c.from_text);
  }
}

TEST(JsonRoads, PresenceAndDefaultsInTheObjectForm) {
  // Columns count from 1. In {"sku":"a"} the closing brace is character 11, and a missing field is
  // reported there because only the end of the object proves it absent. A refused null is reported
  // at its last letter: in the copies row it fills columns 34 to 37. A default stands in for an
  // absent key but not for null, which is why copies refuses null while note accepts it.
  check_roads<LineItem>({
      {"required keys only", R"({"sku":"a","quantity":2})", "ok", "ok"},
      {"optional null", R"({"sku":"a","quantity":2,"note":null})", "ok", "ok"},
      {"required absent", R"({"sku":"a"})", "missing field `quantity`", "missing field `quantity` at line 1 column 11"},
      {"first declared absent key is named", "{}", "missing field `sku`", "missing field `sku` at line 1 column 2"},
      {"defaulted null refused", R"({"sku":"a","quantity":1,"copies":null})", "invalid type: null, expected i32",
       "invalid type: null, expected i32 at line 1 column 37"},
      {"required null refused", R"({"sku":null,"quantity":1})", "invalid type: null, expected a string",
       "invalid type: null, expected a string at line 1 column 11"},
      {"key case matters", R"({"SKU":"a","quantity":1})", "missing field `sku`",
       "missing field `sku` at line 1 column 24"},
      {"unknown keys skipped unexamined", R"({"zz":[{"a":[1,{}]},null],"sku":"a","quantity":1})", "ok", "ok"},
  });
  const auto all_defaults = decode_text<LineItem>(R"({"quantity":2,"sku":"a"})");
  ASSERT_TRUE(all_defaults.ok()) << all_defaults.error().message;
  // Each field that was not given differs from its initializer: note went from "init" to none,
  // copies from 99 to 1, extras from one item to none and voided from true to false. A decoder
  // that merely left them alone would fail here.
  EXPECT_EQ(*all_defaults, (LineItem{std::nullopt, "a", 2.0, 1, {}, false}));
}

TEST(JsonRoads, TheArrayForm) {
  // The length named is the index of the first element that is missing and has no default. For []
  // that is 1, since note may be left off and sku may not; for [null,"a"] it is 2, the place of
  // quantity. With seven elements the value road knows the whole length and says 7, while the text
  // road reads six and stops at the next value, column 24. A bad element is reported before the
  // surplus on both roads.
  check_roads<LineItem>({
      {"empty: the leading field may be left off", "[]",
       "invalid length 1, expected struct LineItem with 6 elements",
       "invalid length 1, expected struct LineItem with 6 elements at line 1 column 2"},
      {"short of a required element", R"([null,"a"])", "invalid length 2, expected struct LineItem with 6 elements",
       "invalid length 2, expected struct LineItem with 6 elements at line 1 column 10"},
      {"defaulted tail left off", R"([null,"a",1])", "ok", "ok"},
      {"every element", R"(["n","a",1,2,[["x",1]],false])", "ok", "ok"},
      {"one element too many", R"([null,"a",1,2,[],false,0])", "invalid length 7, expected fewer elements in array",
       "trailing characters at line 1 column 24"},
      {"bad element before the surplus", R"([null,"a","1",2,[],false,0])", "invalid type: string \"1\", expected f64",
       "invalid type: string \"1\", expected f64 at line 1 column 13"},
      {"nested record as an array", R"([null,"a",1,2,[["x"]]])", "invalid length 1, expected struct ExtraItem with 2 elements",
       "invalid length 1, expected struct ExtraItem with 2 elements at line 1 column 20"},
  });
  const auto line = decode_text<LineItem>(R"(["n","a",1.5,2,[["x",1]],false])");
  ASSERT_TRUE(line.ok()) << line.error().message;
  EXPECT_EQ(*line, (LineItem{"n", "a", 1.5, 2, {{"x", 1.0}}, false}));
}

// The value road visits keys in byte order, the text road reads members in
// text order; both refuse a field's key given twice, and skip an unknown one.
TEST(JsonRoads, MemberOrderDiffersBetweenRoadsButBothRefuseARepeatedKey) {
  // In the first row quantity sorts before sku, so the value road reports "2" while the text road
  // stops at the 1 in column 8. A repeated key is refused at the colon after it, before its value
  // is read: in the third row the second sku fills columns 25 to 29 and the error is at 30. Equal
  // values do not excuse the repeat. If the first value is bad, that error comes first on both
  // roads.
  check_roads<LineItem>({
      {"two bad values", R"({"sku":1,"quantity":"2"})", "invalid type: string \"2\", expected f64",
       "invalid type: integer `1`, expected a string at line 1 column 8"},
      {"bad value before a missing key", R"({"quantity":true})", "invalid type: boolean `true`, expected f64",
       "invalid type: boolean `true`, expected f64 at line 1 column 16"},
      {"repeated key", R"({"sku":"a","quantity":2,"sku":"b"})", "duplicate field `sku`",
       "duplicate field `sku` at line 1 column 30"},
      {"repeated key with equal values", R"({"sku":"a","sku":"a","quantity":2})", "duplicate field `sku`",
       "duplicate field `sku` at line 1 column 17"},
      {"repeated key whose first value is bad", R"({"sku":1,"quantity":2,"sku":"b"})",
       "invalid type: integer `1`, expected a string", "invalid type: integer `1`, expected a string at line 1 column 8"},
      {"repeated unknown key", R"({"zz":1,"sku":"a","quantity":2,"zz":[]})", "ok", "ok"},
      {"repeated key in a nested record", R"({"sku":"a","quantity":2,"extras":[{"name":"x","price":1,"name":"y"}]})",
       "duplicate field `name`", "duplicate field `name` at line 1 column 63"},
  });
  // A value parsed as stored data holds each key once, the last value read.
  auto last = decode<LineItem>(Json::parse(R"({"sku":"a","quantity":2,"sku":"b"})"));
  // Passes where the same text fails in the rows above, because Json::parse has already merged the
  // two sku keys before decode sees them.
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last->sku, "b");
}

// A stored record read back exactly: members it does not declare are refused,
// also inside a list of it, and its counter spans the whole unsigned range.
struct StrictTag {
  std::string name;
  std::uint64_t revision = 0;
  // A list of the struct's own type, which std::vector allows while the type is still incomplete.
  // It lets the tests put an unknown member one level down.
  std::vector<StrictTag> children;
  bool operator==(const StrictTag&) const = default;
};
constexpr auto json_record(const StrictTag*) {
  // The refusal belongs to the whole table, and the message lists the keys in the order declared
  // here. Tables without refusing_unknown skip such members.
  return record_fields<StrictTag>("StrictTag", field("name", &StrictTag::name),
                                  field("revision", &StrictTag::revision),
                                  field("children", &StrictTag::children, Presence::Defaulted))
      .refusing_unknown();
}

TEST(JsonRoads, TablesThatRefuseUnknownMembers) {
  // 18446744073709551615 is the largest u64, and one more is refused with its digits intact. An
  // unknown member is reported at the colon after its key, column 30 in the second row, so its
  // value plays no part. The nested row shows that elements of children obey the same rule.
  check_roads<StrictTag>({
      {"declared members only", R"({"name":"a","revision":18446744073709551615})", "ok", "ok"},
      {"unknown member", R"({"name":"a","revision":1,"zz":null})",
       "unknown field `zz`, expected one of `name`, `revision`, `children`",
       "unknown field `zz`, expected one of `name`, `revision`, `children` at line 1 column 30"},
      {"unknown member in a nested element", R"({"name":"a","revision":1,"children":[{"name":"b","revision":2,"x":1}]})",
       "unknown field `x`, expected one of `name`, `revision`, `children`",
       "unknown field `x`, expected one of `name`, `revision`, `children` at line 1 column 66"},
      {"past the u64 range", R"({"name":"a","revision":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64",
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 43"},
      {"negative for u64", R"({"name":"a","revision":-1})", "invalid value: integer `-1`, expected u64",
       "invalid value: integer `-1`, expected u64 at line 1 column 25"},
  });
}

TEST(JsonRoads, ValueKindsAndAcceptedNumbers) {
  check_roads<LineItem>({
      {"integer where a number is needed", R"({"sku":"a","quantity":3})", "ok", "ok"},
      {"whole float refused for an integer", R"({"sku":"a","quantity":1,"copies":2.0})",
       "invalid type: floating point `2.0`, expected i32",
       "invalid type: floating point `2.0`, expected i32 at line 1 column 36"},
      {"out of the i32 range", R"({"sku":"a","quantity":1,"copies":2147483648})",
       "invalid value: integer `2147483648`, expected i32",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 43"},
      {"i32 minimum", R"({"sku":"a","quantity":1,"copies":-2147483648})", "ok", "ok"},
      {"digits in a string", R"({"sku":"a","quantity":"3"})", "invalid type: string \"3\", expected f64",
       "invalid type: string \"3\", expected f64 at line 1 column 25"},
      {"boolean for a number", R"({"sku":"a","quantity":true})", "invalid type: boolean `true`, expected f64",
       "invalid type: boolean `true`, expected f64 at line 1 column 26"},
      {"number for a boolean", R"({"sku":"a","quantity":1,"voided":0})", "invalid type: integer `0`, expected a boolean",
       "invalid type: integer `0`, expected a boolean at line 1 column 34"},
      {"object for a list", R"({"sku":"a","quantity":1,"extras":{}})", "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence at line 1 column 34"},
      {"string for a list", R"({"sku":"a","quantity":1,"extras":"x"})", "invalid type: string \"x\", expected a sequence",
       "invalid type: string \"x\", expected a sequence at line 1 column 36"},
      {"bad list element, no position in the message", R"({"sku":"a","quantity":1,"extras":[{"name":"x"}]})",
       "missing field `price`", "missing field `price` at line 1 column 46"},
      {"string for a record element", R"({"sku":"a","quantity":1,"extras":["x"]})",
       "invalid type: string \"x\", expected struct ExtraItem",
       "invalid type: string \"x\", expected struct ExtraItem at line 1 column 37"},
      {"record as a string", R"("a")", "invalid type: string \"a\", expected struct LineItem",
       "invalid type: string \"a\", expected struct LineItem at line 1 column 3"},
      {"record as null", "null", "invalid type: null, expected struct LineItem",
       "invalid type: null, expected struct LineItem at line 1 column 4"},
      {"position on a later line", "{\n  \"sku\": 5\n}", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string at line 2 column 10"},
  });
}

TEST(JsonRoads, AllKindsInANestedRequest) {
  // Gives local_id by its alias, and priority and sequence at the top of their ranges.
  const char* full = R"({"request":{"localId":"t1","warehouse_id":-4,"priority":255,"sequence":4294967295,
      "note":"n","lines":[{"sku":"a","quantity":1}],"keep":[["d1",0.5]],"extra":{"z":[1,null]},"meta":null,
      "kind":"k"},"page":3,"boxId":null})";
  const auto args = decode_text<TicketArgs>(full);
  ASSERT_TRUE(args.ok()) << args.error().message;
  EXPECT_EQ(args->request.local_id, "t1");
  EXPECT_EQ(args->request.warehouse_id, -4);
  EXPECT_EQ(args->request.priority, 255);
  EXPECT_EQ(args->request.sequence, 4294967295u);
  EXPECT_EQ(args->request.keep, (std::vector<std::pair<std::string, double>>{{"d1", 0.5}}));
  EXPECT_EQ(args->request.extra, Json::parse(R"({"z":[1,null]})"));
  // Null for an optional Json means no value, not a Json that holds null, whereas null for the
  // plain field extra is stored as a null Json.
  EXPECT_EQ(args->request.meta, std::nullopt);
  EXPECT_EQ(args->page, 3);
  // Also makes via_value compare the whole record from both roads, including the members not
  // checked one by one above.
  EXPECT_EQ(via_value<TicketArgs>(full), "ok");

  // Absent keys of the nested request: defaults, none, and a free value that
  // must be given (null counts as given).
  const auto sparse = decode_text<TicketRequest>(
      R"({"local_id":"t","warehouse_id":1,"priority":0,"sequence":0,"lines":[],"extra":null})");
  ASSERT_TRUE(sparse.ok()) << sparse.error().message;
  EXPECT_EQ(sparse->kind, "2");
  // The key keep is a defaulted list, so its absence gives an empty one; lines has no default and
  // has to be given even when empty.
  EXPECT_TRUE(sparse->keep.empty());
  EXPECT_EQ(sparse->note, std::nullopt);
  EXPECT_TRUE(sparse->extra.is_null());

  // A free value holds a wide integer as the number it reads as, on both roads.
  const char* wide = R"({"request":{"local_id":"a","warehouse_id":1,"priority":1,"sequence":1,"lines":[],
      "extra":[99999999999999999999,{"b":-99999999999999999999}]},"page":1})";
  const auto wide_from_value = decode<TicketArgs>(parse_request(wide).value());
  const auto wide_from_text = decode_text<TicketArgs>(wide);
  ASSERT_TRUE(wide_from_value.ok()) << wide_from_value.error().message;
  ASSERT_TRUE(wide_from_text.ok()) << wide_from_text.error().message;
  // 99999999999999999999 does not fit in 64 bits, so inside a free value it becomes the nearest
  // double, 1e20. The typed integer fields in the rows below refuse the same digits instead.
  EXPECT_EQ(wide_from_value->request.extra, Json::parse(R"([1e20,{"b":-1e20}])"));
  EXPECT_EQ(wide_from_text->request.extra, wide_from_value->request.extra);

  // A missing key is noticed only when its object ends, so {"local_id":"a","priority":256} reports
  // the range error and not the other absent keys. Messages use the declared key even when the
  // alias was the one repeated. Integers too wide for 64 bits are quoted digit by digit, not as
  // rounded doubles. In the last row the empty request fails before the outer array is found to be
  // short. For a pair of three elements the roads differ as they do for long arrays.
  check_roads<TicketArgs>({
      {"nested failure names only its own field", R"({"request":{"warehouse_id":1},"page":1})",
       "missing field `local_id`", "missing field `local_id` at line 1 column 29"},
      {"key and alias together", R"({"request":{"local_id":"a","localId":"b"}})", "duplicate field `local_id`",
       "duplicate field `local_id` at line 1 column 37"},
      {"alias repeated in the text", R"({"request":{"localId":"a","localId":"b"}})", "duplicate field `local_id`",
       "duplicate field `local_id` at line 1 column 36"},
      {"free value absent", R"({"request":{"local_id":"a","warehouse_id":1,"priority":1,"sequence":1,"lines":[]}})",
       "missing field `extra`", "missing field `extra` at line 1 column 81"},
      {"u8 range", R"({"request":{"local_id":"a","priority":256}})", "invalid value: integer `256`, expected u8",
       "invalid value: integer `256`, expected u8 at line 1 column 41"},
      {"u32 refuses negatives", R"({"request":{"local_id":"a","sequence":-1}})",
       "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32 at line 1 column 40"},
      {"i64 range", R"({"request":{"local_id":"a","warehouse_id":9223372036854775808}})",
       "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 61"},
      {"i64 beyond u64", R"({"request":{"local_id":"a","warehouse_id":99999999999999999999}})",
       "invalid value: integer `99999999999999999999`, expected i64",
       "invalid value: integer `99999999999999999999`, expected i64 at line 1 column 62"},
      {"i64 below", R"({"request":{"local_id":"a","warehouse_id":-9223372036854775809}})",
       "invalid value: integer `-9223372036854775809`, expected i64",
       "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 62"},
      {"u8 beyond u64", R"({"request":{"local_id":"a","priority":18446744073709551616}})",
       "invalid value: integer `18446744073709551616`, expected u8",
       "invalid value: integer `18446744073709551616`, expected u8 at line 1 column 58"},
      {"u32 below", R"({"request":{"local_id":"a","sequence":-99999999999999999999}})",
       "invalid value: integer `-99999999999999999999`, expected u32",
       "invalid value: integer `-99999999999999999999`, expected u32 at line 1 column 59"},
      {"i32 page beyond", R"({"page":-123456789012345678901234567890})",
       "invalid value: integer `-123456789012345678901234567890`, expected i32",
       "invalid value: integer `-123456789012345678901234567890`, expected i32 at line 1 column 39"},
      {"text expected", R"({"request":{"local_id":99999999999999999999}})",
       "invalid type: integer `99999999999999999999`, expected a string",
       "invalid type: integer `99999999999999999999`, expected a string at line 1 column 43"},
      {"short pair", R"({"request":{"keep":[["a"]]}})", "invalid length 1, expected a tuple of size 2",
       "invalid length 1, expected a tuple of size 2 at line 1 column 25"},
      {"long pair", R"({"request":{"keep":[["a",1,2]]}})", "invalid length 3, expected fewer elements in array",
       "trailing characters at line 1 column 28"},
      {"args as a string", R"("x")", "invalid type: string \"x\", expected struct Args",
       "invalid type: string \"x\", expected struct Args at line 1 column 3"},
      {"args as null", "null", "invalid type: null, expected struct Args",
       "invalid type: null, expected struct Args at line 1 column 4"},
      {"args as a short array", R"([{}])", "missing field `local_id`", "missing field `local_id` at line 1 column 3"},
  });
}

// What only the text road can see: text after the value, malformed JSON and
// nesting inside skipped values.
TEST(JsonRoads, TextRoadChecksTheWholeText) {
  // The first bracket is at column 7, so column 134 is the 128th. The enclosing object and 127
  // brackets are already open there, and one more level passes the limit. The text has to stay in
  // a local because the row below keeps only a pointer into it.
  const std::string deep = "{\"zz\":" + std::string(200, '[') + std::string(200, ']') + ",\"sku\":\"a\",\"quantity\":1}";
  // The value road parses the whole text before decoding, so any syntax error becomes "parse
  // error" there. The text road names the spot: in the first row the object ends at column 24, a
  // space follows and the x is at 26. White space after the value, a line break included, is
  // accepted.
  check_roads<LineItem>({
      {"text after the value", R"({"sku":"a","quantity":1} x)", "parse error", "trailing characters at line 1 column 26"},
      {"white space after the value", "{\"sku\":\"a\",\"quantity\":1} \n", "ok", "ok"},
      {"malformed skipped value", R"({"zz":[1,],"sku":"a","quantity":1})", "parse error",
       "trailing comma at line 1 column 10"},
      {"nesting beyond the limit in a skipped value", deep.c_str(), "parse error",
       "recursion limit exceeded at line 1 column 134"},
  });
}

TEST(JsonRoads, LenientFields) {
  // Null is refused for the i64 id but accepted for the i32 pin_length, though both are lenient.
  // The refusal quotes the value in compact form, [1, 2] as [1,2], and is placed at its end,
  // column 12, so the value is read whole before it is judged. In the short array rate and active
  // have defaults, so the length named is 5, the place of email.
  check_roads<CloudUser>({
      {"numbers as text", R"({"id":"15","name":"Ana","pin_length":"4","email":null})", "ok", "ok"},
      {"required integer null", R"({"id":null,"name":"Ana","pin_length":4,"email":null})",
       "no se pudo interpretar null como entero", "no se pudo interpretar null como entero at line 1 column 10"},
      {"required integer from words", R"({"id":"abc","name":"A","pin_length":4,"email":null})",
       "no se pudo interpretar \"abc\" como entero", "no se pudo interpretar \"abc\" como entero at line 1 column 11"},
      {"required integer from a list", R"({"id":[1, 2],"name":"A","pin_length":4,"email":null})",
       "no se pudo interpretar [1,2] como entero", "no se pudo interpretar [1,2] como entero at line 1 column 12"},
      {"lenient key absent", R"({"name":"A","pin_length":4,"email":null})", "missing field `id`",
       "missing field `id` at line 1 column 40"},
      {"readers that never fail", R"({"id":1,"name":"A","pin_length":null,"rate":[],"active":{},"email":null,"remote_id":"x"})",
       "ok", "ok"},
      {"strict text beside them", R"({"id":1,"name":7,"pin_length":4,"email":null})",
       "invalid type: integer `7`, expected a string", "invalid type: integer `7`, expected a string at line 1 column 16"},
      {"short array names the first field without a default", R"(["7","Ana",4])",
       "invalid length 5, expected struct CloudUser with 7 elements",
       "invalid length 5, expected struct CloudUser with 7 elements at line 1 column 13"},
  });
  const auto user = decode_text<CloudUser>(
      R"({"id":" 15 ","name":"Ana","pin_length":4294967297,"rate":"3.50","active":" Yes ","email":null,"remote_id":12.9})");
  ASSERT_TRUE(user.ok()) << user.error().message;
  // Each value was bent to fit: " 15 " is trimmed to 15, 4294967297 is 2^32 + 1 and wraps to 1 in
  // an i32, "3.50" becomes 3.5, " Yes " counts as true and 12.9 loses its fraction.
  EXPECT_EQ(*user, (CloudUser{15, "Ana", 1, 3.5, true, std::nullopt, 12}));
  const auto from_value = decode<CloudUser>(Json::parse(R"(["7","Ana",null,"1e2","S\u00cd",null])"));
  ASSERT_TRUE(from_value.ok()) << from_value.error().message;
  // A null pin_length reads as 0, "1e2" is taken as 100, the accented capital text for active
  // reads as false, and remote_id, left off the end, is none.
  EXPECT_EQ(*from_value, (CloudUser{7, "Ana", 0, 100.0, false, std::nullopt, std::nullopt}));
}

TEST(JsonRoads, KeyMatcherIsExactWithAliases) {
  // The null pointer only selects the overload, and json_record does not read through it.
  const auto table = json_record(static_cast<const TicketRequest*>(nullptr));
  // The key and its alias give the same index, which is the field's place in the table.
  EXPECT_EQ(match_key(table, "local_id"), 0u);
  EXPECT_EQ(match_key(table, "localId"), 0u);
  EXPECT_EQ(match_key(table, "kind"), 9u);
  // There is no trimming and no case folding: one extra space or one different letter means no
  // match.
  for (const char* other : {"LOCAL_ID", "localid", " local_id", "local_id ", "", "Kind"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(match_key(table, other), std::nullopt);
  }
  // Makes the matcher run at compile time, so it must stay usable in a constant expression for
  // this table.
  static_assert(match_key(json_record(static_cast<const LineItem*>(nullptr)), "quantity") == 2u);
}

// The text road looks a key up first at the field after the last one read:
// a record reads alike whatever order its keys come in and however a key
// is spelt, and a repeated key is found wherever it stands.
TEST(JsonRoads, TheTextRoadReadsKeysInAnyOrder) {
  // Written in table order, because the variants below pick members by index: 0 is local_id, 1
  // warehouse_id and 9 kind.
  const std::vector<std::string> members = {
      R"("local_id":"L-1")", R"("warehouse_id":2)", R"("priority":3)",  R"("sequence":4)",
      R"("note":"n")",       R"("lines":[{"sku":"a","quantity":1,"copies":2,"note":null}])",
      R"("keep":[["k",1.5]])", R"("extra":{"x":1})", R"("meta":null)", R"("kind":"7")"};
  const auto object = [](const std::vector<std::string>& parts) {
    std::string out = "{";
    // The text starts as a lone brace, so a size above 1 means that a member is already there and
    // a comma is needed.
    for (const auto& part : parts) out += (out.size() > 1 ? "," : "") + part;
    return out + "}";
  };
  const auto expected = decode_text<TicketRequest>(object(members));
  ASSERT_TRUE(expected.ok()) << expected.error().message;
  EXPECT_EQ(expected->lines.at(0).copies, 2);

  std::vector<std::string> reversed(members.rbegin(), members.rend());
  std::vector<std::string> rotated = members;
  // Starts at note, so after kind, the last field, the reader has to find local_id back at the
  // front of the table.
  std::rotate(rotated.begin(), rotated.begin() + 4, rotated.end());
  std::vector<std::string> by_alias = members;
  by_alias[0] = R"("localId":"L-1")";
  std::vector<std::string> escaped = members;
  escaped[0] = R"("local\u005fid":"L-1")";
  escaped[9] = R"("\u006bind":"7")";
  std::vector<std::string> unknown_between = members;
  // The unknown key is the beginning of warehouse_id, the field expected at that point, so a match
  // on a prefix would take the 9.
  unknown_between.insert(unknown_between.begin() + 1, R"("warehouse":9)");
  for (const auto& parts : {reversed, rotated, by_alias, escaped, unknown_between}) {
    const std::string text = object(parts);
    SCOPED_TRACE(text);
    const auto read = decode_text<TicketRequest>(text);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_TRUE(*read == *expected);
  }

  struct Case {
    const char* label;
    std::vector<std::string> parts;
    const char* outcome;
  };
  // The repeat has the same value as the first, so it is refused for the key alone. Being last, it
  // stands far from the first one.
  std::vector<std::string> key_twice = members;
  key_twice.push_back(R"("warehouse_id":2)");
  std::vector<std::string> alias_after_key = members;
  alias_after_key.insert(alias_after_key.begin() + 1, R"("localId":"L-1")");
  std::vector<std::string> escaped_twice = members;
  escaped_twice.insert(escaped_twice.begin() + 2, R"("w\u0061rehouse_id":2)");
  const Case cases[] = {
      {"key again at the end", key_twice, "duplicate field `warehouse_id` at line 1 column 203"},
      {"alias right after its key", alias_after_key, "duplicate field `local_id` at line 1 column 28"},
      {"escaped spelling of a key read before", escaped_twice, "duplicate field `warehouse_id` at line 1 column 55"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(via_text<TicketRequest>(object(c.parts)), c.outcome);
  }
}

// A table that gives one key to two fields: the first of them takes it, as
// match_key answers, also where the second is the field looked at first.
struct SameKeyTwice {
  std::string first;
  std::string second = "unset";
  bool operator==(const SameKeyTwice&) const = default;
};
constexpr auto json_record(const SameKeyTwice*) {
  // The second field needs its default: it shares its key with the first and so never receives a
  // value, and without a default each object would lack a required field.
  return record_fields<SameKeyTwice>("SameKeyTwice", field("code", &SameKeyTwice::first),
                                     field("code", &SameKeyTwice::second).or_default(std::string("unset")));
}

TEST(JsonRoads, AKeyOfTwoFieldsGoesToTheFirst) {
  const auto once = decode_text<SameKeyTwice>(R"({"code":"a"})");
  ASSERT_TRUE(once.ok()) << once.error().message;
  EXPECT_EQ(*once, (SameKeyTwice{"a", "unset"}));
  // After the first code the reader looks next at the second field, whose key fits. The key still
  // belongs to the first field, which already has a value, so this is a repeat, found at the colon
  // in column 19.
  EXPECT_EQ(via_text<SameKeyTwice>(R"({"code":"a","code":"b"})"), "duplicate field `code` at line 1 column 19");
}

TEST(JsonRoads, ExplicitTablesOnTheTextRoad) {
  using Args = std::tuple<std::int64_t, std::optional<std::string>>;
  // Builds the table from tuple positions, so a plain std::tuple can be decoded with no struct and
  // no json_record overload.
  constexpr auto kTable = record_fields<Args>("Args", element<0, Args>("warehouseId"), element<1, Args>("note"));
  auto decoded = decode_record_text(R"({"note":"n","warehouseId":4})", kTable);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(*decoded, Args(4, "n"));
  decoded = decode_record_text(R"([4])", kTable);
  ASSERT_FALSE(decoded.ok());
  // The same optional note may be absent as a key but not as an array element, so [4] is short by
  // one and the length named is 1.
  EXPECT_EQ(decoded.error().message, "invalid length 1, expected struct Args with 2 elements at line 1 column 3");
}

// An operation's arguments as the page sends them, one key per parameter,
// and the same arguments as the LAN road's record. The kinds' rules and
// messages are shared; the wrappers around them differ.
std::string take_line(std::int32_t page, std::optional<std::int64_t> box_id, LineItem line) {
  // Prints -1 for no box, so page 1 with sku "a" and no box gives "1/-1/a", the text expected in
  // the rows below.
  return std::to_string(page) + "/" + std::to_string(box_id.value_or(-1)) + "/" + line.sku;
}

// Has no operator==, so it cannot go through via_value; the test decodes it directly and looks
// only at the outcome.
struct TakeLineArgs {
  std::int32_t page = 0;
  std::optional<std::int64_t> box_id;
  LineItem line;
};
constexpr auto json_record(const TakeLineArgs*) {
  return record_fields<TakeLineArgs>("Args", field("page", &TakeLineArgs::page),
                                     field("boxId", &TakeLineArgs::box_id), field("line", &TakeLineArgs::line));
}

TEST(JsonRoads, PageArgumentsAndLanArgumentsShareTheKindRules) {
  command::CommandTable table;
  // The names pair up with the parameters of take_line by position, so they must follow its order:
  // page, box, line.
  table.add(CMD("take_line", Sync, take_line, "page", "boxId", "line"));
  command::Dispatcher dispatcher(table);
  command::StateRegistry states;
  async::WorkerPool pool(1);
  const command::Shell shell{states, pool};
  const auto page_road = [&](const char* args) {
    const auto answer = mq::testing::call_through(dispatcher, shell, "take_line", parse_request(args).value());
    // The answer holds a JSON string on success as well as on failure, so it is unwrapped the same
    // way and the prefix tells the two apart.
    return (answer.ok ? "ok " : "") + Json::parse(answer.json).get<std::string>();
  };
  const auto lan_road = [](const char* args) {
    auto decoded = decode_prefixed<TakeLineArgs>(parse_request(args).value(), "Args inválidos: ");
    return decoded.ok() ? std::string("ok") : decoded.error().message;
  };
  struct Row {
    const char* args;
    const char* page;
    const char* lan;
  };
  // Both roads refuse 2.0 for page, and both take a 20-digit integer for quantity, which is a
  // double. The page road's message names the path, as in line.quantity, and the range when a
  // number does not fit. The record's message names only the field or the type. The last row parts
  // them: the record accepts an array by position, while the page road looks arguments up by name
  // and reports page as absent.
  const Row rows[] = {
      {R"({"page":1,"line":{"sku":"a","quantity":1}})", "ok 1/-1/a", "ok"},
      {R"({"page":1,"boxId":null,"line":["n","a",1]})", "ok 1/-1/a", "ok"},
      {R"({"page":2.0,"line":{"sku":"a","quantity":1}})",
       "Dato inválido en «page» del comando take_line: se esperaba un número entero y llegó un número",
       "Args inválidos: invalid type: floating point `2.0`, expected i32"},
      {R"({"page":1,"line":{"sku":"a"}})", "Dato inválido en «line.quantity» del comando take_line: es obligatorio y no llegó",
       "Args inválidos: missing field `quantity`"},
      // The page reads keys in parameter order; the record in byte order.
      {R"({"page":true,"line":7})",
       "Dato inválido en «page» del comando take_line: se esperaba un número entero y llegó un valor lógico",
       "Args inválidos: invalid type: integer `7`, expected struct LineItem"},
      {R"({"page":99999999999999999999,"line":{"sku":"a","quantity":1}})",
       "Dato inválido en «page» del comando take_line: se esperaba un número entero de -2147483648 a 2147483647 y llegó un número",
       "Args inválidos: invalid value: integer `99999999999999999999`, expected i32"},
      {R"({"page":1,"boxId":-9223372036854775809,"line":{"sku":"a","quantity":99999999999999999999}})",
       "Dato inválido en «boxId» del comando take_line: se esperaba un número entero de -9223372036854775808 a 9223372036854775807 y llegó un número",
       "Args inválidos: invalid value: integer `-9223372036854775809`, expected i64"},
      {R"({"page":1,"line":{"sku":"a","quantity":-99999999999999999999}})", "ok 1/-1/a", "ok"},
      {R"({"page":1})", "Dato inválido en «line» del comando take_line: es obligatorio y no llegó",
       "Args inválidos: missing field `line`"},
      {R"([1,null,["n","a",1]])", "Dato inválido en «page» del comando take_line: es obligatorio y no llegó",
       "ok"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    EXPECT_EQ(page_road(row.args), row.page);
    EXPECT_EQ(lan_road(row.args), row.lan);
  }
  pool.join();
}

}  // namespace
}  // namespace mq::json
