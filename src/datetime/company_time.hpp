// Company time: the SQL day functions and the process-wide company time zone
// they answer in.
#pragma once

#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::datetime {

// Registers local_day and local_month on the connection; the first failure
// stops and is returned.
Result<void> register_local_time_functions(db::Conn& c);

// Reads the company zone of the sign-in row of this connection's file and
// makes it the process-wide company time zone.
void refresh_timezone_cache(db::Conn& c);

}  // namespace mq::datetime
