// A request record through each decoding road: the parsed value of the
// command road and the text of the LAN road. Both answer the record form of
// what they decoded, or "error: " and the decoding error's text (without the
// text road's position), so one expectation serves both.
#pragma once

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

}  // namespace mq::testing
