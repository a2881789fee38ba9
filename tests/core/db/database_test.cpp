/*
 * Checks the lock around one shared SQLite connection and the transactions started under it. A
 * test takes a Guard from lock(), reaches the connection through it, and begins transactions or
 * savepoints that undo their work when dropped without a commit. The braces in the tests matter:
 * they end the guard, and any transaction declared after it, before values() takes the lock for
 * itself and reads what was kept. The last test exchanges the connection while the Database object
 * stays the same.
 */
#include "core/db/database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mq::db {
namespace {

std::unique_ptr<Conn> open_memory_conn() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  return std::make_unique<Conn>(raw);
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = db.lock();
    // Foreign keys have to be switched on for each connection in SQLite. The reference is
    // deferred, so a child without a parent is accepted by the INSERT and refused only at COMMIT.
    ASSERT_TRUE(
        g.conn()
            .exec("PRAGMA foreign_keys=ON;"
                  "CREATE TABLE t(x INTEGER);"
                  "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                  "CREATE TABLE child(pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);")
            .ok());
  }

  // The statement's handle is dropped on return, so it is no longer out when the caller commits or
  // rolls back.
  static void insert(Guard& g, int x) {
    auto s = g.conn().prepare("INSERT INTO t(x) VALUES (?1)");
    ASSERT_TRUE(s.ok());
    s->bind(1, x);
    ASSERT_TRUE(s->run().ok());
  }

  // The values in t, read under a fresh lock; also checks no transaction was
  // handed on to the next holder.
  std::vector<std::int64_t> values() {
    auto g = db.lock();
    // The read uses the same connection, which sees its own uncommitted rows, so an open
    // transaction could make unsaved values look kept.
    EXPECT_FALSE(g.conn().in_transaction());
    std::vector<std::int64_t> out;
    auto s = g.conn().prepare("SELECT x FROM t ORDER BY x");
    EXPECT_TRUE(s.ok());
    while (s.ok() && *s->step()) out.push_back(s->int64(0));
    return out;
  }

  Database db{open_memory_conn(), "/data/dir"};
};

using Values = std::vector<std::int64_t>;

TEST_F(DatabaseTest, DroppedGuardRollsBackATransactionLeftOpen) {
  {
    auto g = db.lock();
    // A plain BEGIN has no Tx object to end it, so only the guard's destructor can roll it back.
    ASSERT_TRUE(g.conn().exec("BEGIN").ok());
    insert(g, 1);
  }
  EXPECT_EQ(values(), Values{});
  {
    auto g = db.lock();
    auto moved = std::move(g);  // the moved-from guard must not roll back
    ASSERT_TRUE(moved.conn().exec("BEGIN").ok());
    insert(moved, 2);
    { auto gone = std::move(g); }
    EXPECT_TRUE(moved.conn().in_transaction());
  }
  EXPECT_EQ(values(), Values{});
}

// Runs the same checks on both ways to begin, since begin_unless_inside has to start a real
// transaction when none is open.
TEST_F(DatabaseTest, TransactionsRollBackWhenDroppedAndKeepWhenCommitted) {
  struct Case {
    const char* label;
    Result<Tx> (Guard::*begin)();
  };
  const Case cases[] = {
      {"immediate", &Guard::begin_immediate},
      {"unless inside, from outside", &Guard::begin_unless_inside},
  };
  // The first round drops 1 and keeps 2, the second drops 3 and keeps 4, so kept grows from {2} to
  // {2, 4}.
  int next = 1;
  Values kept;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    {
      auto g = db.lock();
      // Declared after the guard, tx is destroyed before it, so the rollback happens while the
      // lock is still held.
      auto tx = (g.*k.begin)();
      ASSERT_TRUE(tx.ok());
      EXPECT_TRUE(g.conn().in_transaction());
      insert(g, next++);
    }
    EXPECT_EQ(values(), kept);
    {
      auto g = db.lock();
      auto tx = (g.*k.begin)();
      ASSERT_TRUE(tx.ok());
      insert(g, next);
      kept.push_back(next++);
      ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
      EXPECT_FALSE(g.conn().in_transaction());
      // Once ended, a Tx answers a further commit or rollback with success and does nothing.
      EXPECT_TRUE(tx->commit("Error guardando la prueba").ok());
      EXPECT_TRUE(tx->rollback().ok());
    }
    EXPECT_EQ(values(), kept);
  }
}

