// The statements a command steps, with their bound values, and the plan a
// statement gets on the file: for tests that a command's reads find the
// index meant for them.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"

namespace mq::testing {

// Traces the writer and the read connection the next reads take.
class TracedStatements {
 public:
  explicit TracedStatements(db::Database& db) : m_db(db) {
    {
      auto g = m_db.lock();
      sqlite3_trace_v2(g.conn().raw(), SQLITE_TRACE_STMT, &TracedStatements::on_statement, this);
    }
    m_db.renew_read_connections();
    auto reader = m_db.read();
    EXPECT_TRUE(reader.ok());
    if (reader.ok()) sqlite3_trace_v2(reader->conn().raw(), SQLITE_TRACE_STMT, &TracedStatements::on_statement, this);
  }
  ~TracedStatements() {
    {
      auto g = m_db.lock();
      sqlite3_trace_v2(g.conn().raw(), 0, nullptr, nullptr);
    }
    m_db.renew_read_connections();
  }
  TracedStatements(const TracedStatements&) = delete;
  TracedStatements& operator=(const TracedStatements&) = delete;
  const std::vector<std::string>& texts() const { return m_texts; }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text) static_cast<TracedStatements*>(self)->m_texts.emplace_back(text);
    sqlite3_free(text);
    return 0;
  }
  db::Database& m_db;
  std::vector<std::string> m_texts;
};

// The plan's details, a line each; a statement that does not prepare fails
// the test and has none.
inline std::string plan_of(db::Database& database, const std::string& sql) {
  std::string plan;
  auto g = database.lock();
  auto st = g.conn().prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(st.ok()) << sql;
  if (!st.ok()) return plan;
  for (auto more = st->step(); more.ok() && *more; more = st->step()) plan += st->text(3) + "\n";
  return plan;
}

}  // namespace mq::testing
