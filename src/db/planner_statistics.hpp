// The query planner's statistics are the program's own: rows of sqlite_stat1
// for a shop's shape (a hundred thousand products, a few hundred thousand
// sales, a million sale lines and outbox events), chosen from the schema
// alone for every table and index. A file of three sales and one of years of
// them get the same rows, so every statement has the same plan on both, and
// no growth (by this program, another writer, or a restore) changes a plan.
// Nothing gathers statistics from the data: an ANALYZE would plan on what
// the file holds at that moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace mq::db {

class Conn;

// One row of sqlite_stat1; `index` "" stands for the table's own row (NULL).
struct StatisticsRow {
  std::string table;
  std::string index;
  std::string stat;
  friend bool operator==(const StatisticsRow&, const StatisticsRow&) = default;
  friend auto operator<=>(const StatisticsRow&, const StatisticsRow&) = default;
};

// The rows a shop's shape gives the file's schema as it is now, sorted.
Result<std::vector<StatisticsRow>> shop_statistics(Conn& c);

// The rows sqlite_stat1 holds now, sorted; none without the table.
Result<std::vector<StatisticsRow>> stored_statistics(Conn& c);

// Puts `rows` in place of whatever sqlite_stat1 holds, in one transaction
// (making the table when there is none), and has the connection plan with
// them at once; other connections on the file read them when opened anew.
// Runs no ANALYZE. The engine's error.
Result<void> replace_statistics(Conn& c, const std::vector<StatisticsRow>& rows);

// Writes the shop's rows when the file holds others (a new index, an older
// version's gathered figures, another program's ANALYZE); true when it
// wrote. Outside a transaction. The engine's error.
Result<bool> install_shop_statistics(Conn& c);

}  // namespace mq::db
