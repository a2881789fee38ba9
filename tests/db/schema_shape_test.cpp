// The shape of a new company database after the migrations, compared with the
// expected shape written out by hand in tests/db/expected_schema/*.tsv (one
// file per business domain). That fixture is kept apart from the creation
// scripts on purpose: a column typed, defaulted or placed wrongly in either
// shows up as a difference here.
//
// Fixture lines are tab-separated; blank lines and lines starting with '#'
// are skipped:
//   <table> <column> <type> <notnull 0/1> <default as PRAGMA table_info shows
//       it, empty for none> <position in the primary key, 0 when not in it>
//   index <name> <table> <unique 0/1> <partial 0/1> <key columns, comma-
//       separated; "name DESC" for a descending key, <expr> for an expression>
//   unique <table> <columns>          a UNIQUE constraint of the table
//   foreign_key <table> <columns> <parent table> <parent columns>
//                                     without ON DELETE / ON UPDATE action
//   optional_table <table>            may exist; its shape is not checked
// Column lines are in the order of a new database: creation columns first,
// then the added ones in the order they are added.
#include "db/migrate.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/db/conn.hpp"
#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace mq::db {
namespace {

namespace fs = std::filesystem;

struct Column {
  std::string name;
  std::string type;
  std::int64_t notnull = 0;
  // Holds the SQL text of the default, quotes included, as in 'open'; nullopt means that none is
  // declared.
  std::optional<std::string> dflt;
  // Counts from 1 in the order of the key, which may differ from the order of the columns.
  std::int64_t pk = 0;
};

// The name is not kept here but is the key of Shape::indexes; SQLite index names are unique in the
// whole schema, so the table is data to compare and not part of the key.
struct Index {
  std::string table;
  std::int64_t unique = 0;
  std::int64_t partial = 0;
  std::string columns;
};

struct Shape {
  // Tables are found by name, while the vector keeps the column order, which is compared as well.
  std::map<std::string, std::vector<Column>> tables;
  std::map<std::string, Index> indexes;
  // These constraints are known by their text and not by a name; a multiset also keeps how often
  // the same text occurs.
  std::map<std::string, std::multiset<std::string>> uniques;       // table -> column lists
  std::map<std::string, std::multiset<std::string>> foreign_keys;  // table -> "cols -> parent(cols)"
  // Filled by the fixture alone; read_shape leaves it empty, and a table of this set found in the
  // database is an ordinary entry of tables there.
  std::set<std::string> optional_tables;
};

// Empty fields are kept, also at the end: "a\t\tb" gives three fields and "a\t" gives two. The
// parser depends on this to tell an empty default from a missing field. There is at least one
// field even for an empty line, so f[0] can be read.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The whole text has to be a number: "1" gives 1, while "", "yes" and "1x" give nullopt.
// from_chars stops quietly at the first foreign character, hence the check of the end pointer.
std::optional<std::int64_t> to_int(std::string_view text) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Used for both the fixture and the database, so that equal keys give equal text, such as
// "parent_local_id -> parent(local_id)".
std::string foreign_key_text(const std::string& from, const std::string& parent, const std::string& to) {
  return from + " -> " + parent + "(" + to + ")";
}

// Reads fixture text into `shape`; malformed lines go to `problems` with
// their source and line number.
void parse_fixture(std::istream& in, const std::string& source, Shape& shape,
                   std::vector<std::string>& problems) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank and comment lines are skipped, so the reported number is the one an
    // editor shows.
    ++number;
    // With Windows line endings the last field would otherwise be "0\r", which to_int refuses.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    const auto f = split_tabs(line);
    const auto bad = [&](const char* what) { problems.push_back(where + what + ": " + line); };
    // A first field that is none of the four keywords is taken as a table name, so a mistyped
    // keyword is handled as a column line.
    if (f[0] == "index") {
      // A wrong number of fields is turned into nullopt before f[3] or f[4] is touched, so the one
      // test below covers both a short line and a bad number.
      const auto unique = f.size() == 6 ? to_int(f[3]) : std::nullopt;
      const auto partial = f.size() == 6 ? to_int(f[4]) : std::nullopt;
      if (!unique || !partial) {
        bad("malformed index line");
      } else if (!shape.indexes.emplace(f[1], Index{f[2], *unique, *partial, f[5]}).second) {
        // emplace leaves the first entry in place; the repeated line is reported and its data
        // dropped.
        bad("index listed twice");
      }
    } else if (f[0] == "unique") {
      if (f.size() != 3) bad("malformed unique line");
      else shape.uniques[f[1]].insert(f[2]);
    } else if (f[0] == "foreign_key") {
      if (f.size() != 5) bad("malformed foreign_key line");
      else shape.foreign_keys[f[1]].insert(foreign_key_text(f[2], f[3], f[4]));
    } else if (f[0] == "optional_table") {
      if (f.size() != 2) bad("malformed optional_table line");
      else shape.optional_tables.insert(f[1]);
    } else {
      const auto notnull = f.size() == 6 ? to_int(f[3]) : std::nullopt;
      const auto pk = f.size() == 6 ? to_int(f[5]) : std::nullopt;
      if (!notnull || !pk) {
        bad("malformed column line");
        continue;
      }
      // The table comes into being with its first well-formed column line.
      auto& columns = shape.tables[f[0]];
      for (const auto& c : columns) {
        // The repeated column is still appended below; the callers stop or check on problems
        // before using the shape.
        if (c.name == f[1]) bad("column listed twice");
      }
      columns.push_back(Column{f[1], f[2], *notnull, f[4].empty() ? std::nullopt : std::optional(f[4]), *pk});
    }
  }
}

