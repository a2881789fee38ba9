// The dashboard's grand totals per local day and month, checked against
// Python's sums over the same database file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "commands/reports/reports/operations.hpp"
#include "commands/reports/reports/report_fixture.hpp"
#include "core/db/database.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

// Checks the grand totals grouped by day or by month against the same sums made by a Python script
// that opens the database file itself. SetUp stores sales and purchases around the edges of one
// period, and the test runs each pairing of key and table twice, with the date bounds switched on
// and off. Both sides are written as the same "key=total;" text, so one string comparison covers
// keys, order and amounts.
class GrandTotalTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    // The script groups by the first characters of the stored date. That equals the local day only
    // while the local zone is UTC.
    set_zone("UTC");
    const struct {
      const char* table;
      const char* id;
      std::int64_t empresa;
      const char* date;
      double total;
      bool deleted;
    } rows[] = {
        {"sales", "s1", 1, "2026-01-30T10:00:00+00:00", 10.25, false},
        {"sales", "s2", 1, "2026-01-30T23:59:59+00:00", 0.1, false},
        {"sales", "s3", 1, "2026-01-31T00:00:00+00:00", 0.2, false},
        {"sales", "s4", 1, "2026-02-01T08:00:00+00:00", 7, false},
        {"sales", "s5", 1, "2026-02-01T09:00:00+00:00", 1000, true},
        {"sales", "s6", 2, "2026-02-01T09:00:00+00:00", 555, false},
        {"sales", "s7", 1, "2026-02-02T00:00:00+00:00", 3, false},
        {"purchases_local", "p1", 1, "2026-01-31T12:00:00+00:00", 40.5, false},
        {"purchases_local", "p2", 1, "2026-02-01T12:00:00+00:00", 9.75, false},
        {"purchases_local", "p3", 1, "2026-02-01T13:00:00+00:00", 1, true},
    };
    for (const auto& r : rows) {
      row(r.table, {{"local_id", r.id},
                    {"empresa_id", r.empresa},
                    {"date", r.date},
                    {"grand_total", r.total},
                    {"deleted_at", r.deleted ? json::Json("2026-02-03") : json::Json(nullptr)}});
    }
  }
  // "key=total;" per group, keys ascending, totals to the cent.
  static std::string written(const std::map<std::string, double>& totals) {
    std::string out;
    char buffer[64];
    for (const auto& [k, v] : totals) {
      std::snprintf(buffer, sizeof buffer, "%s=%.2f;", k.c_str(), v);
      out += buffer;
    }
    return out;
  }
  // key_length is spliced into the SQL as text: 10 keeps "2026-01-30", 7 keeps "2026-01". The file
  // is opened read-only, and the output ends without a newline so that it can equal written().
  std::string python_sums(const std::string& file, const std::string& key_length, const std::string& table) {
    const std::string script =
        "import sqlite3,sys\n"
        "c=sqlite3.connect('file:'+sys.argv[1]+'?mode=ro',uri=True)\n"
        "rows=c.execute(\"SELECT substr(date,1," + key_length + "),SUM(grand_total) FROM " + table +
        " WHERE empresa_id=1 AND deleted_at IS NULL AND substr(date,1,10) BETWEEN '2026-01-30' AND '2026-02-01' "
        "GROUP BY 1 ORDER BY 1\").fetchall()\n"
        "print(''.join('%s=%.2f;'%(k,v) for k,v in rows),end='')\n";
    const auto path = home().path() / "grand_total_oracle.py";
    {
      // The inner scope closes the stream, which flushes the script to disk before Python is
      // started on it.
      std::ofstream out(path);
      out << script;
    }
    return command_output("python3 '" + path.string() + "' '" + file + "'");
  }
};

TEST_F(GrandTotalTest, EachKeyAndTableSumsLiveRowsOfTheCompanyInThePeriod) {
  std::string file;
  {
    auto guard = database().lock();
    file = guard.conn().file_name();
  }
  const struct {
    reports::TotalKey key;
    const char* key_length;
    reports::TotalTable table;
    const char* table_name;
  } cases[] = {
      {reports::TotalKey::Day, "10", reports::TotalTable::Sales, "sales"},
      {reports::TotalKey::Month, "7", reports::TotalTable::Sales, "sales"},
      {reports::TotalKey::Day, "10", reports::TotalTable::PurchasesLocal, "purchases_local"},
      {reports::TotalKey::Month, "7", reports::TotalTable::PurchasesLocal, "purchases_local"},
  };
  for (const bool bounded : {true, false}) {
    // Set before the period is built and the totals are read, so that both run under the chosen
    // setting.
    reports::for_test_use_date_bounds(bounded);
    const reports::Period period = reports::make_period("2026-01-30", "2026-02-01");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.table_name) + " by " + c.key_length + (bounded ? " bounded" : ""));
      std::map<std::string, double> totals;
      {
        // The guard lives only in this block, so the database lock is released before the script
        // opens the file.
        auto guard = database().lock();
        totals = reports::sum_grand_total_by_key(guard.conn(), 1, period, c.key, c.table).value();
      }
      const std::string oracle = python_sums(file, c.key_length, c.table_name);
      // Every pairing has rows in the period, so empty output means that the script failed.
      // Without this check an empty result on both sides would pass as equal.
      ASSERT_FALSE(oracle.empty());
      EXPECT_EQ(written(totals), oracle);
    }
  }
  // The switch outlives this test, so it is put back for the tests that follow in the same
  // process.
  reports::for_test_use_date_bounds(true);
}

}  // namespace
}  // namespace mq::testing
