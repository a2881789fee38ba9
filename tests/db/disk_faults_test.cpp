// Below the statement: every write and flush the file layer makes for a few
// writing commands fails in turn, once and from there on (a full disk). Each
// run either refuses in Spanish and leaves the database as it was, or answers
// as a clean run does and leaves what a clean run leaves; either way the file
// opens whole afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/clock.hpp"
#include "core/log/log_setup.hpp"
#include "database_files/database_file.hpp"
#include "db/connection.hpp"
#include "error_log/error_log.hpp"
#include "support/disk_faults.hpp"
#include "support/fault_round.hpp"
#include "support/books_model.hpp"
#include "support/database_files.hpp"
#include "support/scoped_env.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

using json::Json;

class DiskFaultTest : public SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(books::seed_shop(database()), "");
    grant({"adjustment_add"});
    exec("UPDATE settings_snapshot SET control_caja = 0 WHERE id = 1");
    Json owing = sale_request("debe-1", {line("debe-1-d1", 91, 1, 40)}, {});
    owing["request"]["sale"]["client_local_id"] = "cli-1";
    ok("create_sale", owing);
    // What the company's, the box's, the users' and the restaurant's commands
    // act on: the company, an open box, a second desktop user, an order open at the table with its
    // dish in the kitchen, and a copy of the database as an earlier moment
    // left it, to restore.
    exec("INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, email, address, "
         "updated_at) VALUES (1, '1790012345001', 'Andes S.A.', 'Andes', 'caja@andes.ec', 'Av. 1', 'x')");
    insert_box("caja-1", kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, 100);
    exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, sync_state, "
         "synced_at, updated_at) VALUES (1002, 1, 'Caja', 'hash-sembrado', 'l-1002', 'cashier', 1, 'synced', 'x', "
         "'x')");
    exec("INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) VALUES (1, 1, 'Salon', " +
         std::to_string(kWarehouse) + ", 'x')");
    const Json dish{{"product_id", 91},     {"product_name", "Plato"}, {"product_code", nullptr},
                    {"quantity", 1},        {"unit_price", 10.0},      {"tax_percent", 0.0},
                    {"tax_method", "1"},    {"discount", 0.0},         {"discount_method", "2"},
                    {"total_price", 10.0},  {"nota_res", nullptr}};
    const Json order = ok("create_restaurant_order",
                          {{"request",
                            {{"warehouse_id", kWarehouse}, {"client_id", 0},       {"client_local_id", nullptr},
                             {"type_order", "mesa"},       {"table_id", 5},        {"receipt_type", "00"},
                             {"sub_total", 10.0},          {"tax_net", 0.0},       {"grand_total", 10.0},
                             {"tax_rate", 0.0},            {"discount", 0.0},      {"notes", nullptr},
                             {"details", Json::array({dish})}, {"order_time", nullptr}}}});
    ASSERT_TRUE(order.is_string()) << order;
    m_order = order.get<std::string>();
    {
      auto guard = database().lock();
      const auto lines = rows(guard.conn(), "SELECT local_id FROM sale_details WHERE sale_local_id = '" + m_order + "'");
      ASSERT_EQ(lines.size(), 1u);
      m_order_line = lines[0];
    }
    m_backup = home().path() / "origen" / "copia.db";
    std::filesystem::create_directories(m_backup.parent_path());
    ASSERT_TRUE(database_files::copy_live_database(database(), m_backup).ok());
    set_meta_in_file(m_backup, "marca_respaldo", "anterior");
    auto guard = database().lock();
    ASSERT_EQ(sqlite3_open(":memory:", &m_snapshot), SQLITE_OK);
    copy(guard.conn().raw(), m_snapshot);
  }
  void TearDown() override {
    disarm_disk_faults();
    sqlite3_close(m_snapshot);
    SaleFixture::TearDown();
  }

  static void copy(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    ASSERT_NE(backup, nullptr) << sqlite3_errmsg(to);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK) << sqlite3_errmsg(to);
  }
  void restore() {
    auto guard = database().lock();
    guard.conn().clear_statement_cache();
    copy(m_snapshot, guard.conn().raw());
  }

  // Every row of every table but the error log's (its writer keeps a
  // connection of its own).
  std::vector<std::string> every_row() { return every_row(database()); }
  std::vector<std::string> every_row(db::Database& of) {
    std::vector<std::string> tables;
    {
      auto guard = of.lock();
      for (const auto& name : rows(guard.conn(), "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
                                                 "LIKE 'sqlite_%' AND name <> 'error_log_local' ORDER BY name")) {
        tables.push_back(name);
      }
    }
    return table_dump(of, tables);
  }
  // Rows per table and the books: what a run leaves, whatever ids and times
  // it made up.
  std::map<std::string, std::string> what_it_leaves() {
    const books::Roads roads =
        books::roads_of(app(), [this](std::string name, Json args) { return call(std::move(name), std::move(args)); });
    std::map<std::string, std::string> left = books::Books().shown(roads, books::Road::Page, database());
    std::map<std::string, int> counts;
    for (const auto& row : every_row()) ++counts[row.substr(0, row.find(':'))];
    for (const auto& [table, rows_of] : counts) left["filas de " + table] = std::to_string(rows_of);
    return left;
  }

  // A second connection finds the file whole.
  void expect_whole() {
    auto other = db::open_connection(database().lock().conn().file_name());
    ASSERT_TRUE(other.ok()) << other.error().message;
    EXPECT_EQ(rows(**other, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_THAT(rows(**other, "PRAGMA foreign_key_check"), ::testing::IsEmpty());
  }

  command::Answer run(const std::string& command, const Json& args, DiskFaults& faults) {
    EXPECT_TRUE(arm_disk_faults(database(), &faults)) << "abierta antes de la capa de disco";
    auto answer = call(command, args);
    disarm_disk_faults();
    return answer;
  }

  // The tests a command of the table runs in.
  enum Runs : unsigned {
    kEveryStep = 1,   // each write and flush failing, once and from there on
    kKilled = 2,      // each step failing, then a kill and a new start
    kBesideOthers = 4,  // the commit's log sync failing, beside the readers and the error log
  };
  struct DiskCommand {
    std::string name;
    Json args;
    unsigned runs;
  };
  // Every command the disk tests run, and which tests run it.
  std::vector<DiskCommand> disk_commands(unsigned runs) {
    const Json expense{
        {"request",
         {{"date", "2025-03-01"}, {"warehouse_id", kWarehouse}, {"expense_category_id", -3}, {"details", "Gasto"},
          {"amount", 7.5}, {"metodo_pago", nullptr}, {"metodo_pago_id", kCash}, {"bank_account_id", nullptr}}}};
    const Json stock{
        {"request", {{"product_id", 93}, {"warehouse_id", kWarehouse}, {"mode", "set"}, {"value", 7}}}};
    const std::vector<DiskCommand> all = {
        {"create_sale", sale_request("venta-1", {line("venta-1-d1", 92, 2, 3)}, {payment("venta-1-p1", kCash, 6)}),
         kEveryStep | kKilled},
        {"create_expense", expense, kEveryStep | kKilled | kBesideOthers},
        {"register_receivable_payment",
         {{"request",
           {{"sale_local_id", "debe-1"}, {"payment_method_id", kCash}, {"amount", 25}, {"change", 0},
            {"date", "2025-03-01"}, {"device_id", "any"}}}},
         kEveryStep | kKilled},
        {"adjust_product_stock", stock, kEveryStep | kKilled | kBesideOthers},
        {"create_backup", Json::object(), kEveryStep | kBesideOthers},
        {"create_brand", {{"name", "Marca nueva"}}, kBesideOthers},
        // A commit that only updates rows.
        {"set_payment_method_active", {{"id", kCash}, {"active", false}}, kBesideOthers},
        {"company_setup", {{"payload", {{"comercialName", "Tienda nueva"}}}}, kBesideOthers},
        {"change_user_pin", {{"id", 1002}, {"pin", "9876"}}, kBesideOthers},
        {"create_cash_movement", {{"request", {{"movement_type", "ingreso"}, {"amount", 5}}}}, kBesideOthers},
        {"restore_backup", {{"backupPath", m_backup.string()}}, kBesideOthers},
        {"cancel_restaurant_order", {{"saleLocalId", m_order}}, kBesideOthers},
        {"toggle_kitchen_item", {{"request", {{"detail_local_id", m_order_line}, {"completed", true}}}},
         kBesideOthers},
    };
    std::vector<DiskCommand> chosen;
    for (const auto& c : all) {
      if ((c.runs & runs) != 0) chosen.push_back(c);
    }
    return chosen;
  }

  sqlite3* m_snapshot = nullptr;
  std::string m_order;       // the open order
  std::string m_order_line;  // its dish
  std::filesystem::path m_backup;
};

// A failed step names the statement whose own commit it was, so that a write
// known by its statement (a best effort, a kept fault) is known below it too;
// a step on another file (a copy), or one a background writer's connection
// makes, names its file only.
TEST_F(DiskFaultTest, AFailedStepNamesTheStatementThatCommitsIt) {
  const std::string copy = (database().data_dir() / "copia.db").string();
  const struct {
    std::string sql;
    std::string failed;  // the failed step's text after its file's folder
  } cases[] = {
      {"INSERT INTO app_meta (key, value, updated_at) VALUES ('k1', 'v', 'x')",
       "merquelia.db-wal in INSERT INTO app_meta (key, value, updated_at) VALUES ('k1', 'v', 'x')"},
      {"BEGIN IMMEDIATE; INSERT INTO app_meta (key, value, updated_at) VALUES ('k2', 'v', 'x'); COMMIT",
       "merquelia.db-wal in COMMIT"},
      {"VACUUM INTO '" + copy + "'", "copia.db-journal"},
  };
  const std::string folder = database().data_dir().string() + "/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    restore();
    DiskFaults faults{.fail_at = 1};
    ASSERT_TRUE(arm_disk_faults(database(), &faults));
    {
      auto guard = database().lock();
      EXPECT_FALSE(guard.conn().exec(c.sql).ok());
    }
    disarm_disk_faults();
    EXPECT_EQ(faults.failed, "write " + folder + c.failed);
  }
  std::filesystem::remove(copy);
}