Shape load_expected(std::vector<std::string>& problems) {
  Shape shape;
  const fs::path dir = fs::path(MQ_SOURCE_DIR) / "tests" / "db" / "expected_schema";
  // directory_iterator gives files in no particular order; the set sorts them, so problems come
  // out in the same order on each run.
  std::set<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".tsv") files.insert(entry.path());
  }
  // When the directory cannot be opened the iterator equals the end at once, the loop does
  // nothing, and this line is what tells the reader why.
  if (ec) problems.push_back("cannot list " + dir.string() + ": " + ec.message());
  for (const auto& file : files) {
    std::ifstream in(file);
    // No early exit is needed: getline fails at once on an unopened stream, so parse_fixture adds
    // nothing.
    if (!in) problems.push_back("cannot read " + file.string());
    parse_fixture(in, file.filename().string(), shape, problems);
  }
  return shape;
}

// One row of a statement without parameters or with one text parameter,
// handed to `each` until the statement is done.
template <class F>
Result<void> for_each_row(Conn& c, std::string_view sql, const std::string* param, F&& each) {
  auto st = TRY(c.prepare(sql));
  // A null param means that the statement has no placeholder to fill.
  if (param) st.bind(1, *param);
  for (;;) {
    const bool row = TRY(st.step());
    if (!row) return success();
    each(st);
  }
}

// Builds the same text as the last field of an index line: an index on amount and descending stamp
// gives "amount,stamp DESC". The key = 1 filter drops the extra columns SQLite stores in an index
// to reach the row, which nobody declared.
Result<std::string> index_columns(Conn& c, const std::string& index) {
  std::string columns;
  TRY(for_each_row(c, "SELECT cid, name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
                   &index, [&](Stmt& st) {
                     if (!columns.empty()) columns += ',';
                     const std::int64_t cid = st.int64(0);
                     // SQLite marks an expression with cid -2 and the rowid with -1 and has no
                     // name for either, so fixed words stand in. Two different expressions thus
                     // compare equal.
                     columns += cid == -2 ? "<expr>" : cid == -1 ? "rowid" : st.text(1);
                     if (st.int64(2) != 0) columns += " DESC";
                   }));
  return columns;
}

