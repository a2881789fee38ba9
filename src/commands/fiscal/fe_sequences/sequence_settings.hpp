// What the sequence commands share: the switch, the settings reads and the
// counter write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::fe_sequences::detail {

// `fe_enabled` is on only when it holds exactly "true" or "1".
Result<bool> fe_enabled(db::Conn& c);

// The stored text of a sequence setting; nullopt when absent or not text.
Result<std::optional<std::string>> sequence_setting(db::Conn& c, std::string_view key);

// Stores a counter as the decimal text of the number.
Result<void> write_counter(db::Conn& c, std::string_view key, std::int64_t next, std::string_view now);

}  // namespace mq::fe_sequences::detail