TEST_F(DatabaseTest, ExplicitRollbackEndsTheTransactionForGood) {
  {
    auto g = db.lock();
    auto first = g.begin_immediate();
    ASSERT_TRUE(first.ok());
    insert(g, 1);
    ASSERT_TRUE(first->rollback().ok());
    EXPECT_FALSE(g.conn().in_transaction());
    auto second = g.begin_immediate();
    ASSERT_TRUE(second.ok());
    insert(g, 2);
    {
      // The ended Tx has to remember its own state. If it only asked the connection whether a
      // transaction is open, its destructor would roll back the second one and lose the 2.
      auto ended = std::move(*first);  // must not touch the second transaction
    }
    EXPECT_TRUE(g.conn().in_transaction());
    ASSERT_TRUE(second->commit("Error guardando la prueba").ok());
  }
  EXPECT_EQ(values(), Values{2});
}

TEST_F(DatabaseTest, SavepointInsideATransactionRollsBackOnlyItsPart) {
  {
    auto g = db.lock();
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok());
    insert(g, 1);
    {
      auto sp = g.savepoint("line_2");
      ASSERT_TRUE(sp.ok());
      insert(g, 2);
    }
    EXPECT_TRUE(g.conn().in_transaction());
    {
      auto sp = g.savepoint("line_3");
      ASSERT_TRUE(sp.ok());
      insert(g, 3);
      ASSERT_TRUE(sp->commit("Error guardando la prueba").ok());
    }
    {
      auto sp = g.savepoint("line_4");
      ASSERT_TRUE(sp.ok());
      insert(g, 4);
      ASSERT_TRUE(sp->rollback().ok());
      // Rolling back the savepoint undoes the 4 and leaves the transaction around it open.
      EXPECT_TRUE(g.conn().in_transaction());
    }
    // The same savepoint for a function that has only the connection.
    {
      auto sp = savepoint_in(g.conn(), "line_5");
      ASSERT_TRUE(sp.ok());
      insert(g, 5);
    }
    {
      auto sp = savepoint_in(g.conn(), "line_6");
      ASSERT_TRUE(sp.ok());
      insert(g, 6);
      ASSERT_TRUE(sp->commit("Error guardando la prueba").ok());
    }
    ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
  }
  // 1 belongs to the outer transaction, 3 and 6 to committed savepoints; 2 and 5 were dropped and
  // 4 was rolled back.
  EXPECT_EQ(values(), (Values{1, 3, 6}));
}

TEST_F(DatabaseTest, SavepointOutsideATransactionIsOne) {
  {
    auto g = db.lock();
    auto sp = g.savepoint("alone");
    ASSERT_TRUE(sp.ok());
    // SQLite opens a transaction for a savepoint set outside one, and releasing that outermost
    // savepoint commits it.
    EXPECT_TRUE(g.conn().in_transaction());
    insert(g, 1);
  }
  EXPECT_EQ(values(), Values{});
  {
    auto g = db.lock();
    // A name may begin with a digit, which SQLite would not accept as a bare identifier.
    auto sp = g.savepoint("1st");
    ASSERT_TRUE(sp.ok());
    insert(g, 2);
    ASSERT_TRUE(sp->commit("Error guardando la prueba").ok());
    EXPECT_FALSE(g.conn().in_transaction());
  }
  EXPECT_EQ(values(), Values{2});
}

