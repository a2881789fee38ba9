#include "core/db/write_faults.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::db {
namespace {

std::unique_ptr<Conn> open_table_in_memory() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto c = std::make_unique<Conn>(raw);
  EXPECT_TRUE(c->exec("CREATE TABLE t(x INTEGER)").ok());
  return c;
}

std::string rows_of(Conn& c) {
  std::string out;
  for (auto x : query_column<std::int64_t>(c, "t", "SELECT x FROM t ORDER BY rowid").value()) {
    out += std::to_string(x) + " ";
  }
  return out;
}

// Five writes in the forms the program writes them: a prepared statement, one
// with RETURNING (two rows, one write), two in one exec(); reads and
// transaction control between them do not count.
struct Outcome {
  std::vector<bool> ok;  // each of the five steps below
  std::string rows;
};

Outcome run_writes(Conn& c) {
  Outcome o;
  o.ok.push_back(execute(c, "uno", "INSERT INTO t VALUES (1)").ok());
  o.ok.push_back(query_value<std::int64_t>(c, "lee", "SELECT count(*) FROM t").ok());
  o.ok.push_back(query_column<std::int64_t>(c, "dos", "INSERT INTO t VALUES (2), (3) RETURNING x").ok());
  o.ok.push_back(c.exec("BEGIN; UPDATE t SET x = x * 10; DELETE FROM t WHERE x = 30; COMMIT").ok());
  if (c.in_transaction()) EXPECT_TRUE(c.exec("ROLLBACK").ok());
  o.ok.push_back(execute(c, "tres", "INSERT INTO t VALUES (4)").ok());
  return o;
}

// The five writes on a fresh table, the seam armed as `faults` says.
Outcome run_armed(WriteFaults& faults) {
  auto c = open_table_in_memory();
  arm_write_faults(c.get(), &faults);
  Outcome o = run_writes(*c);
  arm_write_faults(nullptr, nullptr);
  o.rows = rows_of(*c);
  return o;
}

TEST(WriteFaults, TheNthWriteFailsUnrunAndTheOthersRun) {
  struct Case {
    int fail_at;
    std::vector<bool> ok;
    std::string rows;
    std::string failed;
    int writes;  // started, the failed one too
  };
  const std::vector<Case> cases = {
      {0, {true, true, true, true, true}, "10 20 4 ", "", 6},
      {1, {false, true, true, true, true}, "20 4 ", "INSERT INTO t VALUES (1)", 6},
      {2, {true, true, false, true, true}, "10 4 ", "INSERT INTO t VALUES (2), (3) RETURNING x", 6},
      // The exec stops at its failed statement; its transaction is undone.
      {3, {true, true, true, false, true}, "1 2 3 4 ", "UPDATE t SET x = x * 10;", 4},
      {4, {true, true, true, false, true}, "1 2 3 4 ", "DELETE FROM t WHERE x = 30;", 5},
      // The COMMIT that keeps the writes counts, though SQLite calls it read-only.
      {5, {true, true, true, false, true}, "1 2 3 4 ", "COMMIT", 6},
      {6, {true, true, true, true, false}, "10 20 ", "INSERT INTO t VALUES (4)", 6},
      {7, {true, true, true, true, true}, "10 20 4 ", "", 6},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.fail_at);
    WriteFaults faults{.fail_at = k.fail_at};
    const Outcome o = run_armed(faults);
    EXPECT_EQ(o.ok, k.ok);
    EXPECT_EQ(o.rows, k.rows);
    EXPECT_EQ(faults.failed_sql, k.failed);
    EXPECT_EQ(faults.writes, k.writes);
  }
}

// With `reads` every statement counts but the undo, and so does a step past a
// statement's first row; with `stays` every step from the chosen one on fails,
// as on a full disk.
TEST(WriteFaults, ReadsCountAndAFaultThatStaysFailsWhatFollows) {
  struct Case {
    bool reads;
    bool stays;
    int fail_at;
    std::vector<bool> ok;
    std::string rows;
    std::string failed;
    int steps;
  };
  const std::vector<Case> cases = {
      {true, false, 0, {true, true, true, true, true}, "10 20 4 ", "", 9},
      {true, false, 2, {true, false, true, true, true}, "10 20 4 ", "SELECT count(*) FROM t", 9},
      // The step past the RETURNING's first row is a read; its writes were made
      // by its first step, so outside a transaction they stay.
      {true, false, 4, {true, true, false, true, true}, "10 20 4 ", "INSERT INTO t VALUES (2), (3) RETURNING x", 9},
      {true, false, 5, {true, true, true, false, true}, "1 2 3 4 ", "BEGIN;", 6},
      {false, true, 3, {true, true, true, false, false}, "1 2 3 ", "UPDATE t SET x = x * 10;", 4},
      {true, true, 2, {true, false, false, false, false}, "1 ", "SELECT count(*) FROM t", 5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.reads << k.stays << k.fail_at);
    WriteFaults faults{.fail_at = k.fail_at, .stays = k.stays, .reads = k.reads};
    const Outcome o = run_armed(faults);
    EXPECT_EQ(o.ok, k.ok);
    EXPECT_EQ(o.rows, k.rows);
    EXPECT_EQ(faults.failed_sql, k.failed);
    EXPECT_EQ(faults.writes, k.steps);
  }
}

// A test may name the statement to fail by its text, wherever it falls.
TEST(WriteFaults, AStatementNamedByItsTextFailsOnceWhateverItsNumber) {
  struct Case {
    const char* matching;
    std::vector<bool> ok;
    std::string failed;
  };
  const std::vector<Case> cases = {
      {"INSERT INTO t VALUES (2)", {true, true, false, true, true}, "INSERT INTO t VALUES (2), (3) RETURNING x"},
      {"DELETE FROM t", {true, true, true, false, true}, "DELETE FROM t WHERE x = 30;"},
      // Only the first of the statements holding the text.
      {"INSERT INTO t", {false, true, true, true, true}, "INSERT INTO t VALUES (1)"},
      {"SELECT count", {true, true, true, true, true}, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.matching);
    WriteFaults faults{.fail_matching = k.matching};
    EXPECT_EQ(run_armed(faults).ok, k.ok);
    EXPECT_EQ(faults.failed_sql, k.failed);
  }
}

TEST(WriteFaults, TheFailureIsADatabaseErrorThatNamesItsContext) {
  auto c = open_table_in_memory();
  WriteFaults faults{.fail_at = 1};
  arm_write_faults(c.get(), &faults);
  auto r = execute(*c, "Error guardando", "INSERT INTO t VALUES (1)");
  arm_write_faults(nullptr, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, std::string("Error guardando: ") + kWriteFaultMessage);
  EXPECT_EQ(r.error().kind, ErrorKind::Database);
}

TEST(WriteFaults, OnlyTheArmedConnectionIsCountedAndDisarmedNothingIs) {
  auto armed = open_table_in_memory();
  auto other = open_table_in_memory();
  WriteFaults faults{.fail_at = 1};
  arm_write_faults(armed.get(), &faults);
  EXPECT_TRUE(execute(*other, "otra", "INSERT INTO t VALUES (1)").ok());
  EXPECT_EQ(faults.writes, 0);
  arm_write_faults(nullptr, nullptr);
  EXPECT_TRUE(execute(*armed, "sin armar", "INSERT INTO t VALUES (1)").ok());
  EXPECT_EQ(faults.writes, 0);
  EXPECT_EQ(rows_of(*armed), "1 ");
}

}  // namespace
}  // namespace mq::db
