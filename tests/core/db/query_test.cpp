// The honest single-statement helpers and the write lock every writing
// transaction takes up front.
#include "core/db/query.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "support/temp_dir.hpp"

namespace mq::db {
namespace {

// Calling this again with the same path gives a second, independent connection to that file, which
// is how the lock test gets two parties to contend. In WAL mode a reader does not block a writer,
// so a refusal there comes from the write lock and not from somebody's read.
std::unique_ptr<Conn> open_file_conn(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  auto c = std::make_unique<Conn>(raw);
  EXPECT_TRUE(c->exec("PRAGMA journal_mode = WAL").ok());
  return c;
}

class QueryHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row 2 has no name and row 3 no qty, so a stored NULL can be told apart from a row that does
    // not exist.
    ASSERT_TRUE(c->exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty REAL);"
                        "INSERT INTO t VALUES (1, 'uno', 1.5), (2, NULL, 2.0), (3, 'tres', NULL);")
                    .ok());
  }
  testing::TempDir dir;
  // Declared after dir because members are destroyed in reverse order: the connection goes first,
  // then the folder holding its file.
  std::unique_ptr<Conn> c = open_file_conn(dir / "q.db");
};

TEST_F(QueryHelpers, ValuesRowsAndNullsAreTold) {
  EXPECT_EQ(query_value<std::string>(*c, "ctx", "SELECT name FROM t WHERE id = ?1", 1).value(), "uno");
  // Row 2 exists with a NULL name, while id 9 below matches no row; both come back as a successful
  // result holding nullopt, not as an error.
  EXPECT_EQ(query_value<std::string>(*c, "ctx", "SELECT name FROM t WHERE id = ?1", 2).value(), std::nullopt);
  EXPECT_EQ(query_value<double>(*c, "ctx", "SELECT qty FROM t WHERE id = ?1", 9).value(), std::nullopt);
  // Counts 1.5 and 2.0; the NULL qty of row 3 compares as neither true nor false and is left out.
  EXPECT_EQ(query_value<std::int64_t>(*c, "ctx", "SELECT count(*) FROM t WHERE qty > ?1", 1.0).value(), 2);
  EXPECT_EQ(query_value<bool>(*c, "ctx", "SELECT qty IS NULL FROM t WHERE id = ?1", 3).value(), true);
  // Three rows give two strings: the column helper skips the NULL, so positions in the list need
  // not match row positions.
  EXPECT_EQ(query_column<std::string>(*c, "ctx", "SELECT name FROM t ORDER BY id").value(),
            (std::vector<std::string>{"uno", "tres"}));
  EXPECT_TRUE(query_exists(*c, "ctx", "SELECT 1 FROM t WHERE name = ?1", "tres").value());
  EXPECT_FALSE(query_exists(*c, "ctx", "SELECT 1 FROM t WHERE name = ?1", "dos").value());
  // The value is the number of rows changed, here ids 2 and 3.
  EXPECT_EQ(execute(*c, "ctx", "UPDATE t SET qty = ?1 WHERE id >= ?2", 0.0, 2).value(), 2);
}

TEST_F(QueryHelpers, DatabaseFailuresComeBackWithTheirContext) {
  // The UPDATE below is valid SQL and would succeed without this trigger; the other three
  // statements already fail on a missing column or table.
  ASSERT_TRUE(c->exec("CREATE TRIGGER no_updates BEFORE UPDATE ON t BEGIN SELECT RAISE(ABORT, 'bloqueado'); END;")
                  .ok());
  struct Case {
    const char* label;
    Result<void> outcome;
  };
  // The helpers return results of different value types; dropping the value lets one table hold
  // them all.
  auto as_void = [](const auto& r) -> Result<void> {
    if (r.ok()) return success();
    return r.error();
  };
  const Case cases[] = {
      {"value", as_void(query_value<std::int64_t>(*c, "Error leyendo", "SELECT missing FROM t"))},
      {"column", as_void(query_column<std::string>(*c, "Error leyendo", "SELECT name FROM nowhere"))},
      {"exists", as_void(query_exists(*c, "Error leyendo", "SELECT 1 FROM nowhere"))},
      {"execute", as_void(execute(*c, "Error actualizando", "UPDATE t SET qty = 0"))},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_FALSE(k.outcome.ok());
    EXPECT_TRUE(k.outcome.error().message.starts_with("Error "));
    EXPECT_NE(k.outcome.error().message.find(": "), std::string::npos);
  }
  // Index 3 is the execute row, so a case inserted above it would shift this check. The trigger's
  // own text follows the context unchanged.
  EXPECT_EQ(cases[3].outcome.error().message, "Error actualizando: bloqueado");
}

