// The planner's statistics follow a table's growth within the run. A file
// that grows from a few rows to tens of thousands (a first pull, an import,
// the bootstrap) would otherwise be planned as the small file it was until
// the program's end, and a report over it can take minutes instead of
// milliseconds.
//
// Every row a watched connection inserts and commits is tallied per table
// (rows of a rolled-back transaction do not count). When a hold of
// the database lock ends with enough new rows since the last look, each table
// whose new rows reach nine times the rows its statistics name (at least 100)
// is analyzed on a sample, inside the same hold: the writer pays for it, and
// the next holder plans with the new figures. A writer in the background
// holds its gate pass while it holds the lock, so a swap or the end waits for
// the analysis as for the write.
//
// In a program that stays up, a hold's end also compares, every 15 minutes,
// the tables' real sizes with their statistics (as the open does), in the
// same hold and so behind the same gate pass.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>

namespace mq::db {

class Conn;

// New rows in all before a hold's end looks at the tallies.
inline constexpr std::int64_t kRowsBeforeStatisticsLook = 1000;

// How often a hold's end compares the tables' sizes with their statistics.
inline constexpr std::chrono::minutes kStatisticsSizeLookEvery{15};

// Starts the tallies of a connection just opened (its update hook calls
// note_inserted_row); a connection closed before at the same address is
// forgotten. Installs the hold-end look on first use.
void watch_statistics_growth(sqlite3* raw);

// Drops the tallies kept for a connection at that address: one opened
// without the watch must not inherit a closed one's.
void forget_statistics_growth(sqlite3* raw);

// From the update hook: one row inserted into `table` on `raw`.
void note_inserted_row(sqlite3* raw, const char* table) noexcept;

// The look itself, as a hold's end runs it: analyzes the tables grown well
// past their statistics, by the tallies, and when the size look is due by
// their real sizes. A failure is logged and left for the next look.
void refresh_grown_statistics(Conn& c) noexcept;

}  // namespace mq::db
