// How the cloud's ids are read here. Unit-private.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "core/json/json.hpp"

namespace mq::pull_reconcile_store {

// A JSON integer that fits 64 bits signed; 7.0 and "7" are no integers.
inline std::optional<std::int64_t> json_integer(const json::Json& value) {
  if (value.type() == json::Json::value_t::number_integer) return value.get<std::int64_t>();
  if (value.type() == json::Json::value_t::number_unsigned) {
    const auto v = value.get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(v);
    }
  }
  return std::nullopt;
}

}  // namespace mq::pull_reconcile_store
