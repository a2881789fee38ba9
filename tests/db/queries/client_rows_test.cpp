// The row reading rules on a small table of its own: what fits a column
// kind, single reads with their three outcomes, list reads that leave out
// rows that do not fit, and a failure while stepping.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

#include "commands/selling/clients/operations.hpp"
#include "core/db/conn.hpp"
#include "db/queries/row_read.hpp"

namespace mq {
namespace {

// gtest builds a new fixture for each test, so each one starts from the same five rows in its own
// in-memory database, and rows added by one test are not seen by another.
class ClientRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sqlite3* raw = nullptr;
    // A fatal assertion in SetUp keeps the test body from running, so no test goes on with a null
    // m_conn or a missing table.
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    m_conn = std::make_unique<db::Conn>(raw);
    // No NOT NULL and no types: every storage class can be put anywhere.
    ASSERT_TRUE(m_conn
                    ->exec("CREATE TABLE c (remote_id, name, code, email, phone, dni, dni_kind, adresse, local_id);"
                           "INSERT INTO c VALUES (5, 'Ana', 'A1', NULL, NULL, NULL, NULL, NULL, 'l1');"
                           "INSERT INTO c VALUES (NULL, 'Beto', NULL, NULL, NULL, NULL, NULL, NULL, 'l2');"
                           "INSERT INTO c VALUES (6, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'l3');"
                           "INSERT INTO c VALUES (7, 'Carla', 42, NULL, NULL, NULL, NULL, NULL, 'l4');"
                           "INSERT INTO c VALUES (8.5, 'Dora', NULL, NULL, NULL, NULL, NULL, NULL, 'l5');")
                    .ok());
  }
  // Puts name and id of each row in one string, so a single comparison checks which rows came back
  // and in what order. A space follows each row, the last one too, hence the trailing space in the
  // expected text.
  std::string names(const std::vector<clients::ClientRow>& rows) {
    std::string out;
    for (const auto& r : rows) out += r.name + ":" + std::to_string(r.id) + " ";
    return out;
  }
  // ORDER BY fixes the order l1 to l5 that names() depends on. The position of each column matters
  // as well, since the errors below quote it as the index.
  static constexpr const char* kAll =
      "SELECT remote_id, name, code, email, phone, dni, dni_kind, adresse, local_id FROM c ORDER BY local_id";
  std::unique_ptr<db::Conn> m_conn;
};

TEST_F(ClientRowsTest, ListsLeaveOutRowsThatDoNotFit) {
  // A NULL name, an INTEGER code and a REAL remote id are left out; a NULL
  // remote id reads as id 0.
  auto rows = db::read_list(*m_conn, kAll, {}, clients::read_client_row);
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  // l1 and l2 remain; l3, l4 and l5 are dropped without an error, one for each of the three
  // misfits.
  EXPECT_EQ(names(*rows), "Ana:5 Beto:0 ");
}

TEST_F(ClientRowsTest, SingleReadsTellNoRowFromAFailure) {
  const char* one = "SELECT remote_id, name, code, email, phone, dni, dni_kind, adresse, local_id FROM c "
                    "WHERE local_id = ?1";
  struct Case {
    const char* label;
    const char* local_id;
    std::string outcome;
  };
  const Case cases[] = {
      {"a row", "l2", "Beto"},
      {"no row", "nadie", "none"},
      {"a NULL name", "l3", "error: Invalid column type Null at index: 1, name: name"},
      {"an INTEGER code", "l4", "error: Invalid column type Integer at index: 2, name: code"},
      {"a REAL remote id", "l5", "error: Invalid column type Real at index: 0, name: remote_id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto row = db::read_one(*m_conn, one, {std::string(c.local_id)}, clients::read_client_row);
    // The order of the tests matters: the result must be ok before it is dereferenced, and the
    // optional inside must hold a row before its name is read.
    const std::string outcome = !row.ok() ? "error: " + row.error().message : *row ? (*row)->name : "none";
    EXPECT_EQ(outcome, c.outcome);
  }
  // The statement has one placeholder and gets no value. That is reported as an error and not run
  // with an unbound parameter, which would look like "no row".
  auto wrong_count = db::read_one(*m_conn, one, {}, clients::read_client_row);
  ASSERT_FALSE(wrong_count.ok());
  EXPECT_EQ(wrong_count.error().message, "Invalid parameter count: 0, expected: 1");
}

TEST_F(ClientRowsTest, CountsAreThirtyTwoBit) {
  // LIKE ignores ASCII case, so Ana, Carla and Dora match. Beto has no a, and a NULL name never
  // matches.
  auto count = db::read_count32(*m_conn, "SELECT COUNT(*) FROM c WHERE name LIKE ?1", {std::string("%a%")});
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, 3);
  // One more than the largest 32-bit value, 2147483647: the count is refused, not wrapped to a
  // negative number.
  EXPECT_FALSE(db::read_count32(*m_conn, "SELECT 2147483648", {}).ok());
}

// SQLite stops the running statement when this returns nonzero. Calls 1 to 40 let it go on and
// call 41 stops it; with a period of 10 that is after roughly 400 engine instructions.
int interrupt_after_first_rows(void* steps) {
  return ++*static_cast<int*>(steps) > 40 ? 1 : 0;
}

TEST_F(ClientRowsTest, AFailureWhileSteppingIsAnErrorNotAShortList) {
  // 2000 more rows make the read need far more than those 400 instructions, so the stop falls
  // inside the reading.
  ASSERT_TRUE(m_conn->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO c SELECT 100 + i, 'Z' || i, NULL, NULL, NULL, NULL, NULL, NULL, 'z' || i "
                           "FROM n")
                  .ok());
  int steps = 0;
  // The handler keeps a pointer to the local steps, so it is taken off again before the
  // assertions, which can leave the function early. It is set after the insert, which must not be
  // interrupted.
  sqlite3_progress_handler(m_conn->raw(), 10, interrupt_after_first_rows, &steps);
  auto rows = db::read_list(*m_conn, kAll, {}, clients::read_client_row);
  sqlite3_progress_handler(m_conn->raw(), 0, nullptr, nullptr);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error().message, "la operación se interrumpió; intenta de nuevo.");
}

}  // namespace
}  // namespace mq
