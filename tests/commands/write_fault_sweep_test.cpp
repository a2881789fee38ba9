// The write-fault sweep over every unit's registered rows, the database
// swaps and the self-heal, and the check that every registered command is
// swept or known to write nothing. The engine and the shared fixtures are in
// tests/support/fault_sweep.hpp; each unit's rows are beside its tests.
#include "commands/catalogue.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "commands/lan/lan/lan_sweep_fixture.hpp"
#include "commands/selling/sale_recovery/sale_recovery.hpp"
#include "commands/selling/sale_recovery/stranded_sales.hpp"
#include "commands/support/support/support_sweep_fixture.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"
#include "startup/startup_steps.hpp"
#include "support/database_files.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {
namespace {

class WriteFaultSweep : public FaultSweep {
 public:
  void open_user_box() { open_box(); }

 protected:
  // A database swap with more writes than this fails a chosen few of them:
  // this many at either end, and a few between.
  static constexpr int kSwapWritesAllFailed = 60;
  static constexpr int kSwapWritesAtEachEnd = 4;

  // The commands that put another database in place of the running one, with
  // support mode open: the switch to profile "copia", the reset, and the
  // import of backup "respaldo.db" made active. The other files are copies
  // of the running one with a mark of their own.
  std::vector<SweepRow> swap_rows() {
    return {
        {"support_switch_profile", {{"slug", "copia"}},
         [this] {
           SupportSweep::opened(*this);
           other_database("databases/copia.db");
         }},
        {"support_reset_db", Json::object(), [this] { SupportSweep::opened(*this); }},
        {"support_import_from_backup", {{"backupFilename", "respaldo.db"}, {"name", "Sucursal"}, {"makeActive", true}},
         [this] {
           SupportSweep::opened(*this);
           other_database("backups/respaldo.db");
         }},
    };
  }

  // A copy of the running database at `file` under the data folder, marked
  // as the other one; made once, then copied.
  void other_database(const std::string& file) {
    namespace fs = std::filesystem;
    const fs::path made = m_other_databases.path() / "otra.db";
    if (!fs::exists(made)) {
      ASSERT_TRUE(database_files::copy_live_database(database(), made).ok());
      auto conn = db::open_outside_connection(made);
      ASSERT_TRUE(conn.ok());
      ASSERT_TRUE((*conn)->exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('marca', 'otra', "
                                "'x')").ok());
      ASSERT_TRUE((*conn)->close().ok());
    }
    const fs::path target = database().data_dir() / file;
    fs::create_directories(target.parent_path());
    fs::copy_file(made, target, fs::copy_options::overwrite_existing);
  }

  std::filesystem::path live_file() {
    auto guard = database().lock();
    return guard.conn().file_name();
  }

  // Every file under the data folder (folders apart) but the running
  // database's companions and the automatic copy a swap makes of it first,
  // on purpose.
  std::set<std::string> data_files() {
    namespace fs = std::filesystem;
    std::set<std::string> files;
    const fs::path data = database().data_dir();
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
      const std::string rel = fs::relative(entry.path(), data).string();
      if (entry.is_directory() || rel == "merquelia.db-wal" || rel == "merquelia.db-shm" ||
          rel.starts_with("backups/auto_")) {
        continue;
      }
      files.insert(rel);
    }
    return files;
  }

  // Which writes of a swap are failed, 1-based: all of them, but of a new
  // file's migration, hundreds of statements inside two transactions that
  // all fail on the same road, the first and last few writes (the staged
  // file's check, the release, the new connection, the migration's start,
  // its end and what follows it) and a few spread between them.
  static std::vector<int> swap_writes_to_fail(int total) {
    std::vector<int> chosen;
    for (int n = 1; n <= total; ++n) {
      const bool spread = (n - kSwapWritesAtEachEnd) % std::max(1, total / 3) == 0;
      if (total <= kSwapWritesAllFailed || n <= kSwapWritesAtEachEnd || n > total - kSwapWritesAtEachEnd || spread) {
        chosen.push_back(n);
      }
    }
    return chosen;
  }

  // The program back on its own file, as the fixture left it: the swap's
  // files gone, and what a start removes after a replacement removed.
  void back_on_original() {
    namespace fs = std::filesystem;
    const fs::path data = database().data_dir();
    const fs::path original = data / "merquelia.db";
    if (live_file() != original) {
      auto hold = app().gate.close_for_swap(database_files::kSwapWait);
      ASSERT_TRUE(hold.ok());
      database_files::DatabaseSwap swap;
      swap.file = original;
      swap.from = live_file();
      auto back = database_files::swap_database_file(database(), *hold, swap);
      ASSERT_TRUE(back.ok()) << back.error().message;
    }
    database_files::forget_replaced_database(original);
    fs::remove_all(data / "databases");
    fs::remove_all(data / "backups");
    fs::remove(data / "db_profiles.json");
  }

