/*
 * Runs the database connection against real SQLite files in a temporary folder: opening, moving to
 * another file, letting go of the file, locking and counting row changes. The fixture opens one
 * database and each test then reopens, releases or writes through it. A refused reopen must leave
 * the old file serving, and a release leaves an empty database that still answers. Change counters
 * belong to the process and run on across tests, so they are compared with a value read just
 * before.
 */
#include "db/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "change_counters/change_counters.hpp"
#include "support/temp_dir.hpp"

namespace mq::db {
namespace {

namespace fs = std::filesystem;

// A topic not counted so far has no entry and reads as 0, so "before plus n" holds for the first
// change too.
std::uint64_t counter(const std::string& topic) {
  const auto snapshot = change_counters::change_versions_snapshot();
  const auto it = snapshot.find(topic);
  return it == snapshot.end() ? 0 : it->second;
}

// SQLite names its side files by adding to the whole file name (x.db-wal), so the suffix is
// appended rather than put in place of the extension.
fs::path with_suffix(const fs::path& p, const char* suffix) { return fs::path(p.native() + suffix); }

// Whether this process still has the file open, by its descriptors.
bool held_open(const fs::path& file) {
  std::error_code ec;
  // The links in /proc/self/fd hold resolved absolute paths, so the wanted path is resolved too.
  // The weak form also accepts a path that doesn't exist, such as a -wal already removed.
  const fs::path wanted = fs::weakly_canonical(file, ec);
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    // A descriptor may close between listing and reading it; that error skips the entry instead of
    // throwing.
    if (!ec && target == wanted) return true;
  }
  return false;
}

// In WAL mode a connection also holds the log and the shared-memory file, so letting go of the
// database means all three are closed.
bool any_held_open(const fs::path& db_file) {
  return held_open(db_file) || held_open(with_suffix(db_file, "-wal")) ||
         held_open(with_suffix(db_file, "-shm"));
}

// A connection of another kind on the same file (a reader of the support
// tools, another process): no standard set-up, its own busy timeout.
std::unique_ptr<Conn> open_side(const fs::path& file, int busy_ms) {
  sqlite3* raw = nullptr;
  // Opened without the create flag, so a wrong path can't leave a new empty file behind.
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  auto c = std::make_unique<Conn>(raw);
  sqlite3_busy_timeout(raw, busy_ms);
  return c;
}

// Holds the lock for this one call. Tests that already hold a guard use g.conn() directly instead.
Result<void> exec(Database& db, const char* sql) {
  auto g = db.lock();
  return g.conn().exec(sql);
}

// Gives the first column of the first row as text, which is why numbers are compared as "1" or
// "5000". A failed prepare or step returns its own error through TRY; a query without rows is an
// error too.
Result<std::string> query_text(Conn& c, const char* sql) {
  auto s = TRY(c.prepare(sql));
  bool row = TRY(s.step());
  if (!row) return Error{"no row"};
  return s.text(0);
}

Result<std::string> query_text(Database& db, const char* sql) {
  auto g = db.lock();
  return query_text(g.conn(), sql);
}

// Installs a set-up for one test and puts the bare one back afterwards.
class ScopedSetup {
 public:
  // The set-up is shared by the process, so the destructor puts it back even when a failed ASSERT
  // leaves the test early.
  explicit ScopedSetup(ConnectionSetup setup) { install_connection_setup(std::move(setup)); }
  ~ScopedSetup() { install_connection_setup({}); }
};

class ConnectionTest : public ::testing::Test {
 protected:
  // Runs with the bare set-up. The table is made here because opening creates no tables of its
  // own, and its name is one of those watched for the "products" topic.
  void SetUp() override {
    auto opened = open_database(path, tmp.path());
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    db = std::move(opened).value();
    ASSERT_TRUE(exec(*db, "CREATE TABLE products_local(id INTEGER PRIMARY KEY, name TEXT)").ok());
  }

  std::string active_file() {
    auto g = db->lock();
    return g.conn().file_name();
  }

  std::int64_t product_count() {
    auto n = query_text(*db, "SELECT count(*) FROM products_local");
    EXPECT_TRUE(n.ok()) << n.error().message;
    // The failed EXPECT has already marked the test; -1 only keeps the caller from reading an
    // error as a count.
    return n.ok() ? std::stoll(*n) : -1;
  }

