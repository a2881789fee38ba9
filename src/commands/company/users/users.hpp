// Desktop users: what other units may call (the PIN lookup check of the
// account unit's PIN reset, the tax of an imported rate).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace mq {
namespace db { class Conn; }
namespace command { class CommandTable; }

// Whether another active user holds this lookup key. The caller holds the
// database lock. Error: "Error: …".
Result<bool> pin_lookup_in_use(db::Conn& c, std::string_view lookup, std::optional<std::int64_t> excluded_id);

// The id of the first tax (lowest id) whose rate is within 0.01 of `rate`.
// The caller holds the database lock.
Result<std::int64_t> find_tax_id_by_rate(db::Conn& c, double rate);

void register_users(command::CommandTable& t);

}  // namespace mq
