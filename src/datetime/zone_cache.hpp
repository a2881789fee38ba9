// The process-wide company zone the SQL day functions read. They run once per
// row, so they must not query the database: the zone is stored here whenever
// the session's zone may have changed. It starts as the default zone and is
// never saved.
#pragma once

#include <date/tz.h>

namespace mq::datetime {

// The stored zone, read under the reader lock.
const date::time_zone* cached_zone();

// Stores a zone under the writer lock; null stores the default zone.
void store_cached_zone(const date::time_zone* zone);

}  // namespace mq::datetime
