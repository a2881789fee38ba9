// Rows read by column name: the SELECT list matched against the record's
// fields once, each field's kind and NULL rule, lenient fields, and the
// three roads (one record, all or nothing, the rows that fit).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/db_test_support.hpp"
#include "db/queries/row_record.hpp"

namespace mq::db {
namespace {

// One field for each kind the reader tells apart. The plain members need a value in their column;
// the two optional ones also take NULL.
struct BoxFigureRow {
  std::int64_t id = 0;
  std::string label;
  double amount = 0;
  bool closed = false;
  std::int32_t movements = 0;
  std::optional<std::string> note;
  std::optional<std::int64_t> user_id;
};
// The pointer is never read; its type alone picks this overload for the record. The names given
// here are what the columns are matched against, and an alias is a second accepted name for the
// same field.
constexpr auto json_record(const BoxFigureRow*) {
  using json::field;
  using R = BoxFigureRow;
  return json::record_fields<R>("BoxFigureRow", field("id", &R::id), field("label", &R::label),
                                field("amount", &R::amount), field("closed", &R::closed),
                                field("movements", &R::movements), field("note", &R::note),
                                field("user_id", &R::user_id).alias("userId"));
}

// Lenient fields take their fallback for a value of another kind or a NULL;
// a text default is no bar to reading rows.
struct LenientBoxRow {
  std::int64_t id = 0;
  std::int32_t days = 0;
  std::optional<std::int64_t> parent;
  std::string format;
};
// Two fields are lenient: days falls back to 30 and parent to none. format has a default but is
// not lenient, and id has neither, so a bad id still fails the row.
inline auto json_record(const LenientBoxRow*) {
  using json::field;
  using R = LenientBoxRow;
  return json::record_fields<R>("LenientBoxRow", field("id", &R::id),
                                field("days", &R::days).or_default(30).as_lenient(),
                                field("parent", &R::parent).as_lenient(),
                                field("format", &R::format).or_default(std::string("ticket")));
}

// A plain database file without migrations, holding only the table made in SetUp. m_file stands
// before m_guard because the guard is made from it and has to be released first.
class RowRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // amount has no declared type, so SQLite stores there what the insert gives: 4 stays an
    // INTEGER and 'doce' a TEXT. The typed columns convert a value where they can, for example '7'
    // to 7 in an INTEGER column.
    testing::exec(c(), "CREATE TABLE box_rows (id INTEGER, label TEXT, amount, closed INTEGER, movements INTEGER, "
                       "note TEXT, user_id INTEGER)");
  }
  Conn& c() { return m_guard.conn(); }
  testing::DbFile m_file;
  Guard m_guard = m_file.lock();
};

TEST_F(RowRecordTest, ColumnsFillTheFieldsOfTheirNameInAnyOrder) {
  testing::exec(c(), "INSERT INTO box_rows VALUES (1, 'Caja 1', 12.5, 1, 3, 'arqueo', 7), "
                     "(2, 'Caja 2', 4, 0, 0, NULL, NULL)");
  // The SELECT list in another order than the record, an expression named by
  // AS and a column named by the field's alias.
  const auto rows = read_records<BoxFigureRow>(
      c(),
      "SELECT user_id AS userId, note, movements, closed, amount * 1 AS amount, label, b.id FROM box_rows b "
      "WHERE b.id >= ? ORDER BY b.id",
      {std::int64_t{1}});
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  const auto& first = (*rows)[0];
  // The list says b.id without AS. SQLite names a plain column reference by the column alone, so
  // it arrives as id and matches.
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.label, "Caja 1");
  EXPECT_DOUBLE_EQ(first.amount, 12.5);
  EXPECT_TRUE(first.closed);
  EXPECT_EQ(first.movements, 3);
  EXPECT_EQ(first.note, "arqueo");
  // This value came in under the alias userId, as the first column of the list.
  EXPECT_EQ(first.user_id, 7);
  const auto& second = (*rows)[1];
  EXPECT_DOUBLE_EQ(second.amount, 4.0);  // an INTEGER in a real field
  EXPECT_FALSE(second.closed);
  EXPECT_EQ(second.note, std::nullopt);
  EXPECT_EQ(second.user_id, std::nullopt);
}