  // The self-heal with work in every kind of step: the permissions and a LAN
  // session's grants gone, three data migrations without their marker, and
  // sale events the cloud dismissed; the recovery as the programs set it.
  SweepRow self_heal_row() {
    return {"schema_refresh_self_heal", Json::object(), [this] {
              set_rollback_hooks({.stop_lan_server = {}, .recover_dismissed_sale_events = [](db::Guard& guard) -> Result<void> {
                                    TRY(sale_recovery::recover_dismissed_sale_events(guard));
                                    return success();
                                  }});
              exec(testing::stranded_sales_seed());
              exec("DELETE FROM permissions;"
                   "DELETE FROM app_meta WHERE key IN ('mig_2026_07_promotions_perm', "
                   "'mig_2026_09_ensure_logo_visible', 'mig_2026_11_print_auto_policy');"
                   "INSERT INTO lan_sessions (token, device_id, user_id, empresa_id, permissions_json, created_at) "
                   "VALUES ('t1', 'd1', 1, 1, '[\"sales_create\"]', '2026-01-01')");
            }};
  }

  // The self-heal's steps run apart in the command's order, under one lock
  // as the command holds it: the permissions, the data migrations named,
  // then the sale recovery when `recovery`. Answers each step's writes.
  std::vector<int> heal_apart(const std::vector<std::string>& steps, bool recovery) {
    std::vector<int> writes;
    auto guard = database().lock();
    const auto counted = [&](auto&& step) {
      db::WriteFaults faults;
      db::arm_write_faults(&guard.conn(), &faults);
      const Result<void> done = step();
      db::arm_write_faults(nullptr, nullptr);
      EXPECT_TRUE(done.ok()) << done.error().message;
      writes.push_back(faults.writes);
    };
    for (const auto& step : steps) {
      counted([&]() -> Result<void> {
        if (step == "local_only_permissions") return auth::ensure_default_permissions(guard);
        return db::run_named_data_migration(guard.conn(), step);
      });
    }
    if (recovery) {
      counted([&]() -> Result<void> {
        auto sp = TRY(guard.savepoint("recover_dismissed_sale_events"));
        TRY(sale_recovery::recover_dismissed_sale_events(guard));
        return sp.commit("Error guardando la prueba");
      });
    }
    return writes;
  }

  static std::vector<std::string> applied_steps(const command::Answer& answer) {
    std::vector<std::string> steps;
    const auto parsed = json::parse(answer.json);
    if (!parsed.ok() || !parsed->is_object() || !parsed->contains("applied")) return steps;
    for (const auto& step : (*parsed)["applied"]) steps.push_back(step.get<std::string>());
    return steps;
  }

