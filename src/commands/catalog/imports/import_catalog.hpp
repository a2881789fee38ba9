// Finding and creating the catalogue rows an imported product names. Names
// are compared with ASCII letters folded, over every row of the company,
// deleted ones included; a created row takes a provisional id below the
// whole table. A failed read answers "Error consultando catálogo: " and the
// engine's text, a failed creation the engine's text alone, so the import
// reports the row as failed. Internal to this unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::imports::detail {

// The text without surrounding white space; none when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

Result<std::int64_t> find_or_create_category(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                             std::string_view now);
Result<std::int64_t> find_or_create_brand(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                          std::string_view now);

}  // namespace mq::imports::detail
