// Outbox events of catalogue edits. Internal to this unit.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::products::detail {

// Stored in outbox rows and matched by the push: never rename one.
inline constexpr std::string_view kUnitUpdated = "unit.updated";
inline constexpr std::string_view kUnitDeleted = "unit.deleted";

// Writes one catalogue event with a new local entity id, stamped now, inside
// the caller's transaction. Fails with "Error al encolar evento {type}: " and
// the database's text.
Result<void> enqueue_catalog_event(db::Conn& c, std::int64_t empresa_id, std::string_view type,
                                   const json::Json& payload);

}  // namespace mq::products::detail
