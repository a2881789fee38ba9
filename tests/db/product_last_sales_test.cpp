// Each product's latest sale as the schema keeps it: the moment the SQL
// gives a date against the program's own reading of it, the triggers after
// every kind of write of a sale or a line, and the full pass that fills the
// table again.
#include "db/product_last_sales.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/time/rfc3339.hpp"
#include "datetime/moment_text.hpp"
#include "db/db_test_support.hpp"
#include "db/migrate.hpp"

namespace mq::db {
namespace {

using testing::exec;
using testing::value;

// The moment's second since 1970, or none when the SQL reads no plain moment.
std::optional<std::int64_t> sql_moment(Conn& c, const std::string& text) {
  auto stmt = c.prepare("SELECT " + sale_moment_sql("?1"));
  EXPECT_TRUE(stmt.ok());
  stmt->bind(1, text);
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && *row);
  if (stmt->is_null(0)) return std::nullopt;
  return static_cast<std::int64_t>(std::llround((stmt->real(0) - 2440587.5) * 86400));
}

// A text the SQL reads as a plain moment must be a moment the program reads
// the same way, not written at midnight (whose day is not its moment's);
// anything else it may leave to the lines. The program's own writer's texts
// must all be plain moments, or every sale would be read line by line.
TEST(SaleMoment, APlainMomentIsTheMomentTheProgramReads) {
  testing::MigratedDbFile file;
  auto g = file.lock();
  std::vector<std::string> texts = {
      "2025-03-10T10:00:00Z", "2025-03-10 10:00:00", "2025-03-10T10:00:00.5+00:00",
      "2025-03-10T10:00:00.123456789-05:00", "2025-03-10T10:00:00.1234567890Z", "2025-03-10T10:00:00.Z",
      "2025-03-10T10:00:00", "2025-03-10T10:00", "2025-02-30T10:00:00Z", "2024-02-29T10:00:00Z",
      "2023-02-29T10:00:00Z", "1900-02-29T10:00:00Z", "2000-02-29T23:59:59Z", "2025-04-31T10:00:00Z",
      "2025-03-10T24:00:00Z", "2025-03-10T10:60:00Z", "2025-03-10T10:00:60Z", "2025-03-10T00:00:00Z",
      "2025-03-10T00:00:00.000+00:00", "2025-03-10", "2025-03-10T10:00:00+15:00", "2025-03-10T10:00:00+14:00",
      "2025-03-10T10:00:00-23:59", "2025-03-10t10:00:00Z", "2025-03-10T10:00:00z", " 2025-03-10T10:00:00Z",
      "2025-03-10T10:00:00Z ", "2025-3-10T10:00:00Z", "2025-03-10T10:00:00.5", "2460000.5", "now",
      "2025-03-10T10:00:00+05:60", "2025-03-10T10:00:00+0500", "0000-01-01T10:00:00Z", "9999-12-31T23:59:59Z",
      "2025-13-01T10:00:00Z", "2025-00-01T10:00:00Z", "2025-01-00T10:00:00Z", "2025-03-10T10:00:00+00:00x", ""};
  // Texts put together from pieces right and wrong, seeded.
  std::mt19937 random(20261229);
  const auto pick = [&](std::initializer_list<const char*> pieces) {
    return std::string(pieces.begin()[random() % pieces.size()]);
  };
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(pick({"2025", "2024", "1900", "2000", "0000", "9999"}) + "-" +
                    pick({"01", "02", "04", "12", "13", "00"}) + "-" + pick({"01", "28", "29", "30", "31", "32", "00"}) +
                    pick({"T", " ", "t", ""}) + pick({"00", "09", "23", "24"}) + ":" + pick({"00", "59", "60"}) +
                    ":" + pick({"00", "01", "59", "60"}) +
                    pick({"", "", ".", ".0", ".5", ".123", ".123456", ".123456789", ".1234567891"}) +
                    pick({"", "Z", "z", "+00:00", "-05:00", "+14:00", "+15:00", "-12:30", "+23:59", "+05:60", "+0500",
                          "Z "}));
  }
  for (std::int64_t s : {1741600800LL, 1741601000LL, 951868799LL}) {
    for (std::int64_t nanos : {0LL, 123000000LL, 123456000LL, 123456789LL}) {
      const auto written = time::to_rfc3339(time::TimePoint{std::chrono::seconds{s}} + std::chrono::nanoseconds{nanos});
      EXPECT_TRUE(sql_moment(g.conn(), written).has_value()) << written << " left to the lines";
      texts.push_back(written);
    }
  }
  int plain = 0;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto sql = sql_moment(g.conn(), text);
    const auto read = datetime::read_moment(text);
    if (!sql) continue;
    ++plain;
    ASSERT_TRUE(read.has_value()) << "a moment the program does not read";
    EXPECT_FALSE(read->midnight_written());
    EXPECT_EQ(*sql, read->instant().time_since_epoch().count());
  }
  EXPECT_GT(plain, 50);
}

