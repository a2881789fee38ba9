// The query planner's statistics (sqlite_stat1), gathered on a sample of
// each index (analysis_limit 1000), so a large file takes milliseconds.
//
// ANALYZE writes no row for an index without entries, and PRAGMA optimize
// analyzes again, at every end of the program, each table the run used that
// has an index without a row: a table whose partial index stays empty (the
// products with a BLOB name, an invoice queue with nothing due) was analyzed
// at every end. Right after a table with entries is analyzed, its partial
// indexes without a row are empty; both functions record them so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace mq::db {

class Conn;

// Every table; the engine's error.
Result<void> analyze_all_tables(Conn& c);

// The tables PRAGMA optimize finds due: used by this connection's queries
// and much larger than their statistics say, or with an index without any.
// The engine's error.
Result<void> analyze_due_tables(Conn& c);

// The tables named, each analyzed on a sample; the engine's error.
Result<void> analyze_tables(Conn& c, const std::vector<std::string>& tables);

// A table has grown well past its statistics when its rows reach nine times
// the rows they name, and 100 more (0 named when it has no row there).
constexpr bool grown_past_statistics(std::int64_t rows, std::int64_t known) { return rows >= 9 * known + 100; }

// The tables whose real size has grown well past their statistics, however
// they grew (another program, a restored or switched file, a slow trickle
// of rows), analyzed on a sample: the answer names them. A table's size is
// read from its largest rowid first, which an index gives at once and
// which no count can exceed; only a table that looks grown is counted.
// Without statistics at all, nothing is done: the migration gathers them.
// The engine's error.
Result<std::vector<std::string>> analyze_tables_grown_past_statistics(Conn& c);

// That look reads every table's largest rowid at every open. A file left as
// a run that looked at it left it needs no second look: at the release of
// the file, when nothing was committed to it since its open's look (by any
// connection or program), a stamp beside it names the file as it is
// (device, inode, size, change times) with every commit in it, its WAL
// empty. Any write since shows: a commit leaves frames in the WAL, and a
// checkpoint, a copy or a restore over the file changes its change time,
// which the stamp, written after the file's last change, never matches.
std::filesystem::path statistics_stamp_path(const std::string& database_file);

// The look at the open of a file whose schema is current, unless the file
// is as its stamp names it; the answer names the tables analyzed.
Result<std::vector<std::string>> analyze_tables_grown_since_stamp(Conn& c);

// At the release of the file: its stamp, when this connection's open
// looked at it and nothing was committed since. It never waits for another
// writer; without a stamp the next open looks.
void stamp_file_looked_at(Conn& c) noexcept;

}  // namespace mq::db
