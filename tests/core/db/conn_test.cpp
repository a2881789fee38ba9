/*
 * Exercises the layer over SQLite: a connection that prepares, runs and caches statements, and the
 * handles and errors it gives out. A statement goes from prepare through bind to step or run, and
 * when its handle is dropped it returns to the connection, which can keep it for the next prepare
 * of the same text. The tests follow this by comparing raw statement pointers and by counting the
 * statements SQLite still holds. A handle that is out keeps the connection from closing. The other
 * tests cover value round trips, the rule of one statement per prepare, and errors that carry a
 * Spanish message with the engine's own text in detail.
 */
#include "core/db/conn.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/query.hpp"

namespace mq::db {
namespace {

// The engine's sentence for a statement it could not run (SQLITE_ERROR).
constexpr const char* kConnQueryFailedSentence =
    "la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.";

// Each call opens a separate database, since SQLite gives every plain :memory: connection its own.
std::unique_ptr<Conn> open_memory() {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  return std::make_unique<Conn>(raw);
}

// Every statement the engine still holds for the connection, cached or out.
int live_statements(const Conn& c) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.raw(), nullptr); s != nullptr; s = sqlite3_next_stmt(c.raw(), s))
    ++n;
  return n;
}

class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(c->exec("CREATE TABLE t(x INTEGER UNIQUE); INSERT INTO t VALUES (1), (2), (3);").ok());
  }

  // Reads on from where the statement stands, not from its first row: a handle stepped once over
  // 1, 2, 3 gives {2, 3}. A failed step is recorded and ends the loop with the values read so far.
  std::vector<std::int64_t> rest_of(Stmt& s) {
    std::vector<std::int64_t> out;
    for (;;) {
      auto row = s.step();
      EXPECT_TRUE(row.ok());
      if (!row.ok() || !*row) return out;
      out.push_back(s.int64(0));
    }
  }

  // This query goes through the cache as well and stays there afterwards, so a test that also
  // counts live statements would have to allow for one more.
  std::int64_t count_rows() {
    auto s = c->prepare("SELECT count(*) FROM t");
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(s->step().ok());
    return s->int64(0);
  }

  // As a member it outlives the locals of a test body, so handles declared there are dropped
  // before the connection is.
  std::unique_ptr<Conn> c = open_memory();
};

