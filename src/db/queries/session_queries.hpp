// Reads of the signed-in session row (id 1) and the settings row. No row is
// the no-rows error (kind NotFound).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

Result<std::int64_t> read_session_user_id(Conn& c);
Result<std::int64_t> read_session_empresa_id(Conn& c);
Result<std::optional<std::string>> read_session_user_type(Conn& c);
Result<std::int32_t> read_show_all_products(Conn& c);

}  // namespace mq::db
