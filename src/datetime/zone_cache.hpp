// The process-wide company zone the SQL day functions read. They run once per
// row, so they must not query the database: the zone is stored here whenever
// the session's zone may have changed. It starts as the default zone and is
// never saved.
#pragma once

#include <date/tz.h>

#include <string>

namespace mq::datetime {

// The stored zone, read under the reader lock. A zone stored by name is
// looked up at the first read after it.
const date::time_zone* cached_zone();

// Stores a zone under the writer lock; null stores the default zone.
void store_cached_zone(const date::time_zone* zone);

// Stores the zone of this name (zone_or_default), looked up only when it is
// read: the look-up reads the system's time zone list, most of a millisecond
// that a program which never reads the zone would spend at every start.
void store_cached_zone_name(std::string name);

}  // namespace mq::datetime
