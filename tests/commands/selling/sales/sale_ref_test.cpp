// The local sale reference sequence: what the next allocation answers from the
// stored counter and the references already on sales, how references
// received from elsewhere raise it, and the reference a stored sale receives.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/sales/operations.hpp"
#include "core/db/query.hpp"
#include "support/app_fixture.hpp"

namespace mq {
namespace {

// A fixed time given to both allocation and advance, so no result depends on the clock.
constexpr std::string_view kNow = "2026-05-04T10:00:00Z";

// The counter lives as text under `next_sale_ref` in `app_meta`, and the tests set it and the
// sales directly before calling the operations. Each helper takes the database lock itself and
// frees it on return, so a test that holds a guard should release it before calling one.
class SaleRefTest : public testing::AppFixture {
 protected:
  // `ASSERT_TRUE` leaves only this helper. A failed statement marks the test as failed, but the
  // test goes on.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // Companies alternate and every third sale is deleted: the first is of company 2, the second of
  // company 1, the third of company 2 and deleted. Ids start again at `s1` on each call, so the
  // table should be empty beforehand.
  void add_sales(const std::vector<std::string>& refs) {
    int n = 0;
    for (const auto& ref : refs) {
      ++n;
      exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
           "remote_ref, deleted_at) VALUES ('s" + std::to_string(n) + "', " + std::to_string(n % 2 + 1) +
           ", 1, 1, 1, 'd', 'c', 'u', '" + ref + "', " + (n % 3 == 0 ? "'x'" : "NULL") + ")");
    }
  }
  // The value is written as given, so a case can store text that is not a number.
  void set_next(const std::string& value) {
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_sale_ref', '" + value + "', 'old')");
  }
  // No row gives `nullopt`, which the cases tell apart from a stored value.
  std::optional<std::string> stored_next() {
    auto guard = database().lock();
    return db::query_value<std::string>(guard.conn(), "", "SELECT value FROM app_meta WHERE key = 'next_sale_ref'")
        .value();
  }
  // Success and failure become one string, so a table needs a single column for the answer.
  std::string allocate() {
    auto guard = database().lock();
    auto ref = sales::allocate_sale_ref(guard.conn(), kNow);
    return ref.ok() ? *ref : "error: " + ref.error().message;
  }
  std::string advance(std::string_view ref) {
    auto guard = database().lock();
    auto done = sales::advance_next_sale_ref(guard.conn(), ref, kNow);
    return done.ok() ? "ok" : "error: " + done.error().message;
  }
};

TEST_F(SaleRefTest, AllocationTakesTheHigherOfCounterAndSales) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::vector<std::string> refs;
    std::string answer;
    std::string next;
  };
  // The answer is the higher of the counter and the highest reference plus one, padded to five
  // digits; the counter then holds the next number without padding. With 7 stored and 00012 on a
  // sale, the answer is 00013 and the counter 14. Among `12A`, `A-7`, `#99` and ` 50` only the
  // first counts, as 12. An unreadable counter leaves the sales to decide.
  const std::vector<Case> cases = {
      {"empty database", std::nullopt, {}, "00001", "2"},
      {"sales above the counter", "7", {"00003", "00012", "00009"}, "00013", "14"},
      {"counter above the sales", "40", {"12"}, "00040", "41"},
      {"letters after digits count as the digits", std::nullopt, {"12A", "A-7", "#99", " 50"}, "00013", "14"},
      {"unreadable counter", "abc", {"00004"}, "00005", "6"},
      {"counter below one", "-9", {}, "00001", "2"},
      {"six digits stay as they are", "123456", {}, "123456", "123457"},
      // The highest reference is on a deleted sale of the second company.
      {"all companies and deleted sales", std::nullopt, {"00002", "00005", "00009"}, "00010", "11"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM sales; DELETE FROM app_meta WHERE key = 'next_sale_ref'");
    if (c.stored) set_next(*c.stored);
    add_sales(c.refs);
    EXPECT_EQ(allocate(), c.answer);
    EXPECT_EQ(stored_next(), c.next);
  }
}

TEST_F(SaleRefTest, SuccessiveAllocationsNeverRepeat) {
  add_sales({"00041"});
  EXPECT_EQ(allocate(), "00042");
  EXPECT_EQ(allocate(), "00043");
  // A received reference of 00100 moves the counter to 101, past the 44 that the two allocations
  // left.
  ASSERT_EQ(advance("00100"), "ok");
  EXPECT_EQ(allocate(), "00101");
}

// Every sale made reads the highest reference: as the shop's history grows,
// that read must stay one look, not a walk over every sale.
TEST_F(SaleRefTest, AllocationFindsTheHighestReferenceWithoutWalkingTheSales) {
  std::vector<std::string> refs;
  // Every fourth sale has a placeholder such as `#40`, which must not count. The highest number is
  // therefore 39 × 3 = 117, and the allocation answers 00118.
  for (int n = 1; n <= 40; ++n) refs.push_back(n % 4 == 0 ? "#" + std::to_string(n) : fmt::format("{:05d}", n * 3));
  add_sales(refs);
  EXPECT_EQ(allocate(), "00118");
  auto guard = database().lock();
  // If no statement matches, -1 remains and the check fails, so the test cannot pass without
  // having measured the query.
  int walked = -1;
  // This goes through the statements still prepared on the connection, so it depends on the
  // allocation's query being kept after it ran. The query is found by its text, and rewording it
  // means changing the search here.
  for (sqlite3_stmt* st = sqlite3_next_stmt(guard.conn().raw(), nullptr); st != nullptr;
       st = sqlite3_next_stmt(guard.conn().raw(), st)) {
    if (std::string_view(sqlite3_sql(st)).find("MAX(CAST(remote_ref") != std::string_view::npos) {
      // SQLite counts the forward steps of a full table scan here. Zero means that the highest
      // reference was found without one.
      walked = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    }
  }
  EXPECT_EQ(walked, 0);
}

