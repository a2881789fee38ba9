// Putting back the sale events dismissed with the known push failure: which
// events qualify, all or nothing, and the self-repair that runs it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/program_units.hpp"
#include "commands/selling/sale_recovery/sale_recovery.hpp"
#include "commands/selling/sale_recovery/stranded_sales.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using ::testing::HasSubstr;

// Runs the recovery of dismissed sale events against a seeded app database and compares the outbox
// before and after. SetUp stores fifteen events, e1 to e15, and the tests read them back as rows
// joined with '|'. The recovery is called in two ways: directly, under the database lock, and
// through the self-repair command, which reaches it by what register_program sets up. The helpers
// run, outbox and recover take the database lock themselves and let it go on return, so a test
// that already holds a guard calls the recovery function directly instead.
class SaleRecoveryTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    run(testing::stranded_sales_seed());
  }
  void TearDown() override {
    // Empties the rollback hooks before the app goes away, so that nothing a test registered is
    // still in place for the next test of the process.
    set_rollback_hooks({});
    AppFixture::TearDown();
  }
  void run(const std::string& sql) {
    auto guard = database().lock();
    testing::exec(guard.conn(), sql);
  }
  std::vector<std::string> outbox() {
    auto guard = database().lock();
    return testing::rows(guard.conn(), testing::kOutboxRows);
  }
  Result<std::int64_t> recover() {
    auto guard = database().lock();
    return sale_recovery::recover_dismissed_sale_events(guard);
  }
  std::string log_text() {
    // Reads the whole log from its start at each call, so a line logged by an earlier step of the
    // same test is found too. A file that cannot be opened gives an empty text, which the
    // HasSubstr checks then report.
    std::ifstream in(app().log_dir / "merquelia.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The rows e1 to e4 requeued (updated_at checked apart), the rest as seeded.
  static void expect_requeued(const std::vector<std::string>& rows) {
    // The size is asserted first because the loop indexes fifteen rows. A fatal failure here
    // leaves this helper but not the test that called it.
    ASSERT_EQ(rows.size(), 15u);
    for (int i = 0; i < 15; ++i) {
      SCOPED_TRACE(rows[i]);
      // Rows come back in rowid order, which is the order the seed inserts them, so row 0 is e1
      // and row 14 is e15.
      const std::string id = "e" + std::to_string(i + 1);
      if (i < 4) {
        // The seeded values were 9 attempts, a retry date, an error and the update time 'old'. A
        // requeued row has 0, NULL, NULL and a UTC timestamp instead. MatchesRegex must match the
        // whole row, so 'old' left in place would fail.
        EXPECT_THAT(rows[i], ::testing::MatchesRegex(id + "\\|pending\\|0\\|NULL\\|NULL\\|2[0-9-]+T[0-9:.]+\\+00:00"));
      } else {
        // The status is left out of the match because it differs among these rows: e14 is 'failed'
        // and the others 'dismissed'. Index 4 is e5 with its own error, index 12 is e13 with the
        // marker in another case.
        EXPECT_THAT(rows[i], ::testing::EndsWith("|9|2026-01-05|" +
                                                 std::string(i == 4 ? "Timeout" : i == 12 ? "Unknown Column 'IS_DEFAULT'"
                                                                     : "SQLSTATE[42S22]: Column not found: 1054 Unknown "
                                                                       "column 'is_default' in 'field list'") +
                                                 "|old"));
      }
    }
  }
};

TEST_F(SaleRecoveryTest, PutsBackTheStrandedSalesEventsOnlyAndOnce) {
  const auto seeded = outbox();
  auto first = recover();
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first.value(), 4);
  const auto requeued = outbox();
  expect_requeued(requeued);
  // Comparing with the seeded rows also covers the status, which the helper above does not look
  // at.
  for (int i = 4; i < 15; ++i) EXPECT_EQ(requeued[i], seeded[i]);

  // The four events are pending by now, so a second run finds none to put back. The equal outbox
  // shows that it does not stamp updated_at again either.
  auto second = recover();
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(second.value(), 0);
  EXPECT_EQ(outbox(), requeued);
  const std::string log = log_text();
  // The count is logged on both runs, zero included.
  EXPECT_THAT(log, HasSubstr("[app_lib::commands::sale_recovery][INFO] [sale_recovery] Eventos recuperados: 4\n"));
  EXPECT_THAT(log, HasSubstr("[app_lib::commands::sale_recovery][INFO] [sale_recovery] Eventos recuperados: 0\n"));
}

