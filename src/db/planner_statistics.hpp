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

}  // namespace mq::db