  // The order of these members matters: path is built from tmp, and members are destroyed in
  // reverse, so the database closes before its folder goes.
  testing::TempDir tmp;
  // Neither folder exists before the open, and one has a space in its name.
  fs::path path = tmp / "datos/empresa 1/merquelia.db";
  std::unique_ptr<Database> db;
};

TEST_F(ConnectionTest, OpenCreatesTheFolderAndAppliesTheStandardSetup) {
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(active_file(), path.string());
  EXPECT_EQ(db->data_dir(), tmp.path());
  EXPECT_EQ(query_text(*db, "PRAGMA journal_mode").value(), "wal");
  EXPECT_EQ(query_text(*db, "PRAGMA foreign_keys").value(), "1");
  // In milliseconds: a statement waits up to five seconds for a lock before it reports busy.
  EXPECT_EQ(query_text(*db, "PRAGMA busy_timeout").value(), "5000");

  ASSERT_TRUE(exec(*db, "INSERT INTO products_local(name) VALUES ('pan')").ok());
  // Both side files exist only while a connection uses the WAL, and after the first write the log
  // is there for certain.
  EXPECT_TRUE(fs::exists(with_suffix(path, "-wal")));
  EXPECT_TRUE(fs::exists(with_suffix(path, "-shm")));
}

// A file the engine could open only for reading is no database to run on:
// every write of the run would be refused. The open and the reopen say so.
TEST_F(ConnectionTest, AFileOpenedOnlyForReadingIsRefused) {
  // A URI file name with mode=ro makes SQLite open the file for reading only, whatever its
  // permissions are, so the test also works for a user who may write everywhere.
  const std::string read_only = "file:" + path.string() + "?mode=ro";
  const std::string kRefusal =
      "No se pudo abrir la base de datos para escribir en ella: revisa los permisos del archivo y que el disco no "
      "esté protegido contra escritura.";
  auto opened = open_connection(read_only);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message, kRefusal);
  // The target is the very file in use; refusing it must not disturb the open connection, which
  // the insert below shows.
  auto reopened = reopen_database(*db, read_only);
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.error().message, kRefusal);
  EXPECT_EQ(active_file(), path.string());
  EXPECT_TRUE(exec(*db, "INSERT INTO products_local(name) VALUES ('pan')").ok());
}

TEST_F(ConnectionTest, UnicodePathsOpenAndBadOnesAreRefusedBeforeAnythingIsMade) {
  const fs::path good = tmp / "ñandú/café.db";
  auto ok = open_database(good, tmp.path());
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_TRUE(fs::is_regular_file(good));

  struct Case {
    const char* label;
    // A std::string, not a char pointer, because one name holds a NUL in the middle.
    std::string name;
    const char* error;
  };
  // The length 12 counts "bad", the NUL and "dir/x.db". The other literals are cut after the bytes
  // because a hex escape would otherwise take the "d" of "dir" as one more digit. The bytes are an
  // impossible lead byte, a slash written in two bytes, the surrogate U+D800 and a two-byte
  // sequence that ends after its first byte.
  const Case cases[] = {
      {"NUL", std::string("bad\0dir/x.db", 12), "database path contains a NUL character"},
      {"stray byte",
       "bad\xff"
       "dir/x.db",
       "database path is not valid UTF-8"},
      {"overlong slash",
       "bad\xc0\xaf"
       "dir/x.db",
       "database path is not valid UTF-8"},
      {"surrogate",
       "bad\xed\xa0\x80"
       "dir/x.db",
       "database path is not valid UTF-8"},
      {"cut sequence", "bad\xc3", "database path is not valid UTF-8"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    auto r = open_database(tmp.path() / k.name, tmp.path());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, k.error);
    auto moved = reopen_database(*db, tmp.path() / k.name);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().message, k.error);
  }
  // The check comes before any folder is made, so only the fixture's folder and the valid one are
  // present. The list is sorted because directory order is not defined.
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    made.push_back(entry.path().filename().string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, (std::vector<std::string>{"datos", "ñandú"}));
  EXPECT_EQ(active_file(), path.string());
}