Result<Shape> read_shape(Conn& c) {
  Shape shape;
  std::vector<std::string> names;
  // Leaves out SQLite's own tables, such as sqlite_sequence, which appears once a table uses
  // AUTOINCREMENT. substr is used with an exact comparison; in a LIKE pattern the underscore would
  // match any character.
  TRY(for_each_row(c,
                   "SELECT name FROM sqlite_master WHERE type = 'table' "
                   "AND substr(name, 1, 7) <> 'sqlite_' ORDER BY name",
                   nullptr, [&](Stmt& st) { names.push_back(st.text(0)); }));
  for (const auto& table : names) {
    auto& columns = shape.tables[table];
    TRY(for_each_row(c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid",
                     &table, [&](Stmt& st) {
                       columns.push_back(Column{st.text(0), st.text(1), st.int64(2), st.opt_text(3), st.int64(4)});
                     }));

    struct Listed {
      std::string name;
      std::string origin;
      std::int64_t unique;
      std::int64_t partial;
    };
    std::vector<Listed> listed;
    TRY(for_each_row(c, "SELECT name, origin, \"unique\", partial FROM pragma_index_list(?1)", &table,
                     [&](Stmt& st) { listed.push_back({st.text(0), st.text(1), st.int64(2), st.int64(3)}); }));
    for (const auto& ix : listed) {
      std::string cols = TRY(index_columns(c, ix.name));
      // Origin "c" is an index made by CREATE INDEX and is compared by name. Origin "u" backs a
      // UNIQUE constraint under a name SQLite generates, so it is recorded by table and columns
      // instead.
      if (ix.origin == "c") {
        shape.indexes.emplace(ix.name, Index{table, ix.unique, ix.partial, std::move(cols)});
      } else if (ix.origin == "u") {
        shape.uniques[table].insert(std::move(cols));
      }
      // origin "pk": the key is already compared through the columns' pk positions.
    }

    struct Key {
      std::string parent, from, to, actions;
    };
    std::map<std::int64_t, Key> keys;  // by id, one row per key column
    TRY(for_each_row(c,
                     "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete "
                     "FROM pragma_foreign_key_list(?1) ORDER BY id, seq",
                     &table, [&](Stmt& st) {
                       // A key over several columns comes as several rows with one id. For (a, b)
                       // referencing p(x, y) the first row sets from "a" and to "x", the second
                       // appends, and the text becomes "a,b -> p(x,y)".
                       Key& k = keys[st.int64(0)];
                       if (k.parent.empty()) {
                         k.parent = st.text(1);
                         // Only a real action adds text. The fixture has no field for one, so a
                         // key with ON DELETE CASCADE shows up as one missing and one unexpected
                         // foreign key.
                         if (st.text(4) != "NO ACTION") k.actions += " ON UPDATE " + st.text(4);
                         if (st.text(5) != "NO ACTION") k.actions += " ON DELETE " + st.text(5);
                       } else {
                         k.from += ',';
                         k.to += ',';
                       }
                       k.from += st.text(2);
                       k.to += st.text(3);  // a parent key left implicit reads as empty
                     }));
    for (const auto& [id, k] : keys) {
      shape.foreign_keys[table].insert(foreign_key_text(k.from, k.parent, k.to) + k.actions);
    }
  }
  return shape;
}

// Makes an absent default printable. A default spelled NULL and no default at all therefore count
// as equal.
std::string shown(const std::optional<std::string>& dflt) { return dflt ? *dflt : "NULL"; }

// Both values must have the same type T and be printable with <<; equal values add nothing to out.
template <class T>
void compare_field(std::vector<std::string>& out, const std::string& where, const char* field, const T& want,
                   const T& got) {
  if (want == got) return;
  std::ostringstream s;
  s << where << ": " << field << " expected " << want << ", got " << got;
  out.push_back(s.str());
}

// Pairs columns by name first, so a moved column still has its type, notnull, default and pk
// compared, and looks at the order separately afterwards.
void compare_columns(std::vector<std::string>& out, const std::string& table, const std::vector<Column>& want,
                     const std::vector<Column>& got) {
  std::map<std::string, const Column*> got_by_name;
  // The pointers refer into got, which outlives this map.
  for (const auto& c : got) got_by_name[c.name] = &c;
  std::set<std::string> want_names;
  std::vector<std::string> want_order;
  for (const auto& w : want) {
    want_names.insert(w.name);
    const std::string where = table + "." + w.name;
    const auto it = got_by_name.find(w.name);
    if (it == got_by_name.end()) {
      out.push_back(where + ": missing column");
      continue;
    }
    want_order.push_back(w.name);
    const Column& g = *it->second;
    compare_field(out, where, "type", w.type, g.type);
    compare_field(out, where, "notnull", w.notnull, g.notnull);
    compare_field(out, where, "default", shown(w.dflt), shown(g.dflt));
    compare_field(out, where, "pk", w.pk, g.pk);
  }
  std::vector<std::string> got_order;
  for (const auto& g : got) {
    if (want_names.count(g.name)) got_order.push_back(g.name);
    else out.push_back(table + "." + g.name + ": unexpected column");
  }
  // Order among the columns both sides have, so a missing column is not
  // reported a second time as a shift of everything after it.
  for (std::size_t i = 0; i < want_order.size(); ++i) {
    // Both lists hold the same names and so have the same length, as long as want lists no column
    // twice; parse_fixture reports such a repeat as a problem.
    if (want_order[i] != got_order[i]) {
      out.push_back(table + ": column order differs at position " + std::to_string(i + 1) + " (of the columns " +
                    "both have): expected " + want_order[i] + ", got " + got_order[i]);
      // One misplaced column shifts those after it, so only the first position is told.
      break;
    }
  }
}

