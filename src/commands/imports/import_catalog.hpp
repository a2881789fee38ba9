// Finding and creating the catalogue rows an imported product names. Names
// are compared with ASCII letters folded, over every row of the company,
// deleted ones included; a created row takes a provisional id below the
// whole table. A failed creation gives none. Internal to this unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mq::db { class Conn; }

namespace mq::imports::detail {

// The text without surrounding white space; none when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

std::optional<std::int64_t> find_category(db::Conn& c, std::int64_t empresa_id, std::string_view name);
std::optional<std::int64_t> create_category(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                            std::string_view now);
std::optional<std::int64_t> find_brand(db::Conn& c, std::int64_t empresa_id, std::string_view name);
std::optional<std::int64_t> create_brand(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                         std::string_view now);
std::optional<std::int64_t> find_unit(db::Conn& c, std::int64_t empresa_id, std::string_view name);
std::optional<std::int64_t> create_unit(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                        std::optional<std::int64_t> base_unit, std::string_view op,
                                        double operator_value, std::string_view now);

}  // namespace mq::imports::detail