TEST_F(ConnTest, ValuesRoundTripThroughEveryColumnKind) {
  // Columns without a declared type apply no conversion, so typeof reports the kind that was
  // bound.
  ASSERT_TRUE(c->exec("CREATE TABLE v(i, r, t, b)").ok());
  // The length is given because a construction from the literal alone would stop at the NUL and
  // keep only "a".
  const std::string with_nul("a\0b", 3);
  const std::vector<std::uint8_t> bytes{0, 255, 7};
  struct Case {
    const char* label;
    std::string text;
    std::vector<std::uint8_t> blob;
  };
  const Case cases[] = {
      {"plain", "ñandú", bytes},
      {"empty text and blob stay non-NULL", "", {}},
      {"embedded NUL kept", with_nul, {0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    ASSERT_TRUE(c->exec("DELETE FROM v WHERE 1").ok());
    {
      auto ins = c->prepare("INSERT INTO v VALUES (?1, ?2, ?3, ?4)");
      ASSERT_TRUE(ins.ok());
      // 9007199254740993 is 2^53 + 1, which a double cannot hold; an integer passed through one
      // would come back as 9007199254740992.
      ins->bind(1, std::int64_t{9007199254740993}).bind(2, 2.5).bind(3, k.text).bind_blob(4, k.blob);
      ASSERT_TRUE(ins->run().ok());
    }
    auto sel = c->prepare("SELECT i, r, t, b, typeof(t), typeof(b) FROM v");
    ASSERT_TRUE(sel.ok());
    ASSERT_TRUE(*sel->step());
    EXPECT_EQ(sel->int64(0), 9007199254740993);
    EXPECT_EQ(sel->real(1), 2.5);
    EXPECT_EQ(sel->text(2), k.text);
    EXPECT_EQ(sel->blob(3), k.blob);
    EXPECT_EQ(sel->text(4), "text");
    EXPECT_EQ(sel->text(5), "blob");
    // Each column was read above as its own kind, so no conversion has changed the type that
    // SQLite reports.
    EXPECT_EQ(sel->column_type(0), ColType::Integer);
    EXPECT_EQ(sel->column_type(1), ColType::Float);
    EXPECT_EQ(sel->column_type(2), ColType::Text);
    EXPECT_EQ(sel->column_type(3), ColType::Blob);
    EXPECT_EQ(sel->column_name(4), "typeof(t)");
    EXPECT_FALSE(*sel->step());
  }
}

TEST_F(ConnTest, NullReadsAsEmptyOrAbsent) {
  auto s = c->prepare("SELECT ?1, ?2, ?3, ?4");
  ASSERT_TRUE(s.ok());
  // An empty optional binds as NULL and a filled one as its value. Parameters count from 1 and
  // columns from 0, so ?4 is read back as column 3.
  s->bind(1, nullptr).bind(2, std::optional<std::string>{}).bind(3, std::optional<double>{});
  s->bind(4, std::optional<std::int64_t>{42});
  ASSERT_TRUE(*s->step());
  EXPECT_EQ(s->column_count(), 4);
  EXPECT_TRUE(s->is_null(0));
  EXPECT_EQ(s->column_type(0), ColType::Null);
  // The plain readers turn NULL into an empty value that looks like a stored "" or 0; is_null and
  // the opt_ readers keep the difference.
  EXPECT_EQ(s->text(0), "");
  EXPECT_EQ(s->int64(0), 0);
  EXPECT_TRUE(s->blob(0).empty());
  EXPECT_EQ(s->opt_text(1), std::nullopt);
  EXPECT_EQ(s->opt_real(2), std::nullopt);
  EXPECT_EQ(s->opt_int64(3), std::optional<std::int64_t>{42});
  EXPECT_EQ(s->opt_int64(0), std::nullopt);
}

TEST_F(ConnTest, ReusedStatementStartsResetAndUnbound) {
  const char* sql = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";
  sqlite3_stmt* first = nullptr;
  {
    auto s = c->prepare(sql);
    ASSERT_TRUE(s.ok());
    first = s->raw();
    s->bind(1, 1);
    ASSERT_TRUE(*s->step());  // dropped in the middle of its rows
  }
  {
    auto s = c->prepare(sql);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->raw(), first);
    // x >= NULL is true for no row, so an empty result proves that the binding is gone; a leftover
    // 1 would have let rows through.
    EXPECT_EQ(rest_of(*s), std::vector<std::int64_t>{});  // ?1 is NULL again
  }
  auto s = c->prepare(sql);
  ASSERT_TRUE(s.ok());
  s->bind(1, 2);
  EXPECT_EQ(rest_of(*s), (std::vector<std::int64_t>{2, 3}));
  // Three uses of the text have cost one prepared statement.
  EXPECT_EQ(live_statements(*c), 1);
}

TEST_F(ConnTest, SameSqlPreparedWhileOutGetsItsOwnStatement) {
  const char* sql = "SELECT x FROM t ORDER BY x";
  {
    auto outer = c->prepare(sql);
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(*outer->step());
    EXPECT_EQ(outer->int64(0), 1);
    {
      auto inner = c->prepare(sql);
      ASSERT_TRUE(inner.ok());
      // One shared statement would have one position, and reading the inner rows would move the
      // outer loop along with them.
      EXPECT_NE(inner->raw(), outer->raw());
      EXPECT_EQ(rest_of(*inner), (std::vector<std::int64_t>{1, 2, 3}));
      EXPECT_EQ(live_statements(*c), 2);
    }
    EXPECT_EQ(rest_of(*outer), (std::vector<std::int64_t>{2, 3}));
  }
  // Both came back; one is kept.
  EXPECT_EQ(live_statements(*c), 1);
  auto again = c->prepare(sql);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(rest_of(*again), (std::vector<std::int64_t>{1, 2, 3}));
}

// Each of several nested uses of one text gets its own statement, reset and
// unbound when it comes back; the one kept serves the next nested use, so a
// loop inside a read of the same text prepares once.
TEST_F(ConnTest, NestedUsesOfOneTextReuseTheKeptStatement) {
  const char* sql = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";
  auto outer = c->prepare(sql);
  ASSERT_TRUE(outer.ok());
  outer->bind(1, 2);
  ASSERT_TRUE(*outer->step());
  sqlite3_stmt* kept = nullptr;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto middle = c->prepare(sql);
    ASSERT_TRUE(middle.ok());
    // The first round has no kept statement yet. From the second on, the inner statement of the
    // round before serves as the middle one.
    if (kept != nullptr) EXPECT_EQ(middle->raw(), kept);
    // Reset and unbound: ?1 is NULL, though it was bound and dropped mid-rows.
    EXPECT_EQ(rest_of(*middle), std::vector<std::int64_t>{});
    auto inner = c->prepare(sql);
    ASSERT_TRUE(inner.ok());
    EXPECT_NE(inner->raw(), middle->raw());
    EXPECT_NE(inner->raw(), outer->raw());
    inner->bind(1, 1);
    ASSERT_TRUE(*inner->step());  // dropped in the middle of its rows
    EXPECT_EQ(inner->int64(0), 1);
    // The outer, middle and inner statements are all out here.
    EXPECT_EQ(live_statements(*c), 3);
    kept = inner->raw();  // back first; the middle one is then finalized
  }
  // The outer one is out and one spare is idle, however many rounds have run.
  EXPECT_EQ(live_statements(*c), 2);
  // The outer read began at 2 and was stepped once; its binding and position have survived the
  // nested uses, so only 3 is left.
  EXPECT_EQ(rest_of(*outer), std::vector<std::int64_t>{3});
  { auto done = std::move(outer); }
  // With the outer statement back as well, two were idle for one text, and one of them was
  // finalized.
  EXPECT_EQ(live_statements(*c), 1);
}