TEST_F(ConnectionTest, EveryRowOfAWatchedTableRaisesItsTopic) {
  // The tables at the end are the ones that must not count: sync_events has no topic, and "Sales"
  // differs from a watched name only by its capital.
  ASSERT_TRUE(exec(*db,
                   "CREATE TABLE sale_details(id INTEGER PRIMARY KEY, qty REAL);"
                   "CREATE TABLE tables_local(id INTEGER PRIMARY KEY);"
                   "CREATE TABLE spaces_local(id INTEGER PRIMARY KEY);"
                   "CREATE TABLE box_cash_movements(id INTEGER PRIMARY KEY);"
                   "CREATE TABLE companies(id INTEGER PRIMARY KEY, name TEXT);"
                   "CREATE TABLE sync_events(id INTEGER PRIMARY KEY);"
                   "CREATE TABLE Sales(id INTEGER PRIMARY KEY);")
                  .ok());
  const std::uint64_t products = counter("products");
  ASSERT_TRUE(exec(*db, "INSERT INTO products_local(id, name) VALUES (1, 'pan')").ok());
  EXPECT_EQ(counter("products"), products + 1);
  ASSERT_TRUE(exec(*db, "UPDATE products_local SET name = 'pan integral' WHERE id = 1").ok());
  ASSERT_TRUE(exec(*db, "UPDATE products_local SET name = 'pan blanco' WHERE id = 1").ok());
  ASSERT_TRUE(exec(*db, "DELETE FROM products_local WHERE id = 1").ok());
  // One insert, two updates and one delete make four; updating the same row twice counts twice.
  EXPECT_EQ(counter("products"), products + 4);

  const std::uint64_t sales = counter("sales");
  ASSERT_TRUE(exec(*db,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                   "INSERT INTO sale_details(qty) SELECT i FROM n")
                  .ok());
  // Counted per row, not per statement: a single INSERT that writes 50 rows adds 50.
  EXPECT_EQ(counter("sales"), sales + 50);

  const std::uint64_t restaurant = counter("restaurant");
  ASSERT_TRUE(exec(*db,
                   "INSERT INTO tables_local DEFAULT VALUES; INSERT INTO tables_local DEFAULT VALUES;"
                   "INSERT INTO spaces_local DEFAULT VALUES;")
                  .ok());
  // Tables and spaces share one topic: 2 + 1 = 3.
  EXPECT_EQ(counter("restaurant"), restaurant + 3);

  ASSERT_TRUE(exec(*db,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
                   "INSERT INTO box_cash_movements(id) SELECT i FROM n")
                  .ok());
  const std::uint64_t cash = counter("cash");
  // The WHERE 1 keeps SQLite from clearing the table in one go, a shortcut that doesn't call the
  // update hook for the deleted rows.
  ASSERT_TRUE(exec(*db, "DELETE FROM box_cash_movements WHERE 1").ok());
  EXPECT_EQ(counter("cash"), cash + 10);

  ASSERT_TRUE(exec(*db, "INSERT INTO companies(id, name) VALUES (1, 'A')").ok());
  const std::uint64_t company = counter("company");
  {
    // The transaction leaves scope without a commit and is rolled back, so the name stays 'A'. The
    // counter has gone up all the same, since it is raised when the row is written: a raised
    // counter says something may have changed, not that it has.
    auto g = db->lock();
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(g.conn().exec("UPDATE companies SET name = 'B' WHERE id = 1").ok());
  }
  EXPECT_EQ(query_text(*db, "SELECT name FROM companies").value(), "A");
  EXPECT_EQ(counter("company"), company + 1);

  const auto before = change_counters::change_versions_snapshot();
  ASSERT_TRUE(exec(*db, "INSERT INTO sync_events DEFAULT VALUES; INSERT INTO Sales DEFAULT VALUES;").ok());
  // Compares the whole map, so a count under an unexpected topic would show as well.
  EXPECT_EQ(change_counters::change_versions_snapshot(), before);
}

TEST_F(ConnectionTest, ReleaseLetsGoOfTheFile) {
  ASSERT_TRUE(exec(*db, "INSERT INTO products_local(name) VALUES ('pan')").ok());
  ASSERT_TRUE(fs::exists(with_suffix(path, "-wal")));

  ASSERT_TRUE(release_database_file(*db).ok());
  // An empty file name is how the released state shows: the connection now serves a database
  // without a file.
  EXPECT_EQ(active_file(), "");
  EXPECT_EQ(db->data_dir(), tmp.path());
  EXPECT_FALSE(any_held_open(path));
  // SQLite removes both side files when the last connection closes in good order.
  EXPECT_FALSE(fs::exists(with_suffix(path, "-wal")));
  EXPECT_FALSE(fs::exists(with_suffix(path, "-shm")));

  // The query still runs and fails only for want of the table, so the connection itself is usable.
  auto gone = query_text(*db, "SELECT count(*) FROM products_local");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().detail, "no such table: products_local");
  EXPECT_EQ(gone.error().kind, ErrorKind::Database);

  // The stand-in has no hook: nothing written there is counted.
  const auto counted = change_counters::change_versions_snapshot();
  ASSERT_TRUE(
      exec(*db,
           "CREATE TABLE products_local(id INTEGER PRIMARY KEY); INSERT INTO products_local DEFAULT VALUES;")
          .ok());
  EXPECT_EQ(change_counters::change_versions_snapshot(), counted);

  EXPECT_TRUE(fs::remove(path));

  // Releasing twice is allowed and leaves the same state.
  ASSERT_TRUE(release_database_file(*db).ok());
  EXPECT_EQ(active_file(), "");
  EXPECT_EQ(query_text(*db, "SELECT 'still serving'").value(), "still serving");
  EXPECT_EQ(db->data_dir(), tmp.path());
}

