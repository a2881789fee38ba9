/*
 * Looks members up by key and checks their JSON kind before reading them, so a wrong kind gives
 * none or false. The typed readers all go through member_of, whose pointer refers into the object
 * and is good only while that object lives unchanged.
 */
#include "core/json/member_read.hpp"

#include "core/text/unicode_space.hpp"

namespace mq::json {

const Json* member_of(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json& member_or_null(const Json& object, std::string_view key) {
  // One shared null value outlives the call, so the returned reference stays valid when the key is
  // absent.
  static const Json kAbsent;
  const Json* v = member_of(object, key);
  return v ? *v : kAbsent;
}

std::optional<std::int64_t> member_int64(const Json& object, std::string_view key) {
  const Json* v = member_of(object, key);
  return v ? exact_int64(*v) : std::nullopt;
}

std::optional<double> member_number(const Json& object, std::string_view key) {
  const Json* v = member_of(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::string> member_text(const Json& object, std::string_view key) {
  const Json* v = member_of(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool member_is_true(const Json& object, std::string_view key) {
  const Json* v = member_of(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::string> nonblank_text_member(const Json& object, std::string_view first, std::string_view second) {
  const Json* v = member_of(object, first);
  // A blank text in `first` still wins over `second`: "  " and "x" give none, while a number and
  // "x" give "x".
  auto taken = v && v->is_string() ? member_text(object, first) : member_text(object, second);
  if (!taken || text::trim_unicode_space(*taken).empty()) return std::nullopt;
  return taken;
}

}  // namespace mq::json