// The cache is keyed by the text's bytes, wherever they are held.
TEST_F(ConnTest, TheSameTextFromAnotherBufferFindsTheCachedStatement) {
  const std::string longer = "SELECT 12";
  sqlite3_stmt* first = nullptr;
  {
    // The view covers the 8 bytes "SELECT 1", with a 2 right behind them and no NUL between. A
    // prepare that ignored the length would compile "SELECT 12" and answer 12.
    auto s = c->prepare(std::string_view(longer).substr(0, 8));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(s->int64(0), 1);
    first = s->raw();
  }
  const std::string built = std::string("SELECT ") + "1";
  auto again = c->prepare(built);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->raw(), first);
  // A text that merely begins with a cached one is a different key.
  auto whole = c->prepare(longer);
  ASSERT_TRUE(whole.ok());
  EXPECT_NE(whole->raw(), first);
  ASSERT_TRUE(*whole->step());
  EXPECT_EQ(whole->int64(0), 12);
}

// A cached statement follows the schema: the engine prepares it again for a
// new column, and a statement whose table is gone fails at its step, comes
// back, and serves again once the table is back.
TEST_F(ConnTest, CachedStatementsFollowSchemaChanges) {
  // The star makes the column count depend on the schema, so a statement left on the old schema
  // would give itself away.
  const char* sql = "SELECT * FROM t ORDER BY x";
  sqlite3_stmt* cached = nullptr;
  {
    auto s = c->prepare(sql);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(*s->step());
    EXPECT_EQ(s->column_count(), 1);
    cached = s->raw();
  }
  ASSERT_TRUE(c->exec("ALTER TABLE t ADD COLUMN y INTEGER DEFAULT 5").ok());
  {
    auto s = c->prepare(sql);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->raw(), cached);
    // The step has to come before the column count, because it is in the step that SQLite notices
    // the changed schema and compiles again.
    ASSERT_TRUE(*s->step());
    ASSERT_EQ(s->column_count(), 2);
    EXPECT_EQ(s->int64(1), 5);
  }
  ASSERT_TRUE(c->exec("DROP TABLE t").ok());
  {
    // This prepare succeeds without the table because the cached statement is handed out and not
    // compiled anew.
    auto s = c->prepare(sql);
    ASSERT_TRUE(s.ok());
    auto row = s->step();
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error().message, kConnQueryFailedSentence);
    EXPECT_EQ(row.error().detail, "no such table: t");
  }
  ASSERT_TRUE(c->exec("CREATE TABLE t(x INTEGER, z TEXT); INSERT INTO t VALUES (7, 'siete')").ok());
  auto s = c->prepare(sql);
  ASSERT_TRUE(s.ok());
  // The failed step did not push the statement out of the cache.
  EXPECT_EQ(s->raw(), cached);
  ASSERT_TRUE(*s->step());
  EXPECT_EQ(s->text(1), "siete");
  EXPECT_EQ(live_statements(*c), 1);
}

