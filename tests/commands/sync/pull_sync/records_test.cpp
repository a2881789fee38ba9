// The pull's stored records: their exact written bytes and which stored texts
// the readers accept.
#include "commands/sync/pull_sync/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::pull_sync {
namespace {

// Checks how the pull's records are written as JSON text and which stored texts their readers
// accept, with no database involved. This helper reduces a decode to "ok" or its error text for a
// chosen record type; since its signature is the same for all of them, one table can hold readers
// of different types as plain function pointers. Written forms are compared byte for byte,
// accepted and refused texts by outcome, and a few refusals by their full message.
template <class T>
std::string stored_text_outcome(std::string_view text) {
  auto decoded = json::decode_text<T>(text);
  return decoded.ok() ? "ok" : decoded.error().message;
}

// All opening marks come first and then as many closing ones, so 3 levels of brackets give
// "[[[]]]".
std::string nested_arrays_text(std::string_view open, std::string_view close, int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += open;
  for (int i = 0; i < levels; ++i) out += close;
  return out;
}

TEST(PullStateRecords, WrittenFormIsCompactInDeclaredOrderWithNulls) {
  // Fields the test does not set show their defaults: v is 1 and the optional ones are written as
  // null, not left out.
  ClientState state;
  state.desired = {"c1", "dev\"1", "0.3.124", std::nullopt, std::nullopt};
  state.acknowledged = "añó\n\x01/";
  state.attempts = -1;
  EXPECT_EQ(json::encode_text(state),
            R"({"v":1,"desired":{"context":"c1","device":"dev\"1","app_version":"0.3.124","generation":null,)"
            R"("evidence":null},"revision":null,"pending":null,"acknowledged":"añó\n\u0001/",)"
            R"("acknowledged_at":null,"next_attempt":null,"attempts":-1})");

  // Without an owner the member is still written, as null, and a negative until is written as it
  // stands; range checks are no part of encoding.
  Attempt attempt{1, "s", std::nullopt, 3, -7};
  EXPECT_EQ(json::encode_text(attempt), R"({"version":1,"scope":"s","owner":null,"attempts":3,"until":-7})");

  // The largest unsigned 64-bit value: it fits neither a signed 64-bit integer nor, exactly, a
  // double, so a detour through either would change it.
  state.revision = 18446744073709551615ULL;
  const auto round = json::decode_text<ClientState>(json::encode_text(state));
  ASSERT_TRUE(round.ok()) << round.error().message;
  // Compares the two texts, which covers the fields in one go, including those left null.
  EXPECT_EQ(json::encode_text(round.value()), json::encode_text(state));
}

TEST(PullStateRecords, ProgressAlwaysWritesItsWarningsList) {
  // An empty list of warnings is written as [] and not as null or left out, so a consumer can go
  // through it without a check.
  sync_run::PullProgress none;
  EXPECT_EQ(json::encode_text(none),
            R"({"products":0,"products_total":0,"products_pending":0,"clients":0,"sales":0,"warnings":[]})");
  sync_run::PullProgress some{5, 9, 4, 1, 2, {"NO_CLOUD_TOKEN", "Conexión\nrechazada"}};
  EXPECT_EQ(json::encode_text(some), R"({"products":5,"products_total":9,"products_pending":4,"clients":1,)"
                                     R"("sales":2,"warnings":["NO_CLOUD_TOKEN","Conexión\nrechazada"]})");
}