TEST_F(ConnectionTest, ReopenMovesToTheNewFileAndCountersCarryOn) {
  ASSERT_TRUE(exec(*db, "INSERT INTO products_local(name) VALUES ('pan')").ok());
  const std::uint64_t products = counter("products");

  // The folder "otra" doesn't exist; the reopen creates it as the first open does.
  const fs::path other = tmp / "otra/empresa.db";
  ASSERT_TRUE(reopen_database(*db, other).ok());
  EXPECT_EQ(active_file(), other.string());
  EXPECT_EQ(db->data_dir(), tmp.path());
  EXPECT_FALSE(any_held_open(path));
  EXPECT_EQ(query_text(*db, "PRAGMA journal_mode").value(), "wal");
  // Moving neither resets a counter nor raises it.
  EXPECT_EQ(counter("products"), products);

  ASSERT_TRUE(
      exec(*db,
           "CREATE TABLE products_local(id INTEGER PRIMARY KEY); INSERT INTO products_local DEFAULT VALUES;")
          .ok());
  // The new connection must get its own hook; without it this write would go uncounted.
  EXPECT_EQ(counter("products"), products + 1);

  // Back from the released state too.
  ASSERT_TRUE(release_database_file(*db).ok());
  ASSERT_TRUE(reopen_database(*db, path).ok());
  // The one row is the 'pan' written before the move, so the old file kept its data.
  EXPECT_EQ(product_count(), 1);
  ASSERT_TRUE(exec(*db, "INSERT INTO products_local(name) VALUES ('leche')").ok());
  // One insert in the other file and one after coming back; nothing else counts between them.
  EXPECT_EQ(counter("products"), products + 2);
}

TEST_F(ConnectionTest, FailedReopenKeepsTheOldFileServing) {
  // A regular file stands where the target's folder should be, so the folder can't be made.
  const fs::path not_a_folder = tmp / "plain.txt";
  std::ofstream(not_a_folder) << "x";
  const fs::path garbage = tmp / "garbage.db";
  // SQLite opens such a file without complaint and reports it only at the first read, so the
  // reopen has to read before it gives up the old file.
  std::ofstream(garbage) << std::string(4096, 'z');

  struct Case {
    const char* label;
    fs::path target;
    const char* error;
    const char* english;
  };
  const Case cases[] = {
      {"folder is a file", not_a_folder / "x.db", "no se pudo abrir el archivo de la base de datos.",
       "unable to open database file"},
      {"not a database", garbage, "el archivo no es una base de datos de este programa.", "file is not a database"},
  };
  std::int64_t expected = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    auto r = reopen_database(*db, k.target);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, k.error);
    EXPECT_EQ(r.error().detail, k.english);
    // A failed attempt must close what it opened, or its descriptors would pile up.
    EXPECT_FALSE(any_held_open(k.target));
    EXPECT_EQ(active_file(), path.string());
    EXPECT_EQ(db->data_dir(), tmp.path());
    ASSERT_TRUE(exec(*db, "INSERT INTO products_local(name) VALUES ('pan')").ok());
    // Each round adds one row to the old file, so the count shows that it is still the one being
    // written.
    EXPECT_EQ(product_count(), ++expected);
  }
}