// Texts past the bound take the place of idle ones, never of one with a
// handle out; with every text out, a new one is prepared for its use alone.
TEST_F(ConnTest, TheCacheKeepsAtMostItsBound) {
  // Gives a different text, and so a different cache entry, for each number.
  const auto text_of = [](std::size_t k) { return "SELECT " + std::to_string(k); };
  const std::size_t bound = Conn::kStatementCacheBound;
  auto held = c->prepare("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(*held->step());
  // Each handle is a temporary that is gone at the end of its statement, so these entries are idle
  // at once and can be replaced by later ones.
  for (std::size_t k = 0; k < bound + 10; ++k) ASSERT_TRUE(c->prepare(text_of(k)).ok());
  // The held statement counts towards the bound: one is out and bound - 1 are idle.
  EXPECT_EQ(live_statements(*c), static_cast<int>(bound));
  EXPECT_EQ(rest_of(*held), (std::vector<std::int64_t>{2, 3}));
  sqlite3_stmt* latest = nullptr;
  {
    auto s = c->prepare(text_of(bound + 9));
    ASSERT_TRUE(s.ok());
    latest = s->raw();
  }
  { auto back = std::move(held); }
  EXPECT_EQ(live_statements(*c), static_cast<int>(bound));
  {
    auto s = c->prepare("SELECT x FROM t ORDER BY x");  // kept while out
    auto l = c->prepare(text_of(bound + 9));
    ASSERT_TRUE(s.ok() && l.ok());
    // The text used last is still cached, so giving back the held statement did not push it out.
    EXPECT_EQ(l->raw(), latest);
    EXPECT_EQ(live_statements(*c), static_cast<int>(bound));
  }

  // Starting from an empty cache lets the loop fill every place with a statement whose handle is
  // out, which leaves nothing idle to replace.
  c->clear_statement_cache();
  std::vector<Stmt> out;
  for (std::size_t k = 0; k < bound; ++k) {
    auto s = c->prepare(text_of(k));
    ASSERT_TRUE(s.ok());
    out.push_back(std::move(s).value());
  }
  {
    auto extra = c->prepare(text_of(bound));
    ASSERT_TRUE(extra.ok());
    ASSERT_TRUE(*extra->step());
    EXPECT_EQ(extra->int64(0), static_cast<std::int64_t>(bound));
    // The extra statement takes the count one past the bound while it is in use. Dropping it
    // finalizes it, and the count falls back to the bound.
    EXPECT_EQ(live_statements(*c), static_cast<int>(bound + 1));
  }
  EXPECT_EQ(live_statements(*c), static_cast<int>(bound));
  out.clear();
  // The handles have all come back and their statements stay cached, exactly as many as the bound
  // allows.
  EXPECT_EQ(live_statements(*c), static_cast<int>(bound));
}

TEST_F(ConnTest, ClearingTheCacheFinalizesHandlesOutWhenDropped) {
  auto out = c->prepare("SELECT x FROM t ORDER BY x");
  ASSERT_TRUE(out.ok());
  { ASSERT_TRUE(c->prepare("SELECT 1").ok()); }
  // One statement is out and one is idle. Clearing finalizes the idle one at once; the other goes
  // on working and is finalized when its handle is dropped, where it would otherwise have been
  // cached again.
  EXPECT_EQ(live_statements(*c), 2);
  c->clear_statement_cache();
  EXPECT_EQ(live_statements(*c), 1);
  EXPECT_EQ(rest_of(*out), (std::vector<std::int64_t>{1, 2, 3}));
  { auto gone = std::move(out); }
  EXPECT_EQ(live_statements(*c), 0);
}

TEST_F(ConnTest, MoveAssignmentGivesBackTheReplacedStatement) {
  auto a = c->prepare("SELECT 1");
  auto b = c->prepare("SELECT 2");
  ASSERT_TRUE(a.ok() && b.ok());
  sqlite3_stmt* was_a = a->raw();
  *a = std::move(*b);
  // The moved-from handle holds no statement, so dropping it gives nothing back a second time.
  EXPECT_EQ(b->raw(), nullptr);
  ASSERT_TRUE(*a->step());
  EXPECT_EQ(a->int64(0), 2);
  auto again = c->prepare("SELECT 1");
  ASSERT_TRUE(again.ok());
  // The assignment returned the old statement of a to the cache; had it been lost, this prepare
  // would have made a new one and the count below would be 3.
  EXPECT_EQ(again->raw(), was_a);
  EXPECT_EQ(live_statements(*c), 2);
}

TEST_F(ConnTest, FailedBindSurfacesAtStepAndNothingRuns) {
  const char* sql = "INSERT INTO t(x) VALUES (?1)";
  {
    auto s = c->prepare(sql);
    ASSERT_TRUE(s.ok());
    // The statement has one parameter, so index 3 is out of range. bind returns the handle for
    // chaining and the failure is kept in it: the valid bind that follows does not clear it, and
    // both step and run refuse.
    s->bind(1, 10).bind(3, 11).bind(1, 12);
    auto r = s->step();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "un dato de la consulta está fuera de rango (dato 3).");
    EXPECT_EQ(r.error().kind, ErrorKind::Database);
    EXPECT_FALSE(s->run().ok());
  }
  EXPECT_EQ(count_rows(), 3);
  // The cached statement comes back without the old failure.
  auto s = c->prepare(sql);
  ASSERT_TRUE(s.ok());
  s->bind(1, 10);
  EXPECT_TRUE(s->run().ok());
  EXPECT_EQ(count_rows(), 4);
}