TEST_F(RowRecordTest, ASelectListThatDoesNotMatchTheRecordNamesTheColumn) {
  testing::exec(c(), "INSERT INTO box_rows VALUES (1, 'Caja 1', 12.5, 1, 3, 'arqueo', 7)");
  // One case for each way a list can fail to match: a field without a column, a column without a
  // field, one field served twice through its alias, and an expression without a usable name.
  const struct {
    const char* sql;
    const char* error;
  } cases[] = {
      {"SELECT id, label, amount, closed, movements, note FROM box_rows",
       "La consulta no trae la columna `user_id` del registro BoxFigureRow"},
      {"SELECT id, label, amount, closed, movements, note, user_id, 1 AS extra FROM box_rows",
       "La columna `extra` de la consulta no es un campo del registro BoxFigureRow"},
      {"SELECT id, label, amount, closed, movements, note, user_id, user_id AS userId FROM box_rows",
       "La columna `userId` aparece dos veces en la consulta del registro BoxFigureRow"},
      // An expression without AS has no field's name.
      {"SELECT id, label, amount + 0, closed, movements, note, user_id FROM box_rows",
       "La columna `amount + 0` de la consulta no es un campo del registro BoxFigureRow"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    // The stored row itself fits the record, so the error can come only from the list of columns.
    const auto one = read_record<BoxFigureRow>(c(), k.sql, {});
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().message, k.error);
    EXPECT_EQ(one.error().kind, ErrorKind::Database);
    // The fitting-rows road does not leave a mismatch out as an unfit row.
    const auto fitting = read_fitting_records<BoxFigureRow>(c(), k.sql, {});
    ASSERT_FALSE(fitting.ok());
    EXPECT_EQ(fitting.error().message, k.error);
  }
  // Checked before the first row: an empty result still reports it.
  const auto none = read_records<BoxFigureRow>(c(), "SELECT id FROM box_rows WHERE 0", {});
  // The query gives id and no rows. label is the next field of the record after id, so it is the
  // first one found missing.
  ASSERT_FALSE(none.ok());
  EXPECT_THAT(none.error().message, ::testing::HasSubstr("`label`"));
}

TEST_F(RowRecordTest, AValueOfAnotherKindOrANullInARequiredFieldFailsNamingTheColumn) {
  // Each row has one bad value and is otherwise valid, so the message can name only that column.
  // 4294967296 is 2 to the 32nd: its low 32 bits are 0, and it is refused instead of being cut to
  // that.
  const struct {
    const char* row;
    const char* error;
  } cases[] = {
      {"(1, NULL, 1, 0, 0, NULL, NULL)", "Invalid column type Null at index: 1, name: label"},
      {"(1, 'x', 'doce', 0, 0, NULL, NULL)", "Invalid column type Text at index: 2, name: amount"},
      {"(1, 'x', 1, 0.5, 0, NULL, NULL)", "Invalid column type Real at index: 3, name: closed"},
      {"(1, 'x', 1, 0, 4294967296, NULL, NULL)", "Integer 4294967296 out of range at index: 4"},
      {"(1, 'x', 1, 0, 0, X'05', NULL)", "Invalid column type Blob at index: 5, name: note"},
      {"(1, 'x', 1, 0, 0, NULL, 'siete')", "Invalid column type Text at index: 6, name: user_id"},
  };
  // The list keeps the order of the table, so the index in a message is also the place of the
  // value in the inserted row, counted from 0.
  constexpr const char* kSql = "SELECT id, label, amount, closed, movements, note, user_id FROM box_rows";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.row);
    // read_record gives the first row of the result, so the row of the case before has to go.
    testing::exec(c(), "DELETE FROM box_rows");
    testing::exec(c(), std::string("INSERT INTO box_rows VALUES ") + k.row);
    const auto one = read_record<BoxFigureRow>(c(), kSql, {});
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().message, k.error);
  }
}

