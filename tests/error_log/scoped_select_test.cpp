// The company-scoped read of the newest rows: the scope follows the table's
// own columns, and the statement it builds runs and keeps to one company.
#include "error_log/scoped_select.hpp"

#include <gtest/gtest.h>

#include "core/db/conn.hpp"
#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace mq::error_log {
namespace {

class ScopedSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = db::open_connection(m_tmp.path() / "scope.db");
    ASSERT_TRUE(conn.ok());
    m_conn = std::move(conn).value();
    ASSERT_TRUE(m_conn
                    ->exec("CREATE TABLE scoped_rows (id INTEGER PRIMARY KEY, empresa_id INTEGER, note TEXT);"
                           "CREATE TABLE plain_rows (id INTEGER PRIMARY KEY, empresa TEXT, note TEXT);"
                           "CREATE TABLE \"odd\"\"name\" (empresa_id INTEGER);"
                           "INSERT INTO scoped_rows (empresa_id, note) VALUES (7,'a'),(8,'b'),(7,'c'),(7,'d');")
                    .ok());
  }
  testing::TempDir m_tmp;
  std::unique_ptr<db::Conn> m_conn;
};

TEST_F(ScopedSelectTest, TheClauseFollowsTheTablesColumns) {
  struct Case {
    const char* table;
    const char* clause;
  };
  const Case cases[] = {
      {"scoped_rows", "empresa_id=7"},
      {"plain_rows", "1=1"},        // a column that only begins like it does not count
      {"missing_table", "1=1"},
      {"odd\"name", "empresa_id=7"},  // the name is quoted, not cut at its quote
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(company_scope_clause(*m_conn, c.table, 7), c.clause);
  }
  EXPECT_EQ(company_scope_clause(*m_conn, "scoped_rows", -3), "empresa_id=-3");
}

TEST_F(ScopedSelectTest, TheSelectReadsTheNewestRowsOfTheCompany) {
  const std::string sql = scoped_select_sql(*m_conn, "scoped_rows", "note", "note <> 'd'", 2, 7);
  EXPECT_EQ(sql, "SELECT note FROM scoped_rows WHERE empresa_id=7 AND (note <> 'd') ORDER BY rowid DESC LIMIT 2");
  auto st = m_conn->prepare(sql);
  ASSERT_TRUE(st.ok());
  std::vector<std::string> notes;
  while (st->step().value()) notes.push_back(st->text(0));
  EXPECT_EQ(notes, (std::vector<std::string>{"c", "a"}));
}

}  // namespace
}  // namespace mq::error_log