TEST_F(ConnTest, PrepareTakesExactlyOneStatement) {
  // The error text is compared only for the cases that must fail.
  struct Case {
    const char* sql;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {"SELECT 1", true, ""},
      {"SELECT 1;", true, ""},
      {"SELECT 1;  \n", true, ""},
      {"SELECT 1; -- trailing note", true, ""},
      {"SELECT 1;;", true, ""},
      {"SELECT 1; SELECT 2", false, "more than one SQL statement in one prepare"},
      {"SELECT 1; /* x */ DELETE FROM t", false, "more than one SQL statement in one prepare"},
      {"", false, "no SQL statement to prepare"},
      {"  -- only a comment", false, "no SQL statement to prepare"},
      {"SELECT * FROM missing", false, kConnQueryFailedSentence},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    auto s = c->prepare(k.sql);
    ASSERT_EQ(s.ok(), k.ok);
    if (!k.ok) {
      EXPECT_EQ(s.error().message, k.error);
      EXPECT_EQ(s.error().kind, ErrorKind::Database);
    }
  }
  // The DELETE behind the comment did not run: a text with two statements is refused as a whole.
  EXPECT_EQ(count_rows(), 3);
}

TEST_F(ConnTest, ErrorsCarryTheEngineMessageAndTheContext) {
  auto dup = c->prepare("INSERT INTO t(x) VALUES (1)");
  ASSERT_TRUE(dup.ok());
  auto r = dup->run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "ya hay un registro guardado con el mismo identificador.");
  EXPECT_EQ(r.error().kind, ErrorKind::Constraint);
  EXPECT_EQ(r.error().origin, ErrorOrigin::Engine);
  // The code is SQLite's extended one, which tells a duplicate from other broken constraints.
  EXPECT_EQ(r.error().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(r.error().detail, "UNIQUE constraint failed: t.x");
  // db_error is handed only the connection and reports its latest failure, so it has to be called
  // before another statement replaces that.
  const Error in_context = db_error(*c, "Error creando evento sync");
  EXPECT_EQ(in_context.message, "Error creando evento sync: ya hay un registro guardado con el mismo identificador.");
  EXPECT_EQ(in_context.code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_EQ(db_error(*c).message, "ya hay un registro guardado con el mismo identificador.");

  auto bad = c->exec("SELEC 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, kConnQueryFailedSentence);
  EXPECT_EQ(bad.error().detail, "near \"SELEC\": syntax error");
  EXPECT_EQ(bad.error().kind, ErrorKind::Database);
}

// A row the database refuses is told apart from a failure of the engine, so
// an import may skip the one and stop at the other.
TEST_F(ConnTest, ARefusedRowHasAKindOfItsOwn) {
  // Each case below breaks one rule of this table: NOT NULL, CHECK, the trigger, or the integer
  // key.
  ASSERT_TRUE(c->exec("CREATE TABLE k(id INTEGER PRIMARY KEY, n TEXT NOT NULL CHECK (n <> '')); "
                      "CREATE TRIGGER no_z BEFORE INSERT ON k WHEN NEW.n = 'z' BEGIN SELECT RAISE(ABORT, 'z'); END")
                  .ok());
  struct Case {
    const char* sql;
    const char* message;
  };
  // An INTEGER PRIMARY KEY takes no text, unlike an ordinary INTEGER column, so 'uno' is refused.
  // SQLite reports that as a type mismatch and not as a constraint, yet its kind here is
  // Constraint too, since the row is at fault.
  const Case cases[] = {
      {"INSERT INTO k(n) VALUES (NULL)", "falta un dato obligatorio."},
      {"INSERT INTO k(n) VALUES ('')", "un dato no cumple las reglas del registro."},
      // A trigger's RAISE is the schema author's own sentence.
      {"INSERT INTO k(n) VALUES ('z')", "z"},
      {"INSERT INTO k(id, n) VALUES ('uno', 'a')", "un dato no es del tipo que el registro espera."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    auto r = execute(*c, "", k.sql);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, k.message);
    EXPECT_EQ(r.error().kind, ErrorKind::Constraint);
  }
  // The kind stays when a context is put before the error.
  EXPECT_EQ(db_error("Error guardando", execute(*c, "", "INSERT INTO k(n) VALUES ('')").error()).kind,
            ErrorKind::Constraint);

  // This form puts the context before a message that is already made and leaves its wording and
  // kind alone. With an empty context the separator is left out as well, giving "x" and not ": x".
  const Error wrapped = db_error("Error guardando", Error{"database is locked", ErrorKind::Busy});
  EXPECT_EQ(wrapped.message, "Error guardando: database is locked");
  EXPECT_EQ(wrapped.kind, ErrorKind::Busy);
  EXPECT_EQ(db_error("", Error{"x", ErrorKind::NotFound}).message, "x");
}

TEST_F(ConnTest, ReportsItsStateAndFile) {
  EXPECT_EQ(c->file_name(), "");
  EXPECT_FALSE(c->in_transaction());
  ASSERT_TRUE(c->exec("BEGIN; INSERT INTO t(x) VALUES (40), (41);").ok());
  EXPECT_TRUE(c->in_transaction());
  // Counts the rows of the latest INSERT.
  EXPECT_EQ(c->changes(), 2);
  // This is the rowid, not x: the three rows from SetUp took 1 to 3, so 40 and 41 got 4 and 5.
  EXPECT_EQ(c->last_insert_rowid(), 5);
  ASSERT_TRUE(c->exec("ROLLBACK").ok());
  EXPECT_FALSE(c->in_transaction());
}

TEST_F(ConnTest, CloseFailsWhileAHandleIsOut) {
  auto out = c->prepare("SELECT x FROM t");
  ASSERT_TRUE(out.ok());
  // A refused close leaves the connection open, and the handle that is out can still be stepped.
  EXPECT_FALSE(c->close().ok());
  EXPECT_TRUE(*out->step());
  { auto gone = std::move(out); }
  // A returned statement would normally stay cached and count as 1. The refused close has already
  // emptied the cache, so this one is finalized when it comes back.
  EXPECT_EQ(live_statements(*c), 0);
  EXPECT_TRUE(c->close().ok());
  // Closing a closed connection succeeds and changes nothing.
  EXPECT_TRUE(c->close().ok());
}

}  // namespace
}  // namespace mq::db