TEST_F(SaleRecoveryTest, WithoutCompanyOrDeviceNothingQualifies) {
  const auto seeded = outbox();
  struct Case { const char* setup; const char* undo; };
  // Each case takes away either the session or the device id and carries the statement that
  // restores it. A device id of a blank and a tab counts as none, the same as a missing row.
  const Case cases[] = {
      {"DELETE FROM auth_session",
       "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
       "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b')"},
      {"UPDATE app_meta SET value = ' \t' WHERE key = 'device_id'",
       "UPDATE app_meta SET value = 'dev-here' WHERE key = 'device_id'"},
      {"DELETE FROM app_meta WHERE key = 'device_id'",
       "INSERT INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-here', 'x')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    run(c.setup);
    auto recovered = recover();
    // Having no company or device is a successful run that recovers 0 events, not an error.
    ASSERT_TRUE(recovered.ok()) << recovered.error().message;
    EXPECT_EQ(recovered.value(), 0);
    EXPECT_EQ(outbox(), seeded);
    // The undo runs before the next case, so that each case lacks one thing at a time.
    run(c.undo);
  }
  // With both back, the same outbox is recovered.
  auto recovered = recover();
  ASSERT_TRUE(recovered.ok()) << recovered.error().message;
  EXPECT_EQ(recovered.value(), 4);
}

// A failure in the second update, after the first has put the dependent
// events back, or an unreadable company, leaves the outbox as it was; inside
// a caller's transaction the recovery keeps to a savepoint of its own.
TEST_F(SaleRecoveryTest, FailuresLeaveTheOutboxAsItWas) {
  // The dump covers the outbox and the rows it refers to. auth_session is not among the tables, so
  // the company that the second case overwrites does not show up as a difference.
  const std::vector<std::string> tables = {"sync_events", "sales", "payment_sales", "sale_returns_local"};
  const auto before = testing::table_dump(database(), tables);
  struct Case { const char* label; const char* setup; const char* undo; const char* error; };
  // The trigger refuses the update of 'sale.created' rows alone, which lets the update of the
  // other events succeed first and leaves it for the rollback to undo. The second case stores a
  // text where the company's number is expected.
  const Case cases[] = {
      {"creation update fails",
       "CREATE TRIGGER refuse_creation BEFORE UPDATE ON sync_events WHEN NEW.type = 'sale.created' "
       "BEGIN SELECT RAISE(ABORT, 'sin espacio'); END;",
       "DROP TRIGGER refuse_creation;", "Error devolviendo los eventos de venta a la cola: sin espacio"},
      {"company not an integer", "UPDATE auth_session SET empresa_id = 'uno';", "UPDATE auth_session SET empresa_id = 1;",
       "El id de empresa de la sesión no es un número entero."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run(c.setup);
    auto recovered = recover();
    ASSERT_FALSE(recovered.ok());
    EXPECT_EQ(recovered.error().message, c.error);
    EXPECT_EQ(testing::table_dump(database(), tables), before);
    {
      auto guard = database().lock();
      // A failed recovery must also close the transaction it opened, or the next statement on this
      // connection would run inside it. The block releases the guard before run takes the lock
      // again.
      EXPECT_FALSE(guard.conn().in_transaction());
    }
    run(c.undo);
  }

  // Inside an open transaction: its own savepoint, which the caller's
  // rollback undoes with the rest.
  {
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    ASSERT_TRUE(tx.ok());
    // Called directly and not through recover, since this block already holds the guard.
    auto recovered = sale_recovery::recover_dismissed_sale_events(guard);
    ASSERT_TRUE(recovered.ok()) << recovered.error().message;
    EXPECT_EQ(recovered.value(), 4);
    // The caller's transaction is still open, so the recovery has not committed it; the rollback
    // below can therefore still take the four events back.
    EXPECT_TRUE(guard.conn().in_transaction());
    ASSERT_TRUE(tx->rollback().ok());
  }
  EXPECT_EQ(testing::table_dump(database(), tables), before);
}

// The self-repair runs the recovery the programs set at their entry.
TEST_F(SaleRecoveryTest, TheSelfRepairPutsTheEventsBack) {
  // The table and the steps just receive the registration. What the test needs is the recovery
  // that register_program hands to the self-repair.
  command::CommandTable table;
  startup::StartupSteps steps;
  register_program(table, steps);
  const auto answer = call("schema_refresh_self_heal");
  ASSERT_TRUE(answer.ok) << answer.json;
  expect_requeued(outbox());
  EXPECT_THAT(log_text(), HasSubstr("[sale_recovery] Eventos recuperados: 4\n"));

  // Another connection holds the write lock: the failure is logged and the
  // repair goes on; nothing is put back.
  run("UPDATE sync_events SET status = 'dismissed', error_message = 'Unknown column ''is_default''' "
      "WHERE event_id IN ('e1', 'e2');");
  const auto dismissed = outbox();
  auto other = db::open_connection(app().database_path);
  ASSERT_TRUE(other.ok());
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write.
  ASSERT_TRUE(other.value()->exec("BEGIN IMMEDIATE").ok());
  {
    auto guard = database().lock();
    // With no busy timeout the app's connection reports the held lock immediately instead of
    // waiting for it.
    ASSERT_TRUE(guard.conn().exec("PRAGMA busy_timeout = 0").ok());
  }
  const auto blocked = call("schema_refresh_self_heal");
  // The lock is given up before the assertions, so a failing one does not leave the test with the
  // lock still held.
  ASSERT_TRUE(other.value()->exec("ROLLBACK").ok());
  ASSERT_TRUE(blocked.ok) << blocked.json;
  EXPECT_EQ(outbox(), dismissed);
  EXPECT_THAT(log_text(), HasSubstr("[app_lib::commands::self_heal][WARN] schema_refresh_self_heal: recuperación de ventas "
                                    "falló: No se pudo empezar a guardar en la base de datos: la base de datos está ocupada; intenta de nuevo en unos segundos. [database is locked]\n"));
}

}  // namespace
}  // namespace mq