// Amounts are stored as the REAL of their cents and read back by the money
// rule; a stored value that has no cents is an error, never a zero.
TEST_F(QueryHelpers, MoneyIsBoundAsItsRealAndReadByTheRule) {
  using money::Money;
  ASSERT_TRUE(c->exec("CREATE TABLE m(id INTEGER PRIMARY KEY, amount REAL)").ok());
  // Money counts cents, so 3018 is stored as 30.18 and -1 as -0.01; the empty optional is stored
  // as NULL.
  ASSERT_TRUE(execute(*c, "ctx", "INSERT INTO m VALUES (1, ?1), (2, ?2), (3, ?3)", Money{3018},
                      std::optional<Money>{}, Money{-1})
                  .ok());
  EXPECT_EQ(query_value<double>(*c, "ctx", "SELECT amount FROM m WHERE id = 1").value(), 30.18);
  EXPECT_EQ(query_value<std::string>(*c, "ctx", "SELECT typeof(amount) FROM m WHERE id = 1").value(), "real");
  EXPECT_EQ(query_value<Money>(*c, "ctx", "SELECT amount FROM m WHERE id = 2").value(), std::nullopt);

  // Figures written by older code, a half cent and its binary residue among them.
  ASSERT_TRUE(c->exec("INSERT INTO m VALUES (4, 30.175), (5, 30.174999999999997), (6, 0.005), (7, 12), (8, 1e300)")
                  .ok());
  struct Case {
    std::int64_t id;
    std::optional<std::int64_t> cents;
  };
  // Rows 4 and 5 differ only in the fifteenth decimal place yet must land on different cents: the
  // half cent 30.175 goes up to 3018, the value just below it down to 3017. Likewise 0.005 becomes
  // 1. Row 2 (NULL) and row 8 (unreadable) are checked apart, so every cents here is set and can
  // be dereferenced.
  const Case cases[] = {{1, 3018}, {3, -1}, {4, 3018}, {5, 3017}, {6, 1}, {7, 1200}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    const auto read = query_value<Money>(*c, "ctx", "SELECT amount FROM m WHERE id = ?1", k.id);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), Money{*k.cents});
  }
  EXPECT_EQ(query_column<Money>(*c, "ctx", "SELECT amount FROM m WHERE id IN (1, 2, 6) ORDER BY id").value(),
            (std::vector<Money>{{3018}, {1}}));

  const auto huge = query_value<Money>(*c, "Error leyendo importe", "SELECT amount FROM m WHERE id = 8");
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "Error leyendo importe: el importe guardado 1e300 no es una cantidad de dinero");
  // One unreadable amount fails the whole list; the good rows before it are not returned as a
  // partial result.
  const auto listed = query_column<Money>(*c, "Error leyendo importes", "SELECT amount FROM m ORDER BY id");
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message,
            "Error leyendo importes: el importe guardado 1e300 no es una cantidad de dinero");
}

// A second connection (the error-log writer, a sync job) commits between a
// writer's first read and its first write. A transaction that began DEFERRED
// would fail its write at once; the write lock taken up front makes the other
// connection wait instead, and the writer's work goes through.
TEST_F(QueryHelpers, WritersHoldTheWriteLockFromTheirFirstRead) {
  Database database(open_file_conn(dir / "q.db"), dir.path());
  auto other = open_file_conn(dir / "q.db");
  // With no timeout the blocked insert fails at once. Waiting could not help, since the lock is
  // released later by this same thread.
  ASSERT_TRUE(other->exec("PRAGMA busy_timeout = 0").ok());

  struct Case {
    const char* label;
    Result<Tx> (*begin)(Guard&);
  };
  const Case cases[] = {
      {"savepoint outside a transaction", [](Guard& g) { return g.savepoint("adjust"); }},
      {"immediate", [](Guard& g) { return g.begin_immediate(); }},
      {"unless inside", [](Guard& g) { return g.begin_unless_inside(); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    // The guard is declared before the transaction, so the transaction is destroyed first, while
    // the connection is still held.
    auto g = database.lock();
    auto tx = k.begin(g);
    ASSERT_TRUE(tx.ok());
    const auto before = query_value<double>(g.conn(), "ctx", "SELECT qty FROM t WHERE id = 1").value();
    // The other connection is kept out while the writer works...
    EXPECT_FALSE(other->exec("INSERT INTO t(name) VALUES ('otro')").ok());
    // ...so the writer's update, based on what it read, goes through.
    ASSERT_TRUE(execute(g.conn(), "ctx", "UPDATE t SET qty = ?1 WHERE id = 1", *before + 1).ok());
    ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
  }
  // Each of the three rounds adds 1 to what it read: 1.5, 2.5, 3.5, 4.5. Reading through the other
  // connection shows that the commits reached the file.
  EXPECT_EQ(query_value<double>(*other, "ctx", "SELECT qty FROM t WHERE id = 1").value(), 4.5);
}

TEST_F(QueryHelpers, AReadTransactionRefusesWritesUntilItEnds) {
  Database database(open_file_conn(dir / "q.db"), dir.path());
  {
    auto g = database.lock();
    auto tx = g.begin_read();
    ASSERT_TRUE(tx.ok());
    EXPECT_EQ(query_value<std::int64_t>(g.conn(), "ctx", "SELECT count(*) FROM t").value(), 3);
    // The refused DELETE does not spoil the transaction: the commit after it still succeeds.
    EXPECT_FALSE(execute(g.conn(), "ctx", "DELETE FROM t WHERE id = 1").ok());
    ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
  }
  // Ends the read transaction both ways, by leaving its scope uncommitted and by commit. The guard
  // stays the same for the update that follows, so the refusal must end with the transaction and
  // not with the lock.
  for (bool commit : {false, true}) {
    auto g = database.lock();
    {
      auto tx = g.begin_read();
      ASSERT_TRUE(tx.ok());
      if (commit) {
        ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
      }
    }
    // One row in both rounds: SQLite counts a matched row as changed even when its name is already
    // 'x'.
    EXPECT_EQ(execute(g.conn(), "ctx", "UPDATE t SET name = 'x' WHERE id = 3").value(), 1) << commit;
  }
}

}  // namespace
}  // namespace mq::db