// Every step with MQ_FAULT_SWEEP=full (scripts/fault-sweep); else the first,
// the last (the commit's flush) and those of the sweep's round.
bool swept(int step, int steps) {
  if (mq::testing::full_fault_sweep()) return true;
  return step == 1 || step == steps || step % mq::testing::kFaultRounds == mq::testing::fault_round();
}

TEST_F(DiskFaultTest, EveryWriteAndFlushOfTheDiskFailsCleanly) {
  // What the engine answers on its own: never the whole answer.
  const std::string bare_full = std::string("\"") + sqlite3_errstr(SQLITE_FULL);
  const std::string bare_io = std::string("\"") + sqlite3_errstr(SQLITE_IOERR);
  for (const auto& [command, args, runs] : disk_commands(kEveryStep)) {
    SCOPED_TRACE(command);
    restore();
    DiskFaults counted;
    const auto clean = run(command, args, counted);
    ASSERT_TRUE(clean.ok) << clean.json;
    ASSERT_GT(counted.steps, 0);
    const auto clean_left = what_it_leaves();
    for (const bool stays : {false, true}) {
      for (int n = 1; n <= counted.steps; ++n) {
        if (!swept(n, counted.steps)) continue;
        SCOPED_TRACE((stays ? "desde el paso " : "paso ") + std::to_string(n) + " de " +
                     std::to_string(counted.steps));
        restore();
        const auto before = every_row();
        DiskFaults faults{.fail_at = n, .stays = stays};
        const auto answer = run(command, args, faults);
        if (answer.ok) {
          EXPECT_EQ(what_it_leaves(), clean_left) << faults.failed;
        } else {
          EXPECT_EQ(every_row(), before) << answer.json << "\n  " << faults.failed;
          EXPECT_FALSE(answer.json.starts_with(bare_full) || answer.json.starts_with(bare_io))
              << "sin decir qué hacía: " << answer.json << "\n  " << faults.failed;
        }
        expect_whole();
      }
    }
  }
}

