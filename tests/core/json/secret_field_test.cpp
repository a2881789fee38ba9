// A field marked secret fails with the kind of value it found, never the
// value: a PIN sent as a number must not reach an answer or a log line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "support/record_roads.hpp"

namespace mq::testing {
namespace {

struct SecretProbeRecord {
  std::string pin;
  std::optional<std::string> pass_phrase;
  std::string label;
};
constexpr auto json_record(const SecretProbeRecord*) {
  using json::field;
  using R = SecretProbeRecord;
  return json::record_fields<R>("SecretProbeRecord", field("pin", &R::pin).as_secret(),
                                field("pass_phrase", &R::pass_phrase).as_secret(), field("label", &R::label));
}

TEST(SecretField, FailureNamesTheKindFoundNeverTheValue) {
  struct Case {
    const char* label;
    std::string input;
    std::string expect;
  };
  const Case cases[] = {
      {"integer pin", R"({"pin":4321,"label":"x"})", "error: invalid type: integer, expected a string"},
      {"negative pin", R"({"pin":-4321,"label":"x"})", "error: invalid type: integer, expected a string"},
      // Read as a floating-point value, as any integer beyond 64 bits is.
      {"pin beyond 64 bits", R"({"pin":98765432109876543210987,"label":"x"})",
       "error: invalid type: floating point, expected a string"},
      {"floating pin", R"({"pin":4321.5,"label":"x"})", "error: invalid type: floating point, expected a string"},
      {"boolean pin", R"({"pin":true,"label":"x"})", "error: invalid type: boolean, expected a string"},
      {"pin in a list", R"({"pin":["4321"],"label":"x"})", "error: invalid type: sequence, expected a string"},
      {"pin in an object", R"({"pin":{"v":"4321"},"label":"x"})", "error: invalid type: map, expected a string"},
      {"optional secret", R"({"pin":"1","pass_phrase":4321,"label":"x"})",
       "error: invalid type: integer, expected a string"},
      {"array form", R"([4321,null,"x"])", "error: invalid type: integer, expected a string"},
      // A field not marked keeps showing what it found.
      {"plain field", R"({"pin":"1","pass_phrase":null,"label":4321})",
       "error: invalid type: integer `4321`, expected a string"},
  };
  for (const auto& c : cases) {
    expect_on_both_roads({c.label, roads_of<SecretProbeRecord>(), c.input, c.expect});
  }
  expect_on_both_roads({"well formed", roads_of<SecretProbeRecord>(), R"({"pin":"4321","label":"x"})",
                        R"({"pin":"4321","pass_phrase":null,"label":"x"})"});
}

}  // namespace
}  // namespace mq::testing