  // The readers that reach the machine's network: a broadcast and a listening
  // server, run only inside a network of the test's own.
  std::vector<SweepRow> lan_readers() {
    return {
        {"lan_discover_servers", {{"timeoutMs", 0}}},
        {"lan_start_server", Json::object(),
         [this] { exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 'x')"); }},
    };
  }

  testing::TempDir m_other_databases;  // the other database of the swaps, made once

  // What is wrong with a fixture handed over: the commands it names that its
  // unit has no row of, and those that write on it what they write on the
  // shared fixture in every row `compared` lets through.
  std::vector<std::string> handover_faults(const FixtureRows& served, const std::function<bool()>& compared) {
    const std::string fixture = std::string(served.fixture->unit) + "/" + served.fixture->name;
    SCOPED_TRACE(fixture);
    std::set<std::string> unserved(served.fixture->commands.begin(), served.fixture->commands.end());
    std::set<std::string> same = unserved;
    for (std::size_t i = 0; i < served.rows.size(); ++i) {
      unserved.erase(served.shared[i].name());
      if (!compared()) {
        same.erase(served.shared[i].name());
        continue;
      }
      const auto [once, answer] = written_by(served.shared[i]);
      const auto [again, answer_again] = written_by(served.shared[i]);
      const auto made_up_list = differing(once, again, {});
      const std::set<std::string> made_up(made_up_list.begin(), made_up_list.end());
      const auto [there, answer_there] = written_by(served.rows[i]);
      const bool same_answer = answer == answer_again ? answer_there == answer : true;
      if (!same_answer || !differing(once, there, made_up).empty()) same.erase(served.shared[i].name());
    }
    std::vector<std::string> faults;
    for (const auto& command : unserved) faults.push_back(fixture + ": " + command + " sin fila en su unidad");
    for (const auto& command : same) {
      if (!unserved.count(command)) faults.push_back(fixture + ": " + command + " escribe lo mismo que en la común");
    }
    return faults;
  }
};


TEST_F(WriteFaultSweep, EveryWriteOfEverySweptCommandFailsItWhole) {
  std::cout << "escrituras: "
            << (every_write_this_run() ? std::string("todas")
                                       : "una de cada " + std::to_string(kWriteShares) + " por la ronda")
            << "; lecturas y archivos: "
            << (full_fault_sweep() ? std::string("todas las rondas")
                                   : "ronda " + std::to_string(fault_round()) + " de " + std::to_string(kFaultRounds) +
                                         " (MQ_FAULT_ROUND=" + std::to_string(fault_round()) + " la repite)")
            << "\n";
  for (const auto& unit : swept_units()) {
    SCOPED_TRACE(unit.unit);
    for (const auto& row : unit.rows) {
      int others = 0;
      const int writes = sweep(row, others);
      std::cout << unit.unit << "/" << row.name() << ": " << writes << " escrituras, " << others
                << " lecturas y archivos\n";
    }
  }
  // A run of chosen units meets only their entries; one that fails a share
  // of the writes, only some.
  if (std::getenv("MQ_FAULT_SWEEP_UNITS") != nullptr || !every_write_this_run()) return;
  for (const auto& f : kExpectedFaults) {
    if (f.beyond_writes) continue;
    EXPECT_TRUE(m_expected_seen.count(&f)) << f.command << " ya no falla en \"" << f.statement
                                           << "\": quite su entrada";
  }
}

// Every swept row in the running program, and every step served outside
// the command table (a LAN server's route), its disk failing at the
// session's steps once and from there on (sweep_running_program). CI runs a
// few rows a run, chosen by the round, and every round the roads a row's
// clean run shows to replace or add a file of the data folder, to open a
// session or to be served outside the table, at a few of their steps;
// MQ_FAULT_SWEEP=full (scripts/fault-sweep) every row at every step;
// MQ_FAULT_SWEEP_COMMANDS=a,b only the rows of those commands (a row's own
// check).
TEST_F(WriteFaultSweep, EverySweptCommandInTheRunningProgramAnswersAsTheNextStartFinds) {
  constexpr std::size_t kRowsPerRun = 3;
  const auto units = swept_units();
  const auto routes = swept_routes();
  const char* only = std::getenv("MQ_FAULT_SWEEP_COMMANDS");
  const std::string chosen = only != nullptr ? "," + std::string(only) + "," : "";
  const auto wanted = [&](const SweepRow& row) {
    return chosen.empty() || chosen.find("," + row.name() + ",") != std::string::npos;
  };
  std::vector<const SweepRow*> rows;
  for (const auto& unit : units) {
    for (const auto& row : unit.rows) {
      if (!row.per_row && !row.kept && wanted(row)) rows.push_back(&row);
    }
  }
  for (const auto& row : routes) {
    if (wanted(row)) rows.push_back(&row);
  }
  if (!chosen.empty()) {
    int runs = 0;
    for (const SweepRow* row : rows) runs += sweep_running_program(*row);
    std::cout << "programa en marcha: " << runs << " corridas sobre las filas elegidas\n";
    EXPECT_GT(runs, 0) << "ninguna fila de " << only;
    return;
  }
  ASSERT_FALSE(rows.empty());
  // Each POST route of the LAN server but the one running LAN rows has its row.
  std::set<std::string> posted;
  for (const auto& path : LanSweep::posted_paths(*this)) {
    if (path != "/rpc") posted.insert(path);
  }
  std::set<std::string> routed;
  for (const auto& row : routes) routed.insert(row.command);
  EXPECT_EQ(routed, posted) << "cada ruta que escribe tiene su fila";
  const std::size_t stride = std::max<std::size_t>(1, rows.size() / kRowsPerRun);
  int runs = 0;
  std::vector<std::string> every_round;
  int beside = 0;
  int sessions = 0;
  int served = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto road = running_road(*rows[i]);
    const bool in_share = full_fault_sweep() || i % stride == static_cast<std::size_t>(fault_round()) % stride;
    if (!road.every_round() && !in_share) continue;
    const int own = sweep_running_program(*rows[i], road);
    runs += own;
    if (!road.every_round()) continue;
    EXPECT_GT(own, 0) << rows[i]->name();
    every_round.push_back(rows[i]->name());
    beside += road.beside_the_database ? 1 : 0;
    sessions += road.opens_a_session ? 1 : 0;
    served += road.served_outside_the_table ? 1 : 0;
  }
  // The clean runs still tell each kind of road: a restore and a backup
  // step beside the database, a sign-in writes the session, the pairing's
  // server side is a route.
  EXPECT_GT(beside, 0);
  EXPECT_GT(sessions, 0);
  EXPECT_GT(served, 0);
  std::cout << "programa en marcha: " << runs << " corridas sobre " << rows.size() << " filas (ronda "
            << fault_round() << "); en cada ronda:";
  for (const auto& name : every_round) std::cout << " " << name;
  std::cout << "\n";
  EXPECT_GT(runs, 0);
}