// The disk as a dying one fails: the N-th write or flush fails, the program
// is killed at its next step on the disk (or right after answering, when it
// answers first), and the next start opens what the disk kept. A refusal
// must find the change missing there, a success must find it there; a
// commit the program could not read back says so, and may find either; a
// program killed before answering may leave either, whole. The log's flush
// at a commit is where the engine has written the whole change already. A
// failed step may also have landed (its bytes on the disk, its error told):
// the last write of a commit's frame so leaves the commit whole on the disk
// while the engine answers a full disk.
TEST_F(DiskFaultTest, AKillAfterAFailedStepLeavesWhatTheAnswerSaid) {
  const std::string killed = (database().data_dir().parent_path() / "muerto").string();
  const std::string file_name = std::filesystem::path(database().lock().conn().file_name()).filename().string();
  const auto next_start = [&] {
    {
      auto reopened = db::open_database(std::filesystem::path(killed) / file_name, killed);
      EXPECT_TRUE(reopened.ok()) << reopened.error().message;
      if (!reopened.ok()) return std::map<std::string, std::string>{};
      auto guard = (*reopened)->lock();
      EXPECT_EQ(rows(guard.conn(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
    // The books as the program's own commands read them on that file.
    auto copy = db::open_connection(std::filesystem::path(killed) / file_name);
    EXPECT_TRUE(copy.ok()) << copy.error().message;
    if (!copy.ok()) return std::map<std::string, std::string>{};
    auto live = database().swap_connection(std::move(copy).value());
    const auto left = what_it_leaves();
    auto done = database().swap_connection(std::move(live));
    return left;
  };
  int unconfirmed = 0;
  for (const auto& [command, args, runs] : disk_commands(kKilled)) {
    SCOPED_TRACE(command);
    restore();
    const auto before = what_it_leaves();
    DiskFaults counted;
    ASSERT_TRUE(run(command, args, counted).ok);
    const auto clean_left = what_it_leaves();
    ASSERT_NE(clean_left, before);
    for (int k = 0; k < 2 * counted.steps; ++k) {
      const int n = 1 + k % counted.steps;
      const bool lands = k >= counted.steps;
      // Landed, the commit's last writes every round: they leave it whole.
      if (!swept(n, counted.steps) && !(lands && n > counted.steps - 4)) continue;
      SCOPED_TRACE((lands ? "llegó al disco el paso " : "paso ") + std::to_string(n) + " de " +
                   std::to_string(counted.steps));
      restore();
      std::filesystem::remove_all(killed);
      DiskFaults faults{.fail_at = n, .lands = lands, .kill = true, .killed_copy = killed};
      const auto answer = run(command, args, faults);
      const bool answered = !faults.killed;
      if (answered) copy_database_files(database().lock().conn().file_name(), killed);
      const auto left = next_start();
      const bool untold = answer.json.find("No se pudo confirmar si") != std::string::npos;
      unconfirmed += answered && untold ? 1 : 0;
      if (!answered || untold) {
        EXPECT_TRUE(left == before || left == clean_left) << answer.json << "\n  " << faults.failed;
      } else if (answer.ok) {
        EXPECT_EQ(left, clean_left) << "respondió y la próxima salida no lo encuentra\n  " << faults.failed;
      } else {
        EXPECT_EQ(left, before) << "rechazada y la próxima salida lo encuentra: " << answer.json << "\n  "
                                << faults.failed;
      }
    }
  }
  // Untold only while another connection of the program keeps the log's
  // old reading (the error log's writer): printed, to be seen.
  std::cout << "sin confirmar: " << unconfirmed << "\n";
  std::filesystem::remove_all(killed);
}

// One failed log sync at the commit, in a running program: an idle read
// connection and the error log's writer are open on the file beside the
// writer, a statement handle of the command may still be out, and a commit
// may only update rows. The read-back sees what the next start sees, so the
// answer is "saved" or "not saved", and the next start agrees with it.
TEST_F(DiskFaultTest, AFailedLogSyncIsToldBesideTheReadersAndTheErrorLog) {
  const auto fresh = [this] {
    restore();
    grant({"setting_system", "products_add", "users_manage"});
  };
  const std::string killed = (database().data_dir().parent_path() / "muerto").string();
  const std::string file = database().lock().conn().file_name();
  const std::string file_name = std::filesystem::path(file).filename().string();
  const auto rows_at_next_start = [&] {
    auto copy = db::open_connection(std::filesystem::path(killed) / file_name);
    EXPECT_TRUE(copy.ok()) << copy.error().message;
    if (!copy.ok()) return std::vector<std::string>{};
    auto live = database().swap_connection(std::move(copy).value());
    const auto left = every_row();
    auto done = database().swap_connection(std::move(live));
    return left;
  };
  for (const auto& [command, args, runs] : disk_commands(kBesideOthers)) {
    SCOPED_TRACE(command);
    fresh();
    // The last flush of a clean run: a checkpoint's own writes may follow it.
    DiskFaults counted{.syncs_only = true};
    const auto clean = run(command, args, counted);
    ASSERT_TRUE(clean.ok) << clean.json;
    fresh();
    const auto before = every_row();
    // The program as it runs: a read connection kept idle, the error log's
    // writer on the file.
    { ASSERT_TRUE(database().read().ok()); }
    log::warn("disk_faults_test", "el registro de errores abre su conexión");
    error_log::process_error_log().for_test_wait_until_written();
    std::filesystem::remove_all(killed);
    DiskFaults faults{.fail_at = counted.steps, .syncs_only = true, .kill = true, .killed_copy = killed};
    const auto answer = run(command, args, faults);
    ASSERT_TRUE(faults.failed.starts_with("sync ")) << faults.failed;
    ASSERT_FALSE(faults.killed) << faults.failed;
    error_log::process_error_log().for_test_wait_until_written();
    copy_database_files(file, killed);
    EXPECT_EQ(answer.json.find("No se pudo confirmar si"), std::string::npos) << answer.json;
    const bool changed = rows_at_next_start() != before;
    EXPECT_EQ(changed, answer.ok) << answer.json << "\n  " << faults.failed;
    // The live program reads what the next start reads.
    EXPECT_EQ(every_row() != before, answer.ok) << answer.json;
  }
  std::filesystem::remove_all(killed);
}

// A command whose query is still on its row at its commit (the expense's
// deletion reads the expense and commits), the disk failing from one of the
// commit's steps on: the answer is the program's; after a page read with
// the disk failing still, its reads too, and the disk whole again, the page
// reads what the next start finds (the log the commit left, read afresh),
// never the shared index as the failed commit left it; the program writes
// again.
TEST_F(DiskFaultTest, AFailedCommitBesideAQueryStillOnItsRowLeavesThePageOnWhatTheNextStartFinds) {
  const std::string killed = (database().data_dir().parent_path() / "muerto").string();
  const std::string file = database().lock().conn().file_name();
  const Json expense{
      {"request",
       {{"date", "2025-03-01"}, {"warehouse_id", kWarehouse}, {"expense_category_id", -3}, {"details", "Gasto"},
        {"amount", 7.5}, {"metodo_pago", nullptr}, {"metodo_pago_id", kCash}, {"bank_account_id", nullptr}}}};
  const auto deleted = [this] {
    return rows(database().lock().conn(), "SELECT local_id FROM expenses_local WHERE deleted_at IS NOT NULL");
  };
  // The expense, then its deletion with the disk layer armed.
  const auto delete_one = [&](DiskFaults& faults) {
    restore();
    grant({"adjustment_add", "expense_add", "expense_delete", "products_add"});
    ok("create_expense", expense);
    const auto made = rows(database().lock().conn(), "SELECT local_id FROM expenses_local WHERE deleted_at IS NULL");
    EXPECT_EQ(made.size(), 1u);
    // The program as it runs: a read connection kept idle, the error log's
    // writer on the file.
    { EXPECT_TRUE(database().read().ok()); }
    log::warn("disk_faults_test", "el registro de errores abre su conexión");
    error_log::process_error_log().for_test_wait_until_written();
    EXPECT_TRUE(arm_disk_faults(database(), &faults)) << "abierta antes de la capa de disco";
    return call("delete_expense", {{"request", {{"local_id", made.empty() ? "" : made[0]}}}});
  };
  DiskFaults counted{.background_too = true};
  const auto clean = delete_one(counted);
  disarm_disk_faults();
  ASSERT_TRUE(clean.ok) << clean.json;
  ASSERT_EQ(deleted().size(), 1u);
  for (int n = 1; n <= counted.steps; ++n) {
    SCOPED_TRACE("disco desde el paso " + std::to_string(n) + " de " + std::to_string(counted.steps));
    DiskFaults faults{.fail_at = n, .stays = true, .background_too = true};
    const auto answer = delete_one(faults);
    error_log::process_error_log().for_test_wait_until_written();
    EXPECT_EQ(answer.json.find("dañad"), std::string::npos) << answer.json;
    faults.reads_too = true;
    { (void)database().read(); }
    disarm_disk_faults();
    std::filesystem::remove_all(killed);
    copy_database_files(file, killed);
    auto next_start = db::open_connection(std::filesystem::path(killed) / std::filesystem::path(file).filename());
    ASSERT_TRUE(next_start.ok()) << next_start.error().message;
    const auto found = rows(**next_start, "SELECT local_id FROM expenses_local WHERE deleted_at IS NOT NULL");
    next_start->reset();
    {
      auto page = database().read();
      ASSERT_TRUE(page.ok()) << page.error().message;
      EXPECT_EQ(rows(page->conn(), "SELECT local_id FROM expenses_local WHERE deleted_at IS NOT NULL"), found)
          << answer.json << "\n  " << faults.failed;
    }
    EXPECT_TRUE(call("create_brand", {{"name", "Marca tras la falla"}}).ok) << faults.failed;
  }
  std::filesystem::remove_all(killed);
}

// A restore whose staged copy's commit fails its log sync once, the disk
// whole again: the copy is the program's own file, read back, and the
// restore goes on; any other failed staging is a plain refusal, never an
// unknown.
TEST_F(DiskFaultTest, AStagedCopysFailedLogSyncIsReadBack) {
  const Json args{{"backupPath", m_backup.string()}};
  grant({"setting_system"});
  DiskFaults counted{.syncs_only = true};
  ASSERT_TRUE(run("restore_backup", args, counted).ok);
  int staged_log_syncs = 0;
  for (int n = 1; n <= counted.steps; ++n) {
    SCOPED_TRACE("sincronización " + std::to_string(n) + " de " + std::to_string(counted.steps));
    restore();
    grant({"setting_system"});
    (void)database_files::forget_replaced_database(database().lock().conn().file_name());
    DiskFaults faults{.fail_at = n, .syncs_only = true};
    const auto answer = run("restore_backup", args, faults);
    if (faults.failed.find("temp_restore_local") == std::string::npos) continue;
    EXPECT_EQ(answer.json.find("No se pudo confirmar"), std::string::npos) << answer.json << "\n  " << faults.failed;
    // The first sync of the copy's log is its commit's; a later one (the
    // fold into the file) is a plain refusal.
    if (!faults.failed.ends_with(".db-wal") || ++staged_log_syncs > 1) continue;
    EXPECT_TRUE(answer.ok) << answer.json << "\n  " << faults.failed;
    EXPECT_EQ(rows(database().lock().conn(), "SELECT value FROM app_meta WHERE key = 'marca_respaldo'"),
              std::vector<std::string>{"anterior"});
  }
  EXPECT_GT(staged_log_syncs, 0);
  (void)database_files::forget_replaced_database(database().lock().conn().file_name());
}

// The engine giving up on the shared index's locks (its own 10 s of retries
// spent, or a recovery another connection holds): the read so refused goes
// with its connection, the next one opens afresh once, and from the second
// refusal on reads are refused at once, in Spanish, without asking the
// engine; once the writer opens the file anew, or a minute later, one is
// tried afresh and the program reads again.
TEST_F(DiskFaultTest, ReadsTheEngineGaveUpOnAreRefusedAtOnceAfterOneFreshTry) {
  const auto read_count = [this]() -> Result<std::int64_t> {
    auto read = TRY(database().read());
    auto found = TRY(db::query_value<std::int64_t>(read.conn(), "Error leyendo", "SELECT count(*) FROM app_meta"));
    return found.value_or(-1);
  };
  const std::int64_t counted = *read_count();
  // The engine's retries given up (a held recovery, SQLITE_BUSY_RECOVERY,
  // takes the same road once the busy wait has run out).
  const struct {
    std::string name;
    std::function<void()> clear;  // what lets one read be tried afresh
  } cases[] = {
      {"la conexión que escribe abre el archivo de nuevo", [this] { database().renew_read_connections(); }},
      {"un minuto después", [] { time::for_test_set_now(time::now() + std::chrono::minutes(2)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(read_count().ok());  // an idle reader, as a running program keeps
    DiskFaults faults{.shared_lock_refusal = SQLITE_PROTOCOL};
    ASSERT_TRUE(arm_disk_faults(database(), &faults));
    // The idle reader's query, then a reader opened afresh.
    for (int i = 0; i < 2; ++i) {
      const int tries = faults.refused_locks;
      const auto refused = read_count();
      ASSERT_FALSE(refused.ok());
      EXPECT_GT(faults.refused_locks, tries) << "sin preguntar al motor: " << refused.error().message;
    }
    const int tries = faults.refused_locks;
    const auto at_once = read_count();
    ASSERT_FALSE(at_once.ok());
    EXPECT_EQ(faults.refused_locks, tries) << "esperó al motor otra vez";
    EXPECT_THAT(at_once.error().message, ::testing::HasSubstr("cierra el programa y vuelve a abrirlo"));
    disarm_disk_faults();
    EXPECT_FALSE(read_count().ok()) << "leyó antes de probar de nuevo";
    c.clear();
    const auto again = read_count();
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, counted);
  }
}

// The engine's wait on the shared index's locks (its 10 s of retries) comes
// once at most: after a step of the writer failed on the disk the idle
// readers are closed, so the next read opens afresh, and the engine giving
// up on a connection opened for the read refuses the reads after it at
// once; without a fault the writer saw, the idle reader's try and one fresh
// one ask it. Each refusal is Spanish and asks to try again or to restart.
TEST_F(DiskFaultTest, TheEngineWaitsOnTheSharedIndexOnceAfterTheWritersDiskFailed) {
  const auto read_count = [this]() -> Result<std::int64_t> {
    auto read = TRY(database().read());
    auto found = TRY(db::query_value<std::int64_t>(read.conn(), "Error leyendo", "SELECT count(*) FROM app_meta"));
    return found.value_or(-1);
  };
  const struct {
    std::string name;
    std::optional<DiskFaults> writer_fault;  // what the writer's step met first
    int engine_waits;
  } cases[] = {
      {"sin falla de la conexión que escribe", std::nullopt, 2},
      {"tras un disco lleno en la conexión que escribe", DiskFaults{.fail_at = 1}, 1},
      {"tras una sincronización fallida en la conexión que escribe", DiskFaults{.fail_at = 1, .syncs_only = true}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    database().renew_read_connections();
    ASSERT_TRUE(read_count().ok());  // an idle reader, as a running program keeps
    if (c.writer_fault) {
      DiskFaults faults = *c.writer_fault;
      ASSERT_TRUE(arm_disk_faults(database(), &faults));
      {
        auto guard = database().lock();
        (void)guard.conn().exec("INSERT INTO app_meta (key, value, updated_at) VALUES ('tras_falla', 'v', 'x')");
      }
      disarm_disk_faults();
      ASSERT_FALSE(faults.failed.empty());
    }
    DiskFaults refusing{.shared_lock_refusal = SQLITE_PROTOCOL};
    ASSERT_TRUE(arm_disk_faults(database(), &refusing));
    int waits = 0;
    for (int i = 0; i < 4; ++i) {
      const int asked = refusing.refused_locks;
      const auto refused = read_count();
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().message.find(sqlite3_errstr(SQLITE_PROTOCOL)), std::string::npos)
          << refused.error().message;
      EXPECT_THAT(refused.error().message,
                  ::testing::AnyOf(::testing::HasSubstr("intenta de nuevo"), ::testing::HasSubstr("vuelve a abrirlo")));
      waits += refusing.refused_locks > asked ? 1 : 0;
    }
    disarm_disk_faults();
    EXPECT_EQ(waits, c.engine_waits);
    database().renew_read_connections();
    EXPECT_TRUE(read_count().ok());
  }
}

// Rows a savepoint inserted and undid tell nothing of the commit: one told
// by the update that followed them is still read back, saved or not.
TEST_F(DiskFaultTest, ACommitIsToldByItsUpdateAfterASavepointUndidItsRows) {
  exec("CREATE TABLE undone_rows (x)");
  const auto box_control = [this] { return rows(database().lock().conn(),
                                                "SELECT control_caja FROM settings_snapshot WHERE id = 1"); };
  DiskFaults faults{.fail_at = 1, .syncs_only = true};
  ASSERT_TRUE(arm_disk_faults(database(), &faults));
  Result<void> committed = success();
  {
    auto g = database().lock();
    auto tx = g.begin_immediate();
    ASSERT_TRUE(tx.ok());
    {
      auto undone = g.savepoint("filas");
      ASSERT_TRUE(undone.ok());
      for (int i = 0; i < 12; ++i) ASSERT_TRUE(g.conn().exec("INSERT INTO undone_rows VALUES (1)").ok());
      ASSERT_TRUE(undone->rollback().ok());
    }
    ASSERT_TRUE(g.conn().exec("UPDATE settings_snapshot SET control_caja = 1 WHERE id = 1").ok());
    committed = tx->commit("Error guardando la prueba");
  }
  disarm_disk_faults();
  ASSERT_FALSE(faults.failed.empty());
  EXPECT_TRUE(committed.ok() || committed.error().kind != ErrorKind::Unconfirmed) << committed.error().message;
  EXPECT_EQ(box_control(), std::vector<std::string>{committed.ok() ? "1" : "0"});
}

// A statement that commits itself, its log sync failing once and its
// outcome read back found saved: the rows it changed and the id it gave are
// its own, not those of the connection opened again to read it, which made
// none (a deletion by id would be told "not found").
TEST_F(DiskFaultTest, AStatementFoundSavedCountsTheRowsItChanged) {
  // The first case's warning, written by the error log's own thread while the
  // next case's commit waits unpublished, could take that commit's place in
  // the log: a real loss, which the read-back then tells, but not this test's.
  log::set_error_log_sink([](const log::Record&) {});
  exec("CREATE TABLE counted_rows (id INTEGER PRIMARY KEY, x)");
  exec("INSERT INTO counted_rows (x) VALUES (1), (1), (1)");
  exec("CREATE TRIGGER counted_rows_logged AFTER UPDATE ON counted_rows BEGIN "
       "INSERT INTO counted_rows (x) VALUES (9); END");
  struct Case {
    const char* sql;
    int changes;
    std::int64_t rowid;
  };
  // The trigger's rows are not the statement's own: the engine counts them
  // neither.
  for (const Case& c : {Case{"UPDATE counted_rows SET x = 2 WHERE x = 1", 3, 3},
                        Case{"INSERT INTO counted_rows (x) VALUES (5)", 1, 7}}) {
    SCOPED_TRACE(c.sql);
    DiskFaults faults{.fail_at = 1, .syncs_only = true};
    ASSERT_TRUE(arm_disk_faults(database(), &faults));
    auto g = database().lock();
    const auto changed = db::execute(g.conn(), "Error guardando la prueba", c.sql);
    disarm_disk_faults();
    ASSERT_TRUE(faults.failed.starts_with("sync ")) << faults.failed;
    ASSERT_TRUE(changed.ok()) << changed.error().message << " | " << faults.failed;
    EXPECT_EQ(*changed, c.changes);
    EXPECT_EQ(g.conn().last_insert_rowid(), c.rowid);
  }
  error_log::connect_to_logger();
}

// A disk that keeps failing the log's sync: each command ends with one
// answer and at most one warning, and a connection that cannot be opened
// again (the error log's) warns once for good, so its own warning never
// becomes its next failed commit.
TEST_F(DiskFaultTest, ADiskFailingForGoodEndsEachCommitWithOneWarning) {
  grant({"products_add"});
  std::vector<std::string> warnings;
  std::mutex warnings_mutex;
  log::set_error_log_sink([&](const log::Record& record) {
    if (record.target != "app_lib::db") return;
    std::lock_guard lock(warnings_mutex);
    warnings.emplace_back(record.message);
  });
  const auto warned = [&] {
    std::lock_guard lock(warnings_mutex);
    return warnings.size();
  };
  // The error log's kind of connection: no way to open it again.
  auto side = error_log::open_writer_connection(database().data_dir() / "lado.db");
  ASSERT_TRUE(side.ok());
  // Frames in its log already: a failed sync then comes after the commit's
  // frames, which the next start would read (a fresh log syncs its header
  // before them).
  const auto made = (*side)->exec("CREATE TABLE t (x); PRAGMA journal_mode=WAL; INSERT INTO t VALUES (0)");
  ASSERT_TRUE(made.ok()) << made.error().message;
  db::Database beside(std::move(side).value(), database().data_dir());
  DiskFaults faults{.fail_at = 1, .stays = true, .syncs_only = true};
  ASSERT_TRUE(arm_disk_faults(database(), &faults));
  for (int i = 0; i < 3; ++i) {
    const auto answer = call("create_brand", Json{{"name", "Marca " + std::to_string(i)}});
    EXPECT_FALSE(answer.json.find("misuse") != std::string::npos) << answer.json;
    EXPECT_LE(warned(), static_cast<std::size_t>(i + 1)) << answer.json;
  }
  disarm_disk_faults();
  ASSERT_TRUE(arm_disk_faults(beside, &faults));
  const std::size_t before = warned();
  for (int i = 0; i < 5; ++i) {
    auto guard = beside.lock();
    EXPECT_FALSE(guard.conn().exec("INSERT INTO t VALUES (1)").ok());
  }
  disarm_disk_faults();
  EXPECT_LE(warned(), before + 1);
  error_log::connect_to_logger();
}

// Over kFaultRounds rounds, so any kFaultRounds days in a row, every step of
// a command fails in exactly one round, its first and last step in every
// round; the day's round is one of them, a round number names the same round
// whatever multiple of kFaultRounds it adds, and the full sweep fails them all.
TEST(DiskFaultRound, EveryStepFailsInOneRoundAndTheEndsInEach) {
  constexpr int kSteps = 3 * kFaultRounds + 5;
  const auto failed_steps = [](std::optional<std::string> round) {
    ScopedEnv turn("MQ_FAULT_ROUND", std::move(round));
    std::vector<bool> failed;
    for (int step = 1; step <= kSteps; ++step) failed.push_back(swept(step, kSteps));
    return failed;
  };
  ScopedEnv partial("MQ_FAULT_SWEEP", std::nullopt);
  std::vector<std::vector<bool>> rounds;
  for (int r = 0; r < kFaultRounds; ++r) rounds.push_back(failed_steps(std::to_string(r)));
  for (int step = 1; step <= kSteps; ++step) {
    int failing = 0;
    for (const auto& failed : rounds) failing += failed[step - 1] ? 1 : 0;
    EXPECT_EQ(failing, step == 1 || step == kSteps ? kFaultRounds : 1) << "paso " << step;
  }
  EXPECT_EQ(failed_steps(std::nullopt), rounds[0]);
  EXPECT_EQ(failed_steps(std::to_string(kFaultRounds + 5)), rounds[5]);
  EXPECT_NE(std::find(rounds.begin(), rounds.end(), failed_steps("day")), rounds.end());
  ScopedEnv full("MQ_FAULT_SWEEP", "full");
  EXPECT_EQ(failed_steps("3"), std::vector<bool>(kSteps, true));
}

}  // namespace
}  // namespace mq::testing