TEST_F(ConnectionTest, ReopenCheckpointsTheOldFile) {
  // A reader on the old file keeps it from being the last connection, so
  // only the checkpoint can empty the write-ahead log.
  auto reader = open_side(path, 0);
  // SQLite joins the write-ahead log at the first read, not at the open, so this query is what
  // makes the reader count as a second connection.
  ASSERT_TRUE(query_text(*reader, "SELECT count(*) FROM products_local").ok());
  ASSERT_TRUE(exec(*db,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                   "INSERT INTO products_local(name) SELECT 'p' || i FROM n")
                  .ok());
  ASSERT_GT(fs::file_size(with_suffix(path, "-wal")), 0u);

  ASSERT_TRUE(reopen_database(*db, tmp / "otra.db").ok());
  // The log still exists because the reader is connected, but it is empty: its pages were moved
  // into the main file before the switch.
  EXPECT_EQ(fs::file_size(with_suffix(path, "-wal")), 0u);
  reader.reset();

  // The main file alone holds every committed row.
  const fs::path copy = tmp / "copia.db";
  // Only the main file is copied, without its log, so rows still waiting in the log would be lost
  // from the copy.
  fs::copy_file(path, copy);
  auto alone = open_side(copy, 0);
  EXPECT_EQ(query_text(*alone, "SELECT count(*) FROM products_local").value(), "100");
}

TEST_F(ConnectionTest, WriteLockHeldElsewhereIsBusy) {
  // One millisecond of waiting, so the refusals below come at once.
  auto other = open_side(path, 1);
  auto g = db->lock();
  // Takes the write lock at the start; the guard and the transaction live on while the other
  // connection tries.
  auto tx = g.begin_immediate();
  ASSERT_TRUE(tx.ok());
  ASSERT_TRUE(g.conn().exec("INSERT INTO products_local(name) VALUES ('pan')").ok());

  auto begin = other->exec("BEGIN IMMEDIATE");
  ASSERT_FALSE(begin.ok());
  EXPECT_EQ(begin.error().kind, ErrorKind::Busy);
  EXPECT_EQ(begin.error().message, "la base de datos está ocupada; intenta de nuevo en unos segundos.");
  EXPECT_EQ(begin.error().detail, "database is locked");

  // Compiling an INSERT needs no write lock, so prepare succeeds and only the step meets the lock.
  auto ins = other->prepare("INSERT INTO products_local(name) VALUES ('leche')");
  ASSERT_TRUE(ins.ok());
  auto r = ins->step();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Busy);
  // Builds the text from the connection's last error, with the given words in front.
  EXPECT_EQ(db_error(*other, "Error guardando").message, "Error guardando: la base de datos está ocupada; intenta de nuevo en unos segundos.");

  ASSERT_TRUE(tx->commit("Error guardando la prueba").ok());
  // The refused statement can be run again once the lock is free, without preparing it anew.
  EXPECT_TRUE(ins->run().ok());
}

TEST_F(ConnectionTest, SetupStepsRunInOrderAndAFailureStopsTheOpen) {
  std::vector<std::string> calls;
  bool fail = false;
  // Installed after the fixture's open, so only the opens below run these steps. They capture
  // calls and fail by reference, which lets the test change the outcome later.
  ScopedSetup installed(ConnectionSetup{
      [&](Conn& c) -> Result<void> {
        calls.push_back("functions " + fs::path(c.file_name()).filename().string());
        if (fail) return Error{"no se pudo registrar local_day"};
        // Registered on the new connection only, so calling it later tells which connection is
        // serving.
        sqlite3_create_function_v2(
            c.raw(), "setup_probe", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 7); }, nullptr, nullptr,
            nullptr);
        return success();
      },
      [&](Conn& c) { calls.push_back("timezone " + fs::path(c.file_name()).filename().string()); },
  });

  const fs::path other = tmp / "otra.db";
  ASSERT_TRUE(reopen_database(*db, other).ok());
  // The functions come first and the time zone second, both on the connection being opened.
  EXPECT_EQ(calls, (std::vector<std::string>{"functions otra.db", "timezone otra.db"}));
  EXPECT_EQ(query_text(*db, "SELECT setup_probe()").value(), "7");

  calls.clear();
  fail = true;
  auto r = reopen_database(*db, path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "no se pudo registrar local_day");
  // The failing first step ends the open, so the time zone step is not called.
  EXPECT_EQ(calls, (std::vector<std::string>{"functions merquelia.db"}));
  EXPECT_FALSE(any_held_open(path));
  EXPECT_EQ(active_file(), other.string());

  auto opened = open_database(path, tmp.path());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message, "no se pudo registrar local_day");
  EXPECT_FALSE(any_held_open(path));

  // The database left by a release gets none of the installed steps: nothing is called and the
  // function is unknown there.
  calls.clear();
  ASSERT_TRUE(release_database_file(*db).ok());
  EXPECT_TRUE(calls.empty());
  auto bare = query_text(*db, "SELECT setup_probe()");
  ASSERT_FALSE(bare.ok());
  EXPECT_EQ(bare.error().detail, "no such function: setup_probe");
}

}  // namespace
}  // namespace mq::db