// Each product's latest sale as the live lines give it, read here: the
// second of its latest plain moment (the program's reading of the text, not
// the schema's SQL) and the count of its lines whose sale's date is none.
// Keyed "company/product"; lines whose date is no text, or whose product is
// no integer, count for nothing.
using LastSales = std::map<std::string, std::string>;
LastSales last_sales_of_live_lines(Conn& c) {
  struct Latest {
    std::optional<std::int64_t> second;
    int odd = 0;
  };
  std::map<std::string, Latest> latest;
  auto rows = c.prepare("SELECT s.empresa_id || '/' || sd.product_id, s.date FROM sale_details sd JOIN sales s ON "
                        "s.local_id = sd.sale_local_id WHERE s.deleted_at IS NULL AND typeof(s.date) = 'text' AND "
                        "typeof(sd.product_id) = 'integer'");
  EXPECT_TRUE(rows.ok());
  if (!rows.ok()) return {{"unreadable", rows.error().message}};
  for (;;) {
    auto more = rows->step();
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) break;
    Latest& l = latest[rows->text(0)];
    const auto moment = datetime::read_moment(rows->text(1));
    if (!moment || moment->midnight_written()) {
      ++l.odd;
      continue;
    }
    const std::int64_t second = moment->instant().time_since_epoch().count();
    l.second = std::max(l.second.value_or(second), second);
  }
  LastSales out;
  for (const auto& [key, l] : latest) {
    out[key] = (l.second ? std::to_string(*l.second) : "-") + " odd " + std::to_string(l.odd);
  }
  return out;
}

// The same figures as product_last_sales keeps them; a kept date that is not
// the kept moment's is a figure of its own.
LastSales kept_last_sales(Conn& c) {
  auto rows = c.prepare("SELECT empresa_id || '/' || product_id, last_moment, odd_lines, COALESCE(last_date, '') "
                        "FROM product_last_sales WHERE last_moment IS NOT NULL OR odd_lines <> 0");
  EXPECT_TRUE(rows.ok());
  if (!rows.ok()) return {{"unreadable", rows.error().message}};
  LastSales out;
  for (;;) {
    auto more = rows->step();
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) break;
    std::string second = "-";
    if (!rows->is_null(1)) second = std::to_string(std::llround((rows->real(1) - 2440587.5) * 86400));
    std::string figure = second + " odd " + std::to_string(rows->int64(2));
    const auto date = datetime::read_moment(rows->text(3));
    const bool date_is_moment = date ? std::to_string(date->instant().time_since_epoch().count()) == second
                                     : rows->text(3).empty() && second == "-";
    if (!date_is_moment) figure += " date " + rows->text(3);
    out[rows->text(0)] = figure;
  }
  return out;
}

class ProductLastSalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = m_file.lock();
    exec(g.conn(), "DELETE FROM product_last_sales");
  }

  static std::string sale(const std::string& id, const std::string& date) {
    return "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
           "VALUES ('" + id + "', 1, 7, 2, 1, '" + date + "', 'x', 'x');";
  }
  static std::string line(const std::string& id, const std::string& sale_id, const std::string& product) {
    return "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
           "total_price, created_at, updated_at) VALUES ('" + id + "', '" + sale_id + "', 1, " + product +
           ", 1, 1, 1, 1, 'x', 'x');";
  }
  void run(const std::string& sql) {
    auto g = m_file.lock();
    exec(g.conn(), sql);
  }
  void expect_kept_as_the_lines_give_it(const std::string& step) {
    SCOPED_TRACE(step);
    auto g = m_file.lock();
    const auto live = last_sales_of_live_lines(g.conn());
    EXPECT_EQ(kept_last_sales(g.conn()), live);
    EXPECT_FALSE(live.empty());
  }

  testing::MigratedDbFile m_file;
};

