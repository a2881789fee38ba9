// Finding or creating the catalogue rows an imported product names.
// Internal to this unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mq::db { class Conn; }

namespace mq::imports::detail {

// The company's category or brand of that name (ASCII letters compared
// without case, deleted rows included), created when absent; none when the
// creation fails.
std::optional<std::int64_t> find_or_create_category(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                                    std::string_view now);
std::optional<std::int64_t> find_or_create_brand(db::Conn& c, std::int64_t empresa_id, std::string_view name,
                                                 std::string_view now);

}  // namespace mq::imports::detail
