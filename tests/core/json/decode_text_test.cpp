// Records read straight from text: request bodies, lists of records, records
// whose fields all have defaults, and the readers that take one value out of
// an already parsed document.
#include "core/json/decode_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::json {
namespace {

// Folds a decode result into one string, so a table row can expect success and failure through the
// same comparison. An "ok" says only that decoding succeeded; the decoded value needs its own
// check.
template <class T>
std::string text_outcome(std::string_view text) {
  auto decoded = decode_text<T>(text);
  return decoded.ok() ? "ok" : decoded.error().message;
}

struct RpcRequest {
  std::string cmd;
  Json args;
};
constexpr auto json_record(const RpcRequest*) {
  return record_fields<RpcRequest>("RpcRequest", field("cmd", &RpcRequest::cmd), field("args", &RpcRequest::args));
}

struct PairRequest {
  std::string pairing_code;
  std::string device_id;
  std::string device_name;
};
constexpr auto json_record(const PairRequest*) {
  return record_fields<PairRequest>("PairRequest", field("pairing_code", &PairRequest::pairing_code),
                                    field("device_id", &PairRequest::device_id),
                                    field("device_name", &PairRequest::device_name));
}

TEST(JsonDecodeText, RequestBodies) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // A missing `args` is an error while an explicit null is accepted, since null is itself a free
  // value. Columns count from 1: in the first row the closing brace is character 11, where the
  // missing field is reported. In the third row column 17 is the colon after the second `cmd`, so
  // equal values do not excuse a repeated key. An array stands for the fields in declaration order
  // and must match their number.
  const Case rpc[] = {
      {R"({"cmd":"x"})", "missing field `args` at line 1 column 11"},
      {R"({"cmd":"x","args":null})", "ok"},
      {R"({"cmd":"x","cmd":"x","args":1})", "duplicate field `cmd` at line 1 column 17"},
      {R"(["x",{"a":1}])", "ok"},
      {R"(["x"])", "invalid length 1, expected struct RpcRequest with 2 elements at line 1 column 5"},
      {R"(["x",1,2])", "trailing characters at line 1 column 8"},
      {R"({"args":[],"cmd":7})", "invalid type: integer `7`, expected a string at line 1 column 18"},
      {"7", "invalid type: integer `7`, expected struct RpcRequest at line 1 column 1"},
  };
  for (const auto& c : rpc) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_outcome<RpcRequest>(c.text), c.outcome);
  }
  EXPECT_EQ(text_outcome<PairRequest>(R"({"pairing_code":"123456","device_id":"d"})"),
            "missing field `device_name` at line 1 column 41");
  EXPECT_EQ(text_outcome<PairRequest>(R"(["123456","d"])"),
            "invalid length 2, expected struct PairRequest with 3 elements at line 1 column 14");

  // The free value stays as sent, whatever its kind.
  for (const char* args : {"null", "[1,\"a\",{}]", "\"t\"", "-2.5", "{\"z\":1,\"a\":{\"b\":[]}}", "false"}) {
    SCOPED_TRACE(args);
    // `args` comes before `cmd` here, so the reader has to take the whole free value and still
    // find the field that follows it.
    const auto decoded = decode_text<RpcRequest>(std::string(R"({"args":)") + args + R"(,"cmd":"c"})");
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(decoded->cmd, "c");
    // Comparing text also pins key order: `z` must still come before `a`.
    EXPECT_EQ(write_text(decoded->args), args);
  }
}

// Equality is defaulted so that whole lists can be compared at once.
struct Bank {
  std::int64_t id = 0;
  std::string name;
  bool active = false;
  bool operator==(const Bank&) const = default;
};
// Error messages quote the record name given here, not the C++ type. The described default for
// `active` is true while the member starts as false, so a test can tell which of the two was
// applied.
constexpr auto json_record(const Bank*) {
  return record_fields<Bank>("BankInfo", field("id", &Bank::id).as_lenient(), field("name", &Bank::name),
                             field("active", &Bank::active).as_lenient().or_default(true));
}