// The same on the fixtures the units' tests build and hand over: each unit's
// rows of the commands a fixture serves, with the fixture over their own rows.
TEST_F(WriteFaultSweep, EveryWriteFailsItWholeOnTheFixturesTheUnitsHandOver) {
  const std::optional<int> share = fixture_share();
  std::cout << "filas en las fixtures de las unidades: "
            << (share ? "parte " + std::to_string(*share) + " de " + std::to_string(kFixtureShares) +
                            " (MQ_FAULT_FIXTURE_SHARE=" + std::to_string(*share) + " la repite, =all todas)"
                      : std::string("todas"))
            << "\n";
  int position = 0;
  for (const auto& served : fixture_rows()) {
    SCOPED_TRACE(std::string(served.fixture->unit) + " en " + served.fixture->name);
    for (const auto& row : served.rows) {
      if (!in_fixture_share(position++)) continue;
      int others = 0;
      const int writes = sweep(row, others);
      std::cout << served.fixture->unit << "/" << served.fixture->name << "/" << row.name() << ": " << writes
                << " escrituras, " << others << " lecturas y archivos\n";
    }
  }
}

// A fixture a unit hands over serves rows of that unit, and on it each of its
// commands writes otherwise than on the shared fixture in one of its rows at
// least (ids and times made up anew apart): one that reaches nothing new
// sweeps nothing new. The writes are compared on the rows of this run's share,
// as they are swept.
TEST_F(WriteFaultSweep, EachHandedOverFixtureMakesItsUnitsRowsWriteOtherwise) {
  ASSERT_FALSE(swept_fixture_registry().empty());
  std::vector<std::string> faults;
  int position = 0;
  for (const auto& served : fixture_rows()) {
    for (auto& fault : handover_faults(served, [&] { return in_fixture_share(position++); })) {
      faults.push_back(std::move(fault));
    }
  }
  EXPECT_THAT(faults, ::testing::IsEmpty());
}

// The check names a fixture handed over for a command its setup does not
// reach (cash control for an order that only checks the box is open) and a
// command its unit has no row of.
TEST_F(WriteFaultSweep, AHandedOverFixtureThatReachesNothingNewIsNamed) {
  const SweptFixture probe{"restaurant", "caja", {"create_restaurant_order", "orden_sin_fila"},
                           static_cast<void (FaultSweep::*)()>(&WriteFaultSweep::open_user_box)};
  EXPECT_THAT(handover_faults(rows_on(probe), [] { return true; }),
              ::testing::ElementsAre("restaurant/caja: orden_sin_fila sin fila en su unidad",
                                     "restaurant/caja: create_restaurant_order escribe lo mismo que en la común"));
}

// The kitchen tests' paid prepaid orders, handed over by the restaurant's
// rows: the sweep runs toggle_kitchen_item on them too, where the last dish
// lets the order leave the kitchen and frees its table.
TEST_F(WriteFaultSweep, TheSweepRunsAUnitsRowsOnTheFixturesItHandsOver) {
  if (std::getenv("MQ_FAULT_SWEEP_UNITS") != nullptr) GTEST_SKIP() << "unidades elegidas";
  const auto all = fixture_rows();
  const SweepRow* shared = nullptr;
  const SweepRow* there = nullptr;
  for (const auto& served : all) {
    if (served.fixture->unit != std::string_view("restaurant") ||
        served.fixture->name != std::string_view("paid_prepaid_orders")) {
      continue;
    }
    for (std::size_t i = 0; i < served.rows.size(); ++i) {
      if (served.rows[i].name() != "toggle_kitchen_item") continue;
      shared = &served.shared[i];
      there = &served.rows[i];
    }
  }
  ASSERT_NE(there, nullptr) << "el barrido no corre la fila en la fixture de la cocina";
  const auto seated_after = [this](const SweepRow& row, int& writes) {
    restore(row);
    db::WriteFaults counted;
    EXPECT_TRUE(run_counted(row, counted).ok);
    writes = counted.writes;
    return int_of("SELECT active_orders_count FROM tables_local WHERE remote_id = 5");
  };
  int shared_writes = 0;
  int writes_there = 0;
  EXPECT_EQ(seated_after(*shared, shared_writes), 1);
  EXPECT_EQ(seated_after(*there, writes_there), 0);
  EXPECT_GT(writes_there, shared_writes);
}