TEST_F(RowRecordTest, TheRoadsDifferOnlyInWhatAnUnfitRowDoes) {
  // The unfit row is the middle one, to show that the rows on both sides of it are kept or lost
  // according to the road taken.
  testing::exec(c(), "INSERT INTO box_rows VALUES (1, 'a', 1, 0, 0, NULL, NULL), (2, NULL, 1, 0, 0, NULL, NULL), "
                     "(3, 'c', 1, 0, 0, NULL, NULL)");
  constexpr const char* kSql =
      "SELECT id, label, amount, closed, movements, note, user_id FROM box_rows WHERE id >= ? ORDER BY id";
  // One unfit row costs the whole list, although rows 1 and 3 fit.
  const auto all = read_records<BoxFigureRow>(c(), kSql, {std::int64_t{1}});
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().message, "Invalid column type Null at index: 1, name: label");

  // Row 2 is skipped without a trace in the result. A caller that has to know about lost rows
  // needs read_records.
  const auto fitting = read_fitting_records<BoxFigureRow>(c(), kSql, {std::int64_t{1}});
  ASSERT_TRUE(fitting.ok()) << fitting.error().message;
  ASSERT_EQ(fitting->size(), 2u);
  EXPECT_EQ((*fitting)[0].id, 1);
  EXPECT_EQ((*fitting)[1].id, 3);

  const auto first = read_record<BoxFigureRow>(c(), kSql, {std::int64_t{3}});
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->label, "c");
  // No row with an id from 9 up: the result is ok and holds an empty optional. Callers therefore
  // test twice, first for failure and then for a row.
  const auto missing = read_record<BoxFigureRow>(c(), kSql, {std::int64_t{9}});
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());

  // A statement already positioned on its row, as after query_row.
  auto stmt = query_row(c(), "SELECT id, label, amount, closed, movements, note, user_id FROM box_rows WHERE id = ?1",
                        std::int64_t{1});
  ASSERT_TRUE(stmt.ok());
  // Takes the statement instead of a query text and gives the record itself, not an optional,
  // since the row is already there.
  const auto current = read_current_record<BoxFigureRow>(*stmt);
  ASSERT_TRUE(current.ok());
  EXPECT_EQ(current->label, "a");

  // The engine's failure is an error, never an empty list.
  const auto broken = read_fitting_records<BoxFigureRow>(c(), "SELECT * FROM no_such_table", {});
  EXPECT_FALSE(broken.ok());
}

TEST_F(RowRecordTest, LenientFieldsTakeTheirFallbackAndKeepTheRestOfTheRow) {
  const struct {
    // Pieces of SQL pasted into the SELECT, so the inner quotes make a value TEXT. With no table
    // behind them, no column type converts the values before they are read.
    const char* days;
    const char* parent;
    std::int32_t want_days;
    std::optional<std::int64_t> want_parent;
  } cases[] = {
      {"14", "5", 14, 5},
      {"NULL", "NULL", 30, std::nullopt},
      {"'catorce'", "'cinco'", 30, std::nullopt},
      {"2.5", "0.5", 30, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.days) + " " + k.parent);
    const auto row = read_record<LenientBoxRow>(
        c(), std::string("SELECT 8 AS id, ") + k.days + " AS days, " + k.parent + " AS parent, 'a4' AS format",
        {});
    ASSERT_TRUE(row.ok()) << row.error().message;
    ASSERT_TRUE(row->has_value());
    EXPECT_EQ((*row)->id, 8);
    // A REAL 2.5 gives 30 and not 2: a lenient field does not convert, it takes its fallback.
    EXPECT_EQ((*row)->days, k.want_days);
    EXPECT_EQ((*row)->parent, k.want_parent);
    EXPECT_EQ((*row)->format, "a4");
  }
  // A field that is not lenient still fails in the same row.
  const auto strict = read_record<LenientBoxRow>(c(), "SELECT 'ocho' AS id, 1 AS days, 1 AS parent, 'a4' AS format", {});
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error().message, "Invalid column type Text at index: 0, name: id");
}

TEST_F(RowRecordTest, ConvertedKindsReadWhatSqliteMakesOfEachValue) {
  // What Stmt::text, int64, real and opt_text would give for the same values.
  testing::exec(c(), "INSERT INTO box_rows VALUES ('7', 12, '2.5', '1', 4294967297, 8, '9'), "
                     "(2, NULL, NULL, NULL, NULL, NULL, NULL)");
  // The second template argument changes only how values are read. The order by rowid keeps the
  // order of the insert; by id, the row with 2 would come before the one with 7.
  const auto rows = read_records<BoxFigureRow, ColumnKinds::Converted>(
      c(), "SELECT id, label, amount, closed, movements, note, user_id FROM box_rows ORDER BY rowid", {});
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  ASSERT_EQ(rows->size(), 2u);
  const auto& converted = (*rows)[0];
  EXPECT_EQ(converted.id, 7);
  EXPECT_EQ(converted.label, "12");
  // The column has no type, so '2.5' was stored as TEXT and becomes a number only in this reading.
  // The strict reading refuses TEXT in amount.
  EXPECT_DOUBLE_EQ(converted.amount, 2.5);
  EXPECT_TRUE(converted.closed);
  // 4294967297 is 2 to the 32nd plus 1, which leaves 1. The strict reading reports such a value as
  // out of range.
  EXPECT_EQ(converted.movements, 1);  // the low 32 bits, as a plain cast gives
  EXPECT_EQ(converted.note, "8");
  EXPECT_EQ(converted.user_id, 9);
  const auto& nulls = (*rows)[1];
  // A NULL in a required field gives the empty or zero value of its type, so it can no longer be
  // told from a stored one; the optional fields still show it as none.
  EXPECT_EQ(nulls.label, "");
  EXPECT_DOUBLE_EQ(nulls.amount, 0);
  EXPECT_FALSE(nulls.closed);
  EXPECT_EQ(nulls.movements, 0);
  EXPECT_EQ(nulls.note, std::nullopt);
  EXPECT_EQ(nulls.user_id, std::nullopt);
  // The columns are still matched by name.
  const auto short_list = read_record<BoxFigureRow, ColumnKinds::Converted>(c(), "SELECT id FROM box_rows", {});
  // One missing column is an error here too: the converted kinds relax the values, not the match
  // between list and record.
  ASSERT_FALSE(short_list.ok());
  EXPECT_THAT(short_list.error().message, ::testing::HasSubstr("`label`"));
}