TEST_F(DatabaseTest, SavepointRefusesUnsafeNames) {
  // SQLite cannot take a savepoint's name as a bound parameter, so the name itself is checked. It
  // is refused before a savepoint is set, which is why no transaction is open afterwards.
  const char* names[] = {"", "two words", "x\"; DROP TABLE t; --", "año", "a-b", "sp;"};
  auto g = db.lock();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto sp = g.savepoint(name);
    ASSERT_FALSE(sp.ok());
    EXPECT_EQ(sp.error().kind, ErrorKind::InvalidArgs);
    EXPECT_FALSE(g.conn().in_transaction());
  }
  EXPECT_TRUE(g.conn().prepare("SELECT count(*) FROM t").ok());
}

TEST_F(DatabaseTest, BeginUnlessInsideLeavesTheDecisionToTheCaller) {
  {
    auto g = db.lock();
    auto outer = g.begin_immediate();
    ASSERT_TRUE(outer.ok());
    {
      auto inner = g.begin_unless_inside();
      ASSERT_TRUE(inner.ok());
      insert(g, 1);
      // The inner Tx owns no transaction, so its rollback undoes nothing and the 1 is kept.
      ASSERT_TRUE(inner->rollback().ok());
      EXPECT_TRUE(g.conn().in_transaction());
    }
    {
      auto inner = g.begin_unless_inside();  // dropped without commit: still no-op
      ASSERT_TRUE(inner.ok());
      insert(g, 2);
    }
    EXPECT_TRUE(g.conn().in_transaction());
    ASSERT_TRUE(outer->commit("Error guardando la prueba").ok());
  }
  EXPECT_EQ(values(), (Values{1, 2}));
  {
    auto g = db.lock();
    auto outer = g.begin_immediate();
    ASSERT_TRUE(outer.ok());
    auto inner = g.begin_unless_inside();
    ASSERT_TRUE(inner.ok());
    insert(g, 3);
    // The inner commit succeeds without saving anything: the outer rollback still takes the 3
    // away.
    ASSERT_TRUE(inner->commit("Error guardando la prueba").ok());
    ASSERT_TRUE(outer->rollback().ok());
  }
  EXPECT_EQ(values(), (Values{1, 2}));
}

TEST_F(DatabaseTest, FailedCommitRollsBack) {
  {
    auto g = db.lock();
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok());
    insert(g, 1);
    // No parent 99 exists, so the deferred reference makes the COMMIT fail and not this INSERT.
    ASSERT_TRUE(g.conn().exec("INSERT INTO child(pid) VALUES (99)").ok());  // checked at commit
    auto r = tx->commit("Error guardando la prueba");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Error guardando la prueba: el registro depende de otro que no existe.");
    EXPECT_EQ(r.error().detail, "FOREIGN KEY constraint failed");
    // SQLite leaves the transaction open when a COMMIT fails on a deferred reference, so commit
    // itself has to roll back.
    EXPECT_FALSE(g.conn().in_transaction());
  }
  EXPECT_EQ(values(), Values{});
}

TEST_F(DatabaseTest, SwapConnectionServesTheNextHolder) {
  auto fresh = open_memory_conn();
  Conn* fresh_raw = fresh.get();
  Conn* before = nullptr;
  {
    auto g = db.lock();
    before = &g.conn();
    // The old connection is handed to the caller, and the guard already held serves the new one at
    // once.
    auto old = db.swap_connection(g, std::move(fresh));
    EXPECT_EQ(old.get(), before);
    EXPECT_EQ(&g.conn(), fresh_raw);
  }
  {
    auto g = db.lock();
    EXPECT_EQ(&g.conn(), fresh_raw);
    // The new database has no table t, so the failed prepare shows that it is the one being asked.
    EXPECT_FALSE(g.conn().prepare("SELECT x FROM t").ok());
  }
  // This form takes no guard and is called after the guards above are gone. It returns the
  // connection put in before, and the data directory stays as it was.
  auto old = db.swap_connection(open_memory_conn());
  EXPECT_EQ(old.get(), fresh_raw);
  EXPECT_EQ(db.data_dir(), "/data/dir");
}

}  // namespace
}  // namespace mq::db
