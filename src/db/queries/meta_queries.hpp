// The app_meta settings store and its fixed keys. Each function runs one
// statement inside whatever transaction the caller holds. Readers answer
// the no-rows error (kind NotFound) for a key never written, not an empty
// text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

Result<std::string> get_meta_value(Conn& c, std::string_view key);
// For settings that fall back to a default: the stored text, or nullopt when
// the key is absent or its value is NULL or not text. A database failure is
// an error with the caller's Spanish context.
Result<std::optional<std::string>> read_meta_text(Conn& c, std::string_view context, std::string_view key);
// Writes the value with the time given (RFC 3339 UTC, as every program
// writer does), replacing any earlier value.
Result<void> set_meta_value(Conn& c, std::string_view key, std::string_view value, std::string_view updated_at);
// The same with the current time.
Result<void> set_meta_value(Conn& c, std::string_view key, std::string_view value);
// The number of rows deleted: 0 when the key was absent.
Result<std::int64_t> delete_app_meta_key(Conn& c, std::string_view key);

Result<std::string> read_cloud_base_url(Conn& c);
Result<std::string> read_initial_products_done(Conn& c);
Result<std::string> read_desktop_sync_strategy(Conn& c);
Result<std::string> read_orders_selected_warehouse(Conn& c);
Result<std::string> read_orders_selection_epoch(Conn& c);
Result<std::string> read_orders_pull_scope(Conn& c);

}  // namespace mq::db
