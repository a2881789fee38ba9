// Every row of the named tables, for the before-and-after comparisons of the
// tests that make one write fail half-way: equal dumps mean the failed
// command left nothing behind in those tables.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/database.hpp"
#include "db/db_test_support.hpp"

namespace mq::testing {

inline std::vector<std::string> table_dump(db::Database& db, std::initializer_list<std::string_view> tables) {
  auto guard = db.lock();
  std::vector<std::string> out;
  for (std::string_view table : tables) {
    const std::string name(table);
    for (auto& line : rows(guard.conn(), "SELECT * FROM \"" + name + "\" ORDER BY rowid")) {
      out.push_back(name + ": " + line);
    }
  }
  return out;
}

}  // namespace mq::testing