TEST(JsonDecodeText, ListsFailWholeAtTheirFirstBadElement) {
  // Column 39 is the closing brace of the third element. The second element passes although it is
  // an array of two, because `id` accepts the text "2" and `active` has a default.
  EXPECT_EQ(text_outcome<std::vector<Bank>>(R"([{"id":1,"name":"a"},["2","b"],{"id":3}])"),
            "missing field `name` at line 1 column 39");
  EXPECT_EQ(text_outcome<std::vector<Bank>>("{}"), "invalid type: map, expected a sequence at line 1 column 1");
  EXPECT_EQ(text_outcome<std::vector<Bank>>("null"), "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(text_outcome<std::vector<std::string>>(R"(["a",1])"), "invalid type: integer `1`, expected a string at line 1 column 6");
  // A floating point number is refused for an integer even when its value is whole; the reported
  // column 6 is the last character of `2.0`.
  EXPECT_EQ(text_outcome<std::vector<std::int64_t>>("[1,2.0]"),
            "invalid type: floating point `2.0`, expected i64 at line 1 column 6");

  // The lenient fields turn "1" into 1 and 0 into false, and the short second record gets true for
  // its missing `active`.
  const auto banks = decode_text<std::vector<Bank>>(R"([{"id":"1","name":"a","active":0},["2","b"]])");
  ASSERT_TRUE(banks.ok()) << banks.error().message;
  EXPECT_EQ(*banks, (std::vector<Bank>{{1, "a", false}, {2, "b", true}}));
  const auto empty = decode_text<std::vector<Bank>>(" [ ] ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// Every field may be left off: an empty array is a whole record.
struct Routing {
  std::optional<std::string> emisor_type;
  std::optional<std::int64_t> emisor_id;
  std::optional<std::string> establecimiento;
};
constexpr auto json_record(const Routing*) {
  return record_fields<Routing>(
      "FiscalRoutingInfo", field("emisor_type", &Routing::emisor_type, Presence::OptionalDefaulted),
      field("emisor_id", &Routing::emisor_id, Presence::OptionalDefaulted).as_lenient(),
      field("establecimiento", &Routing::establecimiento, Presence::OptionalDefaulted));
}

struct Empty {};
constexpr auto json_record(const Empty*) { return record_fields<Empty>("Args"); }

TEST(JsonDecodeText, RecordsWithoutRequiredElements) {
  EXPECT_EQ(text_outcome<Routing>("[]"), "ok");
  EXPECT_EQ(text_outcome<Routing>(R"(["a","7"])"), "ok");
  // Column 17 is where the fourth null begins, one element more than the record has fields.
  EXPECT_EQ(text_outcome<Routing>(R"([null,null,null,null])"), "trailing characters at line 1 column 17");
  // Keys match by exact case, so `EMISOR_ID` is an unknown key that is skipped, neither a
  // duplicate nor the source of the value.
  const auto routing = decode_text<Routing>(R"({"EMISOR_ID":5,"emisor_id":"5"})");
  ASSERT_TRUE(routing.ok());
  EXPECT_EQ(routing->emisor_id, 5);

  // With no fields described, each object key is unknown and its nested value is skipped, while an
  // array may hold nothing at all.
  EXPECT_EQ(text_outcome<Empty>(R"({"a":[1,{"b":null}]})"), "ok");
  EXPECT_EQ(text_outcome<Empty>("[]"), "ok");
  EXPECT_EQ(text_outcome<Empty>("[null]"), "trailing characters at line 1 column 2");
  EXPECT_EQ(text_outcome<Empty>("\"\""), "invalid type: string \"\", expected struct Args at line 1 column 2");
}

// The readers that take one value out of a parsed document.
TEST(JsonDecodeText, ValueReaders) {
  EXPECT_EQ(decode<double>(Json::parse("5")).value(), 5.0);
  EXPECT_EQ(decode<double>(Json::parse("5.0")).value(), 5.0);
  // A parsed document keeps no text positions, so these messages end without the line and column
  // that the text reader adds.
  EXPECT_EQ(decode<double>(Json::parse("\"5\"")).error().message, "invalid type: string \"5\", expected f64");
  EXPECT_EQ(decode<std::vector<std::string>>(Json::parse(R"(["a","b"])")).value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(decode<std::vector<std::string>>(Json::parse(R"(["a",1])")).error().message,
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(decode<std::vector<std::string>>(Json::parse(R"("a")")).error().message,
            "invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(decode<std::vector<Bank>>(Json::parse(R"([{"id":1,"name":"x"},3])")).error().message,
            "invalid type: integer `3`, expected struct BankInfo");
}

TEST(JsonDecodeText, ReadsBackWhatEncodingWrites) {
  // The largest 64-bit integer would be rounded if it passed through a double. The false `active`
  // has to be written out, because leaving it off would read back as true.
  const std::vector<Bank> banks = {{-1, "caf\xc3\xa9 \"1\"\n", true}, {9223372036854775807, "", false}};
  const auto back = decode_text<std::vector<Bank>>(encode_text(banks));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, banks);
}

}  // namespace
}  // namespace mq::json
