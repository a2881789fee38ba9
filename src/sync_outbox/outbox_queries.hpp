// Small outbox questions the application of the push's answers asks, on the
// caller's locked connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// Whether an open event of that type waits for the entity. "No se pudo
// verificar la revisión fiscal pendiente: " + the engine's text.
Result<bool> fiscal_update_pending(db::Conn& c, std::int64_t empresa_id, std::string_view local_entity_id,
                                   std::string_view type);

// Passes when exactly one local row changed.
Result<void> require_local_entity(int changed_rows);

}  // namespace mq::sync_outbox
