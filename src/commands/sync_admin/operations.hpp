// The unit's commands, for its binding rows and tests.
#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace mq::db {
class Database;
}

namespace mq::sync_admin {

// The outbox rows of the pushed types that wait for a push and are due, of
// every company. Errors: "Error: " and the engine's text.
Result<std::int64_t> pending_sync_count(db::Database& db);

}  // namespace mq::sync_admin