// A commit the engine refuses, made to fail by the seam or by a deferred
// foreign key a trigger breaks: the command names what it was saving, in
// Spanish before the program's sentence for the engine's text, and leaves
// nothing written.
TEST_F(WriteFaultSweep, AFailedCommitIsToldInSpanishAndLeavesNothing) {
  // The context each answers, and a table its commit writes to.
  const std::map<std::string, std::pair<std::string, std::string>> saving = {
      {"create_sale", {"Error guardando la venta: ", "sales"}},
      {"create_expense", {"Error guardando el gasto: ", "expenses_local"}},
      {"register_receivable_payment", {"Error guardando el abono: ", "payment_sales"}},
      {"adjust_product_stock", {"Error guardando el ajuste de stock: ", "stock_adjustments_local"}},
  };
  std::map<std::string, const SweepRow*> found;
  const auto units = swept_units();
  for (const auto& unit : units) {
    for (const auto& row : unit.rows) {
      if (saving.count(row.command)) found[row.command] = &row;
    }
  }
  ASSERT_EQ(found.size(), saving.size());
  for (const auto& [command, expected] : saving) {
    const auto& [context, table] = expected;
    SCOPED_TRACE(command);
    const SweepRow& row = *found[command];
    restore(row);
    std::uint64_t before = checksum();
    db::WriteFaults seam{.fail_matching = "COMMIT"};
    auto answer = run_counted(row, seam);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(seam.failed_sql, "COMMIT");
    EXPECT_THAT(answer.json, ::testing::StartsWith("\"" + context + db::kWriteFaultMessage));
    EXPECT_EQ(checksum(), before);

    restore(row);
    exec(std::string("CREATE TABLE fault_parent (id INTEGER PRIMARY KEY); ") +
         "CREATE TABLE fault_child (parent INTEGER REFERENCES fault_parent (id) DEFERRABLE INITIALLY DEFERRED); "
         "CREATE TRIGGER fault_orphan AFTER INSERT ON " +
         table + " BEGIN INSERT INTO fault_child VALUES (1); END;");
    before = checksum();
    answer = call(row.command, row.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_THAT(answer.json, ::testing::StartsWith("\"" + context + "el registro depende de otro que no existe."));
    EXPECT_EQ(checksum(), before);
  }
}

// The sweep keeps its last hashes and leaves out a restore while nothing was
// committed: each change must still be seen, whichever road it takes.
TEST_F(WriteFaultSweep, TheKeptHashesAndRestoresSeeEveryChange) {
  const SweepRow plain{"get_units", Json::object()};
  const std::string live = live_file().string();
  struct Change {
    const char* name;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"on the program's connection", [this] { exec("UPDATE app_meta SET value = 'otra' WHERE key = 'device_id'"); }},
      {"by another connection",
       [&] {
         auto other = db::open_outside_connection(live);
         ASSERT_TRUE(other.ok());
         ASSERT_TRUE((*other)->exec("UPDATE app_meta SET value = 'otra' WHERE key = 'device_id'").ok());
         ASSERT_TRUE((*other)->close().ok());
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    restore(plain);
    const std::uint64_t before = checksum();
    const auto columns_before = column_hashes();
    EXPECT_EQ(checksum(), before);
    change.make();
    EXPECT_NE(checksum(), before);
    EXPECT_NE(column_hashes(), columns_before);
    restore(plain);
    EXPECT_EQ(checksum(), before);
    EXPECT_EQ(column_hashes(), columns_before);
  }
}
// The other argument sets of a reader whose arguments take it on another
// road than its row's (another read, a printer found from the settings).
const std::map<std::string, std::vector<Json>>& reader_roads() {
  static const std::map<std::string, std::vector<Json>> roads = {
      {"print_escpos_bytes", {{{"printerName", "Caja"}, {"bytesBase64", "G0A="}, {"openDrawer", true}}}},
      {"open_cash_drawer", {Json::object(), {{"printerName", "Caja"}}}},
  };
  return roads;
}

// Each runs, with every argument set that changes its road, while the test
// holds the writer, unless listed as reading on it: it reads on a connection
// of its own, so no long read of it holds up the till.
TEST_F(WriteFaultSweep, TheReadersWriteNothing) {
  for (const auto& name : kReadsOnTheWriter) EXPECT_TRUE(kWritesNothing.count(name)) << name;
  for (const auto& [name, roads] : reader_roads()) EXPECT_TRUE(kWritesNothing.count(name)) << name;
  for (const auto& row : readers()) {
    SCOPED_TRACE(row.command);
    std::vector<Json> roads{row.args};
    if (const auto more = reader_roads().find(row.command); more != reader_roads().end()) {
      roads.insert(roads.end(), more->second.begin(), more->second.end());
    }
    for (const auto& args : roads) {
      SCOPED_TRACE(json::write_value(args));
      SweepRow on_road = row;
      on_road.args = args;
      restore(on_road);
      db::WriteFaults faults;
      const auto answer = kReadsOnTheWriter.count(row.command) ? run_counted(on_road, faults)
                                                               : run_beside_held_writer(on_road, faults);
      EXPECT_EQ(answer.ok, !kRefusalsWriteNothing.count(row.command)) << answer.json;
      EXPECT_EQ(faults.writes, 0) << faults.failed_sql;
    }
  }
}

// A command that only reads, with each of its reads failing in turn (past
// a statement's first row too), once and from there on: it refuses, saying
// in Spanish what it was reading, or answers what a clean run answers;
// never a default in place of what it could not read. CI fails this run's
// round of the steps, the script every one.
TEST_F(WriteFaultSweep, AFailedReadOfACommandThatOnlyReadsRefusesInSpanish) {
  int runs = 0;
  for (const auto& row : readers()) {
    SCOPED_TRACE(row.command);
    restore(row);
    db::WriteFaults counted{.every_row = full_fault_sweep()};
    const auto clean = run_counted(row, counted);
    if (!clean.ok) continue;  // refused whatever it is given
    for (const bool stays : {false, true}) {
      for (int n = 1; n <= counted.steps; ++n) {
        if (!in_this_round(row.command, n)) continue;
        SCOPED_TRACE((stays ? "desde la lectura " : "lectura ") + std::to_string(n) + " de " +
                     std::to_string(counted.steps));
        ++runs;
        restore(row);
        db::WriteFaults faults{.fail_at = n, .stays = stays, .reads = true, .every_row = full_fault_sweep()};
        const auto answer = run_counted(row, faults);
        if (expected_fault(row.name(), faults.failed_sql, stays) != nullptr) continue;
        if (answer.ok) {
          EXPECT_EQ(answer.json, clean.json) << "respondió otra cosa en lugar de lo que no pudo leer\n  "
                                             << faults.failed_sql;
          continue;
        }
        EXPECT_FALSE(answer.json.starts_with(std::string("\"") + db::kWriteFaultMessage))
            << "rechazada sin decir qué leía: " << answer.json << "\n  " << faults.failed_sql;
      }
    }
  }
  std::cout << "lecturas fallidas de las órdenes que solo leen: " << runs << "\n";
}

// The LAN commands reach the machine's network: here only inside a network
// namespace of the test's own, entered before the program's threads start.
class WriteFaultSweepInOwnNetwork : public WriteFaultSweep {
 protected:
  void SetUp() override {
    const std::string why = testing::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    WriteFaultSweep::SetUp();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    lan::stop_lan_server();
    WriteFaultSweep::TearDown();
  }
};

TEST_F(WriteFaultSweepInOwnNetwork, TheLanReadersWriteNothing) {
  for (const auto& row : lan_readers()) {
    SCOPED_TRACE(row.command);
    restore(row);
    db::WriteFaults faults;
    const auto answer = run_beside_held_writer(row, faults);
    const bool served = lan::for_test_running_lan_port().has_value();
    lan::stop_lan_server();
    EXPECT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(faults.writes, 0) << faults.failed_sql;
    EXPECT_EQ(served, row.command == std::string_view("lan_start_server"));
  }
}

// A command that puts another database in place of the running one, with
// each write failing in turn on whichever connection it runs (the running
// one, the new one, a staged file's check): it is refused with its sentence,
// the program stays on its own file, unchanged, the profile list is as it
// was, no file of the target is left for a later start to take up (the
// automatic copy of the running database, made first, stays), and a clean
// run straight after succeeds. A failure the migration of the new file only
// logs (a data migration, an index, the statistics) leaves the program on
// the new file, and the next start's migration completes it. Each run ends
// back on the program's own file.
TEST_F(WriteFaultSweep, EveryWriteOfADatabaseSwapFailsItWhole) {
  const std::filesystem::path original = database().data_dir() / "merquelia.db";
  ASSERT_EQ(live_file(), original);
  const auto run_following = [this](const SweepRow& row, db::WriteFaults& faults) {
    {
      auto guard = database().lock();
      db::arm_write_faults_following(&guard.conn(), &faults);
    }
    auto answer = call(row.command, row.args);
    db::arm_write_faults(nullptr, nullptr);
    return answer;
  };
  for (const auto& row : swap_rows()) {
    SCOPED_TRACE(row.command);
    restore(row);
    const std::uint64_t fixture = checksum();
    db::WriteFaults counted;
    EXPECT_EQ(run_following(row, counted).json, "null");
    EXPECT_NE(checksum(), fixture) << "la base en marcha no cambió";
    const std::filesystem::path target = live_file();
    const auto once = column_hashes(false);
    back_on_original();
    // The columns two clean runs fill differently.
    restore(row);
    db::WriteFaults again;
    EXPECT_EQ(run_following(row, again).json, "null");
    const auto made_up_list = differing(once, column_hashes(false), {});
    const std::set<std::string> made_up(made_up_list.begin(), made_up_list.end());
    back_on_original();
    const std::vector<int> failing = swap_writes_to_fail(counted.writes);
    for (const int n : failing) {
      SCOPED_TRACE("escritura " + std::to_string(n) + " de " + std::to_string(counted.writes));
      restore(row);
      const std::uint64_t before = checksum();
      const auto files = data_files();
      db::WriteFaults faults{.fail_at = n};
      const auto answer = run_following(row, faults);
      if (answer.ok) {
        // Left for the next start, which migrates the active file again.
        EXPECT_EQ(live_file(), target) << faults.failed_sql;
        const auto migrated = db::migrate(database());
        EXPECT_TRUE(migrated.ok()) << migrated.error().message;
        EXPECT_THAT(differing(once, column_hashes(false), made_up), ::testing::IsEmpty())
            << "la próxima salida no lo completa\n  " << faults.failed_sql;
        back_on_original();
        continue;
      }
      EXPECT_NE(answer.json, "\"" + std::string(db::kWriteFaultMessage) + "\"") << "sin su frase";
      EXPECT_EQ(live_file(), original) << faults.failed_sql;
      EXPECT_EQ(checksum(), before) << faults.failed_sql;
      EXPECT_EQ(data_files(), files) << faults.failed_sql;
      EXPECT_EQ(call(row.command, row.args).json, "null") << "la vez siguiente\n  " << faults.failed_sql;
      back_on_original();
    }
    std::cout << row.command << ": " << counted.writes << " escrituras, " << failing.size() << " fallidas\n";
  }
}

// Each repair step of the self-heal is kept or dropped alone and the answer
// names the ones applied: with each write failing in turn, the answer names
// every step but the one the write belongs to, the database is what those
// steps run apart leave, and a run straight after repairs the rest. The sale
// recovery is named in no answer: its failure leaves the events for the next
// run.
TEST_F(WriteFaultSweep, EachSelfHealStepIsKeptOrDroppedAlone) {
  const SweepRow row = self_heal_row();
  restore(row);
  db::WriteFaults counted;
  const auto first = run_counted(row, counted);
  ASSERT_TRUE(first.ok) << first.json;
  const std::vector<std::string> all = applied_steps(first);
  ASSERT_FALSE(all.empty()) << first.json;
  const auto once = column_hashes(false);
  // The columns two clean runs fill differently.
  restore(row);
  db::WriteFaults again;
  ASSERT_TRUE(run_counted(row, again).ok);
  const auto made_up_list = differing(once, column_hashes(false), {});
  const std::set<std::string> made_up(made_up_list.begin(), made_up_list.end());
  // The steps apart leave what the command does: each write has its step.
  restore(row);
  const std::vector<int> per_step = heal_apart(all, true);
  EXPECT_THAT(differing(once, column_hashes(false), made_up), ::testing::IsEmpty());
  // The fixture gives the permissions and the recovery something to do.
  ASSERT_GT(per_step.front(), 1);
  ASSERT_GT(per_step.back(), 1);
  std::vector<std::size_t> step_of_write;
  for (std::size_t s = 0; s < per_step.size(); ++s) step_of_write.insert(step_of_write.end(), per_step[s], s);
  ASSERT_EQ(static_cast<int>(step_of_write.size()), counted.writes);
  std::cout << "schema_refresh_self_heal: " << counted.writes << " escrituras\n";
  for (int n = 1; n <= counted.writes; ++n) {
    const std::size_t failed = step_of_write[static_cast<std::size_t>(n - 1)];
    const bool in_recovery = failed == all.size();
    SCOPED_TRACE("escritura " + std::to_string(n) + " de " + std::to_string(counted.writes) + ", paso " +
                 (in_recovery ? std::string("recuperación de ventas") : all[failed]));
    restore(row);
    db::WriteFaults faults{.fail_at = n};
    const auto answer = run_counted(row, faults);
    ASSERT_TRUE(answer.ok) << answer.json << "\n  " << faults.failed_sql;
    std::vector<std::string> kept = all;
    if (!in_recovery) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(failed));
    EXPECT_EQ(applied_steps(answer), kept) << faults.failed_sql;
    const auto left = column_hashes(false);
    db::WriteFaults clean;
    const auto next = run_counted(row, clean);
    EXPECT_EQ(applied_steps(next), all) << next.json;
    EXPECT_THAT(differing(once, column_hashes(false), made_up), ::testing::IsEmpty())
        << "la vez siguiente no repara lo que faltó\n  " << faults.failed_sql;
    restore(row);
    heal_apart(kept, !in_recovery);
    EXPECT_THAT(differing(left, column_hashes(false), made_up), ::testing::IsEmpty())
        << "la base no es la de los pasos nombrados\n  " << faults.failed_sql;
  }
}

// A unit's rows sweep the commands its own folder registers (a LAN row the
// rows the LAN table gets there), so every row stands beside the tests of the
// unit it sweeps.
TEST_F(WriteFaultSweep, EachUnitSweepsTheCommandsItRegisters) {
  std::map<std::string, std::string> unit_of;  // the row's name -> the folder registering it
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(MQ_SOURCE_DIR) / "src" / "commands")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string unit = entry.path().parent_path().filename().string();
    for (const auto& [mark, prefix] : {std::pair<std::string, std::string>{"CMD(\"", ""}, {"add_lan({\"", "lan "}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const auto begin = at + mark.size();
        unit_of[prefix + text.substr(begin, text.find('"', begin) - begin)] = unit;
      }
    }
  }
  std::vector<std::string> strays;
  const auto check = [&](const std::string& unit, const SweepRow& row) {
    const auto found = unit_of.find(row.name());
    if (found == unit_of.end() || found->second != unit) {
      strays.push_back(row.name() + " en " + unit + ", de " + (found == unit_of.end() ? "?" : found->second));
    }
  };
  for (const auto& unit : swept_units()) {
    for (const auto& row : unit.rows) check(unit.unit, row);
  }
  // A fixture's rows too: one of a terminal is the LAN row of its command.
  for (const auto& served : fixture_rows()) {
    for (const auto& row : served.rows) check(served.fixture->unit, row);
  }
  EXPECT_THAT(strays, ::testing::IsEmpty());
}