// Every way a sale or a line is written, one after another, the table
// checked against the live rows after each: a sale before and after its
// lines, dates plain and other, a deletion of the latest sale (which reads
// the product's lines again), a restore, dates moved both ways, a change of
// company, lines moved to another product and sale, lines and sales
// removed, and values that count for nothing.
TEST_F(ProductLastSalesTest, EveryWriteOfASaleOrALineKeepsTheTableAsTheLinesGiveIt) {
  struct Step {
    const char* what;
    std::string sql;
  };
  const Step steps[] = {
      {"a sale, then its lines", sale("s1", "2025-03-10T10:00:00+00:00") + line("l1", "s1", "1") +
                                     line("l2", "s1", "2") + line("l3", "s1", "1")},
      // As a pull may write them, inside one transaction.
      {"lines, then their sale", "BEGIN; PRAGMA defer_foreign_keys = ON;" + line("l4", "s2", "3") +
                                     line("l5", "s2", "1") + sale("s2", "2025-03-11T09:00:00.5-05:00") + "COMMIT;"},
      {"a sale of a plain date", sale("s3", "2025-03-12") + line("l6", "s3", "1") + line("l7", "s3", "2")},
      {"its date made a later moment", "UPDATE sales SET date = '2025-03-12T15:00:00Z' WHERE local_id = 's3'"},
      {"the latest sale deleted", "UPDATE sales SET deleted_at = 'x' WHERE local_id = 's3'"},
      {"and restored", "UPDATE sales SET deleted_at = NULL WHERE local_id = 's3'"},
      {"its date moved back", "UPDATE sales SET date = '2025-03-01T08:00:00Z' WHERE local_id = 's3'"},
      {"its date no text", "UPDATE sales SET date = 5 WHERE local_id = 's3'"},
      {"another company", "UPDATE sales SET empresa_id = 2 WHERE local_id = 's1'"},
      {"a line to another product", "UPDATE sale_details SET product_id = 3 WHERE local_id = 'l2'"},
      {"a line to another sale", "UPDATE sale_details SET sale_local_id = 's2' WHERE local_id = 'l3'"},
      {"a sale's id changed", "PRAGMA foreign_keys = OFF; UPDATE sales SET local_id = 's1b' WHERE local_id = 's1'; "
                              "PRAGMA foreign_keys = ON;"},
      {"a line removed", "DELETE FROM sale_details WHERE local_id = 'l5'"},
      {"two lines of a product, one removed", sale("s4", "2025-03-13T10:00:00Z") + line("l8", "s4", "4") +
                                                  line("l9", "s4", "4") +
                                                  "DELETE FROM sale_details WHERE local_id = 'l9';"},
      {"a product that is no integer", line("l10", "s4", "'x'")},
      {"a sale removed, its lines left",
       "PRAGMA foreign_keys = OFF; DELETE FROM sales WHERE local_id = 's4'; PRAGMA foreign_keys = ON;"},
      {"sales in one second written three ways, two deleted",
       sale("s5", "2025-03-20T10:00:00.25Z") + sale("s6", "2025-03-20T05:00:00-05:00") +
           sale("s7", "2025-03-20 10:00:00") + line("l11", "s5", "2") + line("l12", "s6", "2") +
           line("l13", "s7", "2") + "UPDATE sales SET deleted_at = 'x' WHERE local_id IN ('s5', 's7');"},
  };
  for (const auto& step : steps) {
    run(step.sql);
    expect_kept_as_the_lines_give_it(step.what);
  }
}

// A full pass fills the table again from the rows: a trigger an earlier
// program lost (a table made again) and rows it then left stale are mended.
TEST(ProductLastSalesPass, AFullPassFillsTheTableAgainFromTheRows) {
  testing::DbFile file;
  ASSERT_TRUE(migrate(file.db()).ok());
  {
    auto g = file.lock();
    exec(g.conn(),
         "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at) "
         "VALUES ('a', 1, 7, 2, 1, '2025-03-10T10:00:00Z', 'x', 'x'), ('b', 1, 7, 2, 1, '2025-03-12', 'x', 'x');"
         "DROP TRIGGER product_last_sale_line_added;"
         "INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, unit_price, total, "
         "total_price, created_at, updated_at) VALUES ('l1', 'a', 1, 1, 1, 1, 1, 1, 'x', 'x'), "
         "('l2', 'b', 1, 1, 1, 1, 1, 1, 'x', 'x');"
         "INSERT INTO product_last_sales (empresa_id, product_id, last_date, last_moment, odd_lines) "
         "VALUES (1, 9, '2020-01-01T10:00:00Z', 1.0, 0);"
         "DELETE FROM app_meta WHERE key = 'schema_steps_check'");
  }
  file.reopen();
  ASSERT_TRUE(migrate(file.db()).ok());
  auto g = file.lock();
  EXPECT_EQ(kept_last_sales(g.conn()), last_sales_of_live_lines(g.conn()));
  EXPECT_EQ(value(g.conn(), "SELECT odd_lines || ' ' || last_date FROM product_last_sales WHERE product_id = 1"),
            "1 2025-03-10T10:00:00Z");
  EXPECT_EQ(value(g.conn(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'product_last_sale_line_added'"), "1");
}

}  // namespace
}  // namespace mq::db