TEST(PullStateRecords, ReadersAcceptAndRefuseStoredTexts) {
  struct Case {
    const char* what;
    std::string (*read)(std::string_view);
    std::string text;
    bool accepted;
  };
  const auto pending = &stored_text_outcome<Pending>;
  const auto attempt = &stored_text_outcome<Attempt>;
  const auto client = &stored_text_outcome<ClientState>;
  const auto desired = &stored_text_outcome<Desired>;
  // Leaves out generation and evidence, which are optional in the object form.
  const std::string ok_desired = R"({"context":"c","device":"d","app_version":"v"})";
  // The given members must bring their own leading comma, because they are placed right before the
  // closing brace; an empty argument gives the smallest accepted record.
  const auto client_with = [&](std::string_view members) {
    return R"({"v":1,"desired":)" + ok_desired + R"(,"attempts":0)" + std::string(members) + "}";
  };
  // Pending skips members it does not know, though they must be well-formed, while Attempt,
  // ClientState and the nested Desired refuse them. The array form needs a value at each position,
  // so an Attempt must write null for its owner there but may omit it as an object. Numbers must
  // be written as integers within the field's range: version takes 255 but not 256, -1 or 1.0.
  // Nesting counts the outer object, so 127 arrays inside it make the accepted 128 levels.
  const Case cases[] = {
      {"pending skips an extra member", pending, R"({"cursor":"x","extra":{"a":[1,null]},"context":"c"})", true},
      {"pending extra member must be well-formed", pending, R"({"context":"c","cursor":"x","extra":[1,})", false},
      {"pending array form", pending, R"(["c","x"])", true},
      {"pending array too short", pending, R"(["c"])", false},
      {"pending array too long", pending, R"(["c","x","y"])", false},
      {"pending missing cursor", pending, R"({"context":"c"})", false},
      {"pending duplicate member", pending, R"({"context":"c","cursor":"x","cursor":"x"})", false},
      {"pending null cursor", pending, R"({"context":"c","cursor":null})", false},
      {"trailing white space", pending, "{\"context\":\"c\",\"cursor\":\"x\"} \t\r\n", true},
      {"second value after it", pending, R"({"context":"c","cursor":"x"} {})", false},
      {"other character after it", pending, R"({"context":"c","cursor":"x"}x)", false},
      {"a bare string", pending, R"("c")", false},
      {"depth 128", pending, R"({"context":"c","cursor":"x","e":)" + nested_arrays_text("[", "]", 127) + "}", true},
      {"depth 129", pending, R"({"context":"c","cursor":"x","e":)" + nested_arrays_text("[", "]", 128) + "}", false},
      {"attempt unknown member", attempt, R"({"version":1,"scope":"s","owner":null,"attempts":0,"until":5,"x":1})",
       false},
      {"attempt without owner", attempt, R"({"version":1,"scope":"s","attempts":0,"until":5})", true},
      {"attempt without until", attempt, R"({"version":1,"scope":"s","owner":"o","attempts":0})", false},
      {"attempt array form", attempt, R"([1,"s",null,0,5])", true},
      {"attempt array without owner", attempt, R"([1,"s",0,5])", false},
      {"version 255", attempt, R"({"version":255,"scope":"s","attempts":0,"until":5})", true},
      {"version 256", attempt, R"({"version":256,"scope":"s","attempts":0,"until":5})", false},
      {"version -1", attempt, R"({"version":-1,"scope":"s","attempts":0,"until":5})", false},
      {"version 1.0", attempt, R"({"version":1.0,"scope":"s","attempts":0,"until":5})", false},
      {"version 1e0", attempt, R"({"version":1e0,"scope":"s","attempts":0,"until":5})", false},
      {"version as text", attempt, R"({"version":"1","scope":"s","attempts":0,"until":5})", false},
      {"until at i64 max", attempt, R"({"version":1,"scope":"s","attempts":0,"until":9223372036854775807})", true},
      {"until past i64", attempt, R"({"version":1,"scope":"s","attempts":0,"until":9223372036854775808})", false},
      {"client attempts -1", client, client_with(""), true},
      {"client attempts past i32", client,
       R"({"v":1,"desired":)" + ok_desired + R"(,"attempts":2147483648})", false},
      {"revision at u64 max", client, client_with(R"(,"revision":18446744073709551615)"), true},
      {"revision past u64", client, client_with(R"(,"revision":18446744073709551616)"), false},
      {"revision negative", client, client_with(R"(,"revision":-1)"), false},
      {"client unknown member", client, client_with(R"(,"extra":null)"), false},
      {"nested desired unknown member", client,
       R"({"v":1,"desired":{"context":"c","device":"d","app_version":"v","x":1},"attempts":0})", false},
      {"nested desired array form", client, R"({"v":1,"desired":["c","d","v",null,{"a":1}],"attempts":0})", true},
      {"client without desired", client, R"({"v":1,"attempts":0})", false},
      {"desired array too short", desired, R"(["c","d","v",null])", false},
      {"desired any evidence", desired, R"({"context":"c","device":"d","app_version":"v","evidence":[1,"a"]})", true},
  };
  for (const auto& c : cases) {
    const std::string outcome = c.read(c.text);
    // Compares acceptance alone, so wording may vary between refusals; the text is printed when a
    // case fails.
    EXPECT_EQ(outcome == "ok", c.accepted) << c.what << ": " << outcome;
  }
}

TEST(PullStateRecords, RefusalsNameTheMember) {
  // The unknown member is what gets reported although attempts and until are missing too: it is
  // refused when met, before the reader looks for what is absent.
  EXPECT_EQ(stored_text_outcome<Attempt>(R"({"version":1,"scope":"s","zz":0})"),
            "unknown field `zz`, expected one of `version`, `scope`, `owner`, `attempts`, `until` at line 1 column 30");
  // A missing member is known once the object closes, so the position is that of the closing
  // brace, the 38th character.
  EXPECT_EQ(stored_text_outcome<Attempt>(R"({"version":1,"scope":"s","attempts":0})"),
            "missing field `until` at line 1 column 38");
}

TEST(PullStateRecords, DesiredEvidenceNullReadsAsAbsent) {
  const auto with_null = json::decode_text<Desired>(R"({"context":"c","device":"d","app_version":"v","evidence":null})");
  const auto without = json::decode_text<Desired>(R"({"context":"c","device":"d","app_version":"v"})");
  // Both must have decoded before value() is used below.
  ASSERT_TRUE(with_null.ok() && without.ok());
  // Evidence may hold any JSON value, so null could have been kept as a value of its own; it is
  // read as no evidence instead.
  EXPECT_FALSE(with_null.value().evidence.has_value());
  EXPECT_EQ(json::encode_text(with_null.value()), json::encode_text(without.value()));
  // The absent members come back as null, so a record read without them is written in the full
  // form.
  EXPECT_EQ(json::encode_text(without.value()),
            R"({"context":"c","device":"d","app_version":"v","generation":null,"evidence":null})");
}

}  // namespace
}  // namespace mq::pull_sync
