// The statements one call of a command steps, with the values it bound, for
// a plain pair that runs the same statements on plain SQLite: the pair's
// baseline is then the engine's share of the command's own work, and what
// the command adds to it is the ratio.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_database.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"

namespace mq::bench {

// Every statement `call` steps on the database's connection, its parameters
// written in, in the order they ran (each once); transaction control and
// the statements of triggers, which run inside another, are left out.
inline std::vector<std::string> statements_of(db::Database& database, const std::function<void()>& call) {
  struct Seen {
    std::vector<std::string> sql;
  } seen;
  const auto record = [](unsigned, void* context, void* stmt, void* text) -> int {
    const std::string_view unexpanded(static_cast<const char*>(text));
    for (std::string_view skipped : {"--", "BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"}) {
      if (unexpanded.starts_with(skipped)) return 0;
    }
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (expanded == nullptr) return 0;
    auto& sql = static_cast<Seen*>(context)->sql;
    std::string statement(expanded);
    sqlite3_free(expanded);
    for (const auto& earlier : sql) {
      if (earlier == statement) return 0;
    }
    sql.push_back(std::move(statement));
    return 0;
  };
  {
    auto guard = database.lock();
    sqlite3_trace_v2(guard.conn().raw(), SQLITE_TRACE_STMT, record, &seen);
  }
  call();
  {
    auto guard = database.lock();
    sqlite3_trace_v2(guard.conn().raw(), 0, nullptr, nullptr);
  }
  must(!seen.sql.empty(), "statements of the command");
  return seen.sql;
}

}  // namespace mq::bench
