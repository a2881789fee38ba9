// Every row of the named tables, for the before-and-after comparisons of the
// tests that make one write fail half-way: equal dumps mean the failed
// command left nothing behind in those tables.
#pragma once

#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {

inline std::vector<std::string> table_dump(db::Database& db, const std::vector<std::string>& tables) {
  auto guard = db.lock();
  std::vector<std::string> out;
  for (const std::string& table : tables) {
    for (auto& line : rows(guard.conn(), "SELECT * FROM \"" + table + "\" ORDER BY rowid")) {
      out.push_back(table + ": " + line);
    }
  }
  return out;
}

}  // namespace mq::testing
