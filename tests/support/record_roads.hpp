// A request record through each decoding road: the parsed value of the
// command road and the text of the LAN road. Both answer the record form of
// what they decoded, or "error: " and the decoding error's text (without the
// text road's position), so one expectation serves both.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"

namespace mq::testing {

template <class T>
std::string decoded_by_value(const std::string& text) {
  auto r = json::decode<T>(json::Json::parse(text));
  return r.ok() ? json::encode_text(*r) : "error: " + r.error().message;
}

template <class T>
std::string decoded_by_text(const std::string& text) {
  auto r = json::decode_text<T>(text);
  if (r.ok()) return json::encode_text(*r);
  const std::string message = r.error().message;
  return "error: " + message.substr(0, message.rfind(" at line "));
}

// Both roads of one record, so a table of cases can mix records.
struct RecordRoads {
  std::string (*by_value)(const std::string&);
  std::string (*by_text)(const std::string&);
};
template <class T>
constexpr RecordRoads roads_of() {
  return {decoded_by_value<T>, decoded_by_text<T>};
}

struct RecordRoadCase {
  const char* label;
  RecordRoads roads;
  std::string input;
  std::string expect;  // a fragment of the record form, the whole error, or "error: " for any
};

inline void expect_on_both_roads(const RecordRoadCase& c) {
  SCOPED_TRACE(c.label);
  for (auto road : {c.roads.by_value, c.roads.by_text}) {
    const std::string got = road(c.input);
    if (c.expect == "error: ") {
      EXPECT_TRUE(got.starts_with("error: ")) << got;
    } else if (c.expect.starts_with("error: ")) {
      EXPECT_EQ(got, c.expect);
    } else {
      EXPECT_NE(got.find(c.expect), std::string::npos) << got;
    }
  }
}

inline std::string with_braces(const std::string& body) { return "{" + body + "}"; }

}  // namespace mq::testing