TEST_F(SaleRefTest, AdvanceRaisesTheCounterAndNeverLowersIt) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string ref;
    std::string answer;
    std::optional<std::string> next;
  };
  // A reference that is not a number, is empty or is zero is accepted and changes nothing. Twenty
  // nines do not fit in 64 bits and are out of range. 9223372036854775807 does fit but has no
  // successor, so the sequence is exhausted. Both errors leave the counter as it was.
  const std::vector<Case> cases = {
      {"blanks around a number", "50", "  00120 ", "ok", "121"},
      {"stored value already above", "500", "00120", "ok", "500"},
      {"stored value exactly next", "121", "120", "ok", "121"},
      {"no counter yet", std::nullopt, "7", "ok", "8"},
      {"not a number", "50", "R-15", "ok", "50"},
      {"empty", "50", "", "ok", "50"},
      {"zero", std::nullopt, "0", "ok", std::nullopt},
      {"too large", "50", "99999999999999999999", "error: Referencia numérica fuera de rango.", "50"},
      {"the last value", "50", "9223372036854775807", "error: Referencia numérica agotada.", "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM app_meta WHERE key = 'next_sale_ref'");
    if (c.stored) set_next(*c.stored);
    EXPECT_EQ(advance(c.ref), c.answer);
    EXPECT_EQ(stored_next(), c.next);
  }
}

TEST_F(SaleRefTest, AFailedWriteAllocatesNothing) {
  // The counter is set before the triggers exist, because they would refuse this write too.
  set_next("7");
  // Updates and inserts are both blocked, so the write fails whichever of them the operation uses.
  exec("CREATE TRIGGER refuse_next_ref BEFORE UPDATE ON app_meta WHEN NEW.key = 'next_sale_ref' "
       "BEGIN SELECT RAISE(ABORT, 'sin espacio'); END;"
       "CREATE TRIGGER refuse_next_ref_insert BEFORE INSERT ON app_meta WHEN NEW.key = 'next_sale_ref' "
       "BEGIN SELECT RAISE(ABORT, 'sin espacio'); END;");
  EXPECT_EQ(allocate(), "error: Error guardando next_sale_ref en app_meta: sin espacio");
  EXPECT_EQ(advance("90"), "error: Secuencia de venta: sin espacio");
  EXPECT_EQ(stored_next(), "7");
}

TEST_F(SaleRefTest, ExhaustedSequenceIsRefused) {
  add_sales({"99999999999999999999"});
  const auto before = stored_next();
  // The same digits are out of range when received through `advance`, but on a stored sale they
  // count as the end of the sequence.
  EXPECT_EQ(allocate(), "error: Referencia numérica agotada.");
  EXPECT_EQ(stored_next(), before);
}

// The store happens only while the sale still holds what was seen; otherwise
// the allocation is undone and the reference stored first is answered.
TEST_F(SaleRefTest, AssignmentStoresOnlyWhileTheSaleHoldsWhatWasSeen) {
  exec("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at, "
       "remote_ref) VALUES ('none', 1, 1, 1, 1, 'd', 'c', 'u', NULL), ('placeholder', 1, 1, 1, 1, 'd', 'c', 'u', "
       "'#3'), ('numbered', 1, 1, 1, 1, 'd', 'c', 'u', '42')");
  // `seen` is the reference the caller read earlier, and `stored` is what the sale must hold
  // afterwards.
  struct Case {
    const char* sale;
    std::optional<std::string> seen;
    std::optional<std::string> answer;
    std::optional<std::string> stored;
    std::optional<std::string> next;
  };
  // The cases run in order on one counter. The highest reference is 42, so the first sale gets
  // 00043 and the counter goes to 44. The other two no longer hold what was seen, so their
  // allocations are undone and the counter stays at 44.
  const Case cases[] = {
      {"none", std::nullopt, "00043", "00043", "44"},
      // Another writer stored a placeholder first: nothing usable, nothing spent.
      {"placeholder", "#9", std::nullopt, "#3", "44"},
      {"numbered", std::nullopt, "42", "42", "44"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sale);
    {
      // The inner block frees the lock before `stored_next` takes it again.
      auto guard = database().lock();
      EXPECT_EQ(sales::assign_sale_ref(guard, c.sale, c.seen).value(), c.answer);
      EXPECT_EQ(db::query_value<std::string>(guard.conn(), "", "SELECT remote_ref FROM sales WHERE local_id = ?1",
                                             std::string(c.sale))
                    .value(),
                c.stored);
    }
    EXPECT_EQ(stored_next(), c.next);
  }
}

// A `#` marks a placeholder only as the very first character, so ` #5` is kept. Text made up of
// blanks counts as no reference, and a usable one comes back untrimmed.
TEST(UsableSaleRef, KeepsSentReferencesThatAreNotPlaceholders) {
  EXPECT_EQ(sales::usable_sale_ref(std::nullopt), std::nullopt);
  EXPECT_EQ(sales::usable_sale_ref(std::string("#5")), std::nullopt);
  EXPECT_EQ(sales::usable_sale_ref(std::string("   ")), std::nullopt);
  EXPECT_EQ(sales::usable_sale_ref(std::string("")), std::nullopt);
  EXPECT_EQ(sales::usable_sale_ref(std::string(" 5")), " 5");
  EXPECT_EQ(sales::usable_sale_ref(std::string(" #5")), " #5");
  EXPECT_EQ(sales::usable_sale_ref(std::string("A-12")), "A-12");
}

}  // namespace
}  // namespace mq
