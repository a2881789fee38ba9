// Reading the members of a cloud answer the way the sign-ins do: a member
// that is missing, null or of another kind counts as missing. Unit-internal.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace mq::auth::detail {

inline const json::Json* member(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

inline std::optional<std::string> text_member(const json::Json& object, std::string_view key) {
  const json::Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Whole numbers within the signed 64-bit range only: a fraction or a number
// given as text counts as missing.
inline std::optional<std::int64_t> integer_member(const json::Json& object, std::string_view key) {
  const json::Json* value = member(object, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

// The texts of an array member in order; other elements are skipped.
inline std::vector<std::string> text_list_member(const json::Json& object, std::string_view key) {
  std::vector<std::string> texts;
  const json::Json* value = member(object, key);
  if (value == nullptr || !value->is_array()) return texts;
  for (const auto& element : *value) {
    if (element.is_string()) texts.push_back(element.get<std::string>());
  }
  return texts;
}

inline const json::Json& object_member(const json::Json& object, std::string_view key) {
  static const json::Json kNull = nullptr;
  const json::Json* value = member(object, key);
  return value != nullptr && value->is_object() ? *value : kNull;
}

}  // namespace mq::auth::detail