// Amount columns read as money: rounded by the rule, NULL as none in an
// optional field, and a value that has no cents refused on both kinds of
// reading rather than read as 0.
struct PaidRow {
  // A whole number of cents, as the cases below show: 12 is read as 1200.
  money::Money paid;
  std::optional<money::Money> withheld;
};
constexpr auto json_record(const PaidRow*) {
  using json::field;
  return json::record_fields<PaidRow>("PaidRow", field("paid", &PaidRow::paid),
                                      field("withheld", &PaidRow::withheld));
}

TEST_F(RowRecordTest, MoneyFieldsReadAmountsByTheMoneyRule) {
  using money::Money;
  // Both readings run on the same SELECT. They agree on numbers and on NULL in the optional field,
  // and part where a required amount is TEXT or NULL: strict refuses both, converted gives 268
  // cents for '2.675' and 0 for NULL.
  const struct {
    const char* select;
    std::optional<PaidRow> strict;  // none: refused
    // The rounding follows the decimal digits, halves away from zero: 30.175 gives 3018, 0.005
    // gives 1 and -2.675 gives -268, though the nearest double to 2.675 lies slightly below it.
    // 30.174999999999997 is under the half and gives 3017.
    std::optional<PaidRow> converted;
  } cases[] = {
      {"SELECT 30.175 AS paid, 0.005 AS withheld", PaidRow{{3018}, Money{1}}, PaidRow{{3018}, Money{1}}},
      {"SELECT 30.174999999999997 AS paid, NULL AS withheld", PaidRow{{3017}, std::nullopt},
       PaidRow{{3017}, std::nullopt}},
      {"SELECT 12 AS paid, -2.675 AS withheld", PaidRow{{1200}, Money{-268}}, PaidRow{{1200}, Money{-268}}},
      {"SELECT '2.675' AS paid, NULL AS withheld", std::nullopt, PaidRow{{268}, std::nullopt}},
      {"SELECT NULL AS paid, NULL AS withheld", std::nullopt, PaidRow{{0}, std::nullopt}},
      {"SELECT 1e300 AS paid, NULL AS withheld", std::nullopt, std::nullopt},
  };
  // The message is checked here because the loop below only asks whether a case was refused. It
  // quotes the stored value, so the bad row can be found.
  const auto huge = read_record<PaidRow>(c(), "SELECT 1e300 AS paid, NULL AS withheld", {});
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "el importe guardado 1e300 no es una cantidad de dinero");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.select);
    const auto strict = read_record<PaidRow>(c(), k.select, {});
    const auto converted = read_record<PaidRow, ColumnKinds::Converted>(c(), k.select, {});
    // An empty expectation means the reading has to fail. Otherwise both the result and the
    // optional inside are checked before the record is touched.
    if (k.strict) {
      ASSERT_TRUE(strict.ok()) << strict.error().message;
      ASSERT_TRUE(strict->has_value());
      EXPECT_EQ((*strict)->paid, k.strict->paid);
      EXPECT_EQ((*strict)->withheld, k.strict->withheld);
    } else {
      EXPECT_FALSE(strict.ok());
    }
    if (k.converted) {
      ASSERT_TRUE(converted.ok()) << converted.error().message;
      ASSERT_TRUE(converted->has_value());
      EXPECT_EQ((*converted)->paid, k.converted->paid);
      EXPECT_EQ((*converted)->withheld, k.converted->withheld);
    } else {
      EXPECT_FALSE(converted.ok());
    }
  }
}

}  // namespace
}  // namespace mq::db