TEST_F(WriteFaultSweep, EveryRegisteredCommandIsInExactlyOneList) {
  command::CommandTable table;
  startup::StartupSteps steps;
  register_all(table, steps);
  // name -> the lists naming it; a command swept on several fixtures of its
  // unit is in that unit's list once.
  std::map<std::string, std::set<std::string>> lists;
  for (const auto& unit : swept_units()) {
    for (const auto& row : unit.rows) {
      // A LAN row is not a command of the page's table.
      if (!row.lan_session) lists[row.command].insert(std::string("barrido ") + unit.unit);
    }
  }
  lists[self_heal_row().command].insert("barrido de la reparación");
  for (const auto& row : swap_rows()) lists[row.command].insert("barrido de los cambios de base");
  for (const auto& name : kWritesNothing) lists[name].insert("kWritesNothing");
  std::set<std::string> reader_rows;
  for (const auto& row : readers()) reader_rows.insert(row.command);
  for (const auto& row : lan_readers()) reader_rows.insert(row.command);
  EXPECT_EQ(reader_rows, kWritesNothing) << "cada orden que no escribe tiene su fila de prueba";
  std::vector<std::string> faults;
  std::set<std::string> registered;
  for (const auto& row : table.rows()) {
    const std::string name(row.name);
    registered.insert(name);
    if (!lists.count(name)) faults.push_back(name + ": sin fila ni lista");
    // The page runs a read beside its command thread: only what writes nothing.
    if (row.kind == command::Kind::Read && !kWritesNothing.count(name)) faults.push_back(name + ": Read y escribe");
    // The binding row states what the sweep finds: docs/commands.tsv's write mark is read from it.
    if (row.writes() == (kWritesNothing.count(name) > 0)) {
      faults.push_back(name + (row.writes() ? ": no escribe y su fila no lo dice" : ": escribe y su fila dice que no"));
    }
    if (row.kind == command::Kind::Sync && kWritesNothing.count(name) && !kWritesNothingOnTheCommandThread.count(name)) {
      faults.push_back(name + ": no escribe y no es Read");
    }
  }
  for (const auto& [name, where] : lists) {
    if (!registered.count(name)) faults.push_back(name + ": no es una orden registrada");
    if (where.size() > 1) faults.push_back(name + ": en " + ::testing::PrintToString(where));
  }
  EXPECT_THAT(faults, ::testing::IsEmpty());
}

}  // namespace
}  // namespace mq::testing
