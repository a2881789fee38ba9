// The program's schema on a bare connection, for tests that drive the
// error-log writer without the start-up.
#pragma once

#include "core/db/conn.hpp"
#include "core/result.hpp"
#include "db/migrate.hpp"

namespace mq::testing {

inline Result<void> create_error_log_schema(db::Conn& c) { return db::create_schema(c); }

}  // namespace mq::testing