// Compares counts and not mere presence: an entry wanted twice but found once is reported as
// missing. For a plain set the counts are 0 or 1.
template <class Set>
void compare_sets(std::vector<std::string>& out, const std::string& table, const char* what, const Set& want,
                  const Set& got) {
  for (const auto& w : want) {
    if (got.count(w) < want.count(w)) out.push_back(table + ": missing " + what + " " + w);
  }
  for (const auto& g : got) {
    if (want.count(g) < got.count(g)) out.push_back(table + ": unexpected " + what + " " + g);
  }
}

// Goes through tables, then indexes, then UNIQUE constraints, then foreign keys, each in both
// directions. An empty result means that the shapes agree.
std::vector<std::string> differences(const Shape& want, const Shape& got) {
  std::vector<std::string> out;
  for (const auto& [table, columns] : want.tables) {
    const auto it = got.tables.find(table);
    if (it == got.tables.end()) out.push_back(table + ": missing table");
    else compare_columns(out, table, columns, it->second);
  }
  for (const auto& [table, columns] : got.tables) {
    if (!want.tables.count(table) && !want.optional_tables.count(table)) out.push_back(table + ": unexpected table");
  }

  for (const auto& [name, w] : want.indexes) {
    const auto it = got.indexes.find(name);
    // This also holds for an index whose table is missing, so a lost table brings one line for
    // itself and one for each of its listed indexes.
    if (it == got.indexes.end()) {
      out.push_back("index " + name + " on " + w.table + ": missing");
      continue;
    }
    const Index& g = it->second;
    const std::string where = "index " + name;
    compare_field(out, where, "table", w.table, g.table);
    compare_field(out, where, "unique", w.unique, g.unique);
    compare_field(out, where, "partial", w.partial, g.partial);
    // The parentheses mark where a list begins and ends, since it contains commas and spaces
    // itself.
    compare_field(out, where, "columns", "(" + w.columns + ")", "(" + g.columns + ")");
  }
  for (const auto& [name, g] : got.indexes) {
    // Indexes of an unexpected or optional table are not checked one by one.
    if (!want.indexes.count(name) && want.tables.count(g.table)) {
      out.push_back("index " + name + " on " + g.table + ": unexpected");
    }
  }

  // Constraints of a table without column lines in the fixture are passed over; an unexpected
  // table already has its own line.
  const auto checked = [&](const std::string& table) { return want.tables.count(table) != 0; };
  // The union of both sides is needed: a table whose constraints stand on one side alone would be
  // overlooked if only the other were walked.
  std::set<std::string> tables;
  for (const auto& [t, _] : want.uniques) tables.insert(t);
  for (const auto& [t, _] : got.uniques) tables.insert(t);
  for (const auto& t : tables) {
    if (!checked(t)) continue;
    const auto w = want.uniques.find(t);
    const auto g = got.uniques.find(t);
    compare_sets(out, t, "UNIQUE constraint on", w == want.uniques.end() ? std::multiset<std::string>{} : w->second,
                 g == got.uniques.end() ? std::multiset<std::string>{} : g->second);
  }
  tables.clear();
  for (const auto& [t, _] : want.foreign_keys) tables.insert(t);
  for (const auto& [t, _] : got.foreign_keys) tables.insert(t);
  for (const auto& t : tables) {
    if (!checked(t)) continue;
    const auto w = want.foreign_keys.find(t);
    const auto g = got.foreign_keys.find(t);
    compare_sets(out, t, "foreign key", w == want.foreign_keys.end() ? std::multiset<std::string>{} : w->second,
                 g == got.foreign_keys.end() ? std::multiset<std::string>{} : g->second);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += "  " + l + "\n";
  return text;
}

// Holds the lock for the whole reading and returns a Shape that owns its strings, so it can be
// used after the lock is gone.
Result<Shape> shape_of(Database& db) {
  auto guard = db.lock();
  return read_shape(guard.conn());
}

// A new database file, migrated `runs` times.
struct MigratedDatabase {
  // Declared before db, so it is destroyed after it: the database is closed before its directory
  // goes.
  testing::TempDir dir;
  std::unique_ptr<Database> db;
};

// Hands its result back through m because ASSERT macros need a function returning void. They end
// only this function, so the caller wraps it in ASSERT_NO_FATAL_FAILURE.
void open_and_migrate(MigratedDatabase& m, int runs) {
  auto opened = open_database(m.dir / "company.db", m.dir.path());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  m.db = std::move(opened).value();
  for (int run = 1; run <= runs; ++run) {
    const auto migrated = migrate(*m.db);
    ASSERT_TRUE(migrated.ok()) << "run " << run << ": " << migrated.error().message;
  }
}

TEST(SchemaShapeTest, MigratedDatabaseHasTheExpectedShape) {
  std::vector<std::string> problems;
  const Shape want = load_expected(problems);
  ASSERT_TRUE(problems.empty()) << "fixture:\n" << joined(problems);
  // A directory without .tsv files raises no problem while loading, and each table would then be
  // listed as unexpected.
  ASSERT_FALSE(want.tables.empty()) << "no fixture found";

  // The second run must find nothing to add or change in the shape.
  for (const int runs : {1, 2}) {
    SCOPED_TRACE("migrations run " + std::to_string(runs) + " time(s)");
    // Each round begins with a new file, so the second one covers two migrations of its own and
    // not a third run on the first file.
    MigratedDatabase m;
    ASSERT_NO_FATAL_FAILURE(open_and_migrate(m, runs));
    const auto got = shape_of(*m.db);
    ASSERT_TRUE(got.ok()) << got.error().message;
    const auto diffs = differences(want, got.value());
    EXPECT_TRUE(diffs.empty()) << diffs.size() << " difference(s) from the expected shape:\n" << joined(diffs);
  }
}

// The comparison itself, on a small hand-made database: each kind of
// transcription slip must be named, and nothing else.
TEST(SchemaShapeTest, ComparisonNamesEveryKindOfDifference) {
  // Besides the slips, the sample holds things that must stay silent: the comment and blank lines,
  // the expression index, the default datetime('now') and the optional table.
  std::istringstream fixture(
      "# sample\n"
      "\n"
      "parent\tlocal_id\tTEXT\t0\t\t1\n"
      "parent\tamount\tREAL\t1\t0\t0\n"
      "parent\tstate\tTEXT\t1\t'open'\t0\n"
      "parent\tstamp\tTEXT\t1\tdatetime('now')\t0\n"
      "parent\tnote\tTEXT\t0\t\t0\n"
      "parent\tgone\tTEXT\t0\t\t0\n"
      "parent\tfirst_added\tINTEGER\t0\t\t0\n"
      "parent\tsecond_added\tINTEGER\t0\t\t0\n"
      "unique\tparent\tamount,state\n"
      "index\tidx_parent_stamp\tparent\t0\t0\tamount,stamp DESC\n"
      "index\tidx_parent_code\tparent\t0\t0\t<expr>\n"
      "index\tidx_parent_live\tparent\t1\t1\tstate\n"
      "index\tidx_parent_absent\tparent\t0\t0\tnote\n"
      "child\tparent_local_id\tTEXT\t1\t\t1\n"
      "child\tseq\tINTEGER\t1\t\t2\n"
      "foreign_key\tchild\tparent_local_id\tparent\tlocal_id\n"
      "lost\tid\tINTEGER\t0\t\t1\n"
      "optional_table\tmaybe\n");
  Shape want;
  std::vector<std::string> problems;
  parse_fixture(fixture, "sample", want, problems);
  ASSERT_TRUE(problems.empty()) << joined(problems);

  testing::TempDir dir;
  auto opened = open_database(dir / "sample.db", dir.path());
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto db = std::move(opened).value();
  {
    auto guard = db->lock();
    // Differs from the fixture on purpose. For example, REFERENCES parent names no column, so the
    // key reads "parent()", and the primary key of child lists its columns in reverse, which swaps
    // positions 1 and 2.
    const auto made = guard.conn().exec(
        "CREATE TABLE parent(local_id TEXT PRIMARY KEY, amount INTEGER NOT NULL DEFAULT 0,"
        " state TEXT DEFAULT 'opened', stamp TEXT NOT NULL DEFAULT (datetime('now')), note TEXT,"
        " second_added INTEGER, first_added INTEGER, extra TEXT);"
        "CREATE INDEX idx_parent_stamp ON parent(amount, stamp);"
        "CREATE INDEX idx_parent_code ON parent(UPPER(TRIM(COALESCE(note, ''))));"
        "CREATE UNIQUE INDEX idx_parent_live ON parent(state);"
        "CREATE INDEX idx_parent_other ON parent(note);"
        "CREATE TABLE child(parent_local_id TEXT NOT NULL REFERENCES parent, seq INTEGER NOT NULL,"
        " PRIMARY KEY (seq, parent_local_id));"
        "CREATE TABLE maybe(x);"
        "CREATE TABLE stray(id INTEGER PRIMARY KEY AUTOINCREMENT);");
    ASSERT_TRUE(made.ok()) << made.error().message;
  }
  const auto got = shape_of(*db);
  ASSERT_TRUE(got.ok()) << got.error().message;

  // The order difference is at position 6 because the missing column gone is not counted:
  // local_id, amount, state, stamp and note agree, then first_added meets second_added.
  const std::multiset<std::string> expected = {
      "parent.amount: type expected REAL, got INTEGER",
      "parent.state: notnull expected 1, got 0",
      "parent.state: default expected 'open', got 'opened'",
      "parent.gone: missing column",
      "parent.extra: unexpected column",
      "parent: column order differs at position 6 (of the columns both have): expected first_added, got "
      "second_added",
      "child.parent_local_id: pk expected 1, got 2",
      "child.seq: pk expected 2, got 1",
      "lost: missing table",
      "stray: unexpected table",
      "index idx_parent_stamp: columns expected (amount,stamp DESC), got (amount,stamp)",
      "index idx_parent_live: partial expected 1, got 0",
      "index idx_parent_absent on parent: missing",
      "index idx_parent_other on parent: unexpected",
      "parent: missing UNIQUE constraint on amount,state",
      "child: missing foreign key parent_local_id -> parent(local_id)",
      "child: unexpected foreign key parent_local_id -> parent()",
  };
  const auto diffs = differences(want, got.value());
  // Compared as multisets, so the order of the lines is free but a line reported twice fails the
  // test.
  EXPECT_EQ(std::multiset<std::string>(diffs.begin(), diffs.end()), expected) << joined(diffs);
}

TEST(SchemaShapeTest, MalformedFixtureLinesAreReported) {
  // The first line ends in a tab and so has five fields, the last empty: the default is there but
  // the pk is not. The third is well formed and serves only to make the fourth a repeat.
  std::istringstream fixture(
      "t\tc\tTEXT\t1\t\n"
      "t\td\tTEXT\tyes\t\t0\n"
      "t\tc2\tTEXT\t0\t\t0\n"
      "t\tc2\tTEXT\t0\t\t0\n"
      "index\tidx_a\tt\t0\tc2\n"
      "unique\tt\n");
  Shape want;
  std::vector<std::string> problems;
  parse_fixture(fixture, "bad.tsv", want, problems);
  const std::vector<std::string> expected = {
      "bad.tsv:1: malformed column line: t\tc\tTEXT\t1\t",
      "bad.tsv:2: malformed column line: t\td\tTEXT\tyes\t\t0",
      "bad.tsv:4: column listed twice: t\tc2\tTEXT\t0\t\t0",
      "bad.tsv:5: malformed index line: index\tidx_a\tt\t0\tc2",
      "bad.tsv:6: malformed unique line: unique\tt",
  };
  // Here the order counts too: problems must come in the order of the lines, and the valid third
  // line must add none.
  EXPECT_EQ(problems, expected);
}

}  // namespace
}  // namespace mq::db
