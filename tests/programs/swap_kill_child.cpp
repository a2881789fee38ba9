// Serves the tests that kill processes while they copy the live database or
// swap a restored file in. For each byte read on standard input: 'g' forks a
// worker and writes its pid to descriptor 4; 'w' waits for the last worker
// and writes 'd' to descriptor 3. A worker writes one byte to descriptor 3 at
// each point of its work and goes on until it is killed:
//   restore ACTIVE OLD NEW SEED  swaps OLD and NEW in turn in as ACTIVE, the
//                                way a restore does (a private copy, then the
//                                swap); once the live connection has let go
//                                of ACTIVE it plants beside it a log made
//                                from ACTIVE itself: harmless to that file,
//                                visible in the other one were it read there;
//                                and before each swap it plants the same log
//                                under the staged file's name, as a swap
//                                killed while checking its file leaves one
//   copy ACTIVE COPY             adds a row to table "ventas" of ACTIVE, then
//                                copies ACTIVE to COPY, for ever
// Forking from this small single-threaded process keeps a few hundred kills
// within seconds; the test process is large and would pay for every fork.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/command/gate.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "error_log/error_log.hpp"
#include "platform/file_sync.hpp"
#include "database_files/database_file.hpp"
#include "database_files/db_profiles.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mq;

constexpr int kProgressFd = 3;
constexpr int kPidFd = 4;

void report_progress() {
  if (::write(kProgressFd, "p", 1) != 1) ::_exit(4);
}

// A few microseconds of work of random length, so that kills land inside
// steps and not only at their edges.
void spin(std::mt19937& rng) {
  volatile unsigned sink = 0;
  for (unsigned i = rng() % 20000; i > 0; --i) sink = sink + i;
}

std::string marker_of(db::Database& db) {
  auto guard = db.lock();
  auto stmt = guard.conn().prepare("SELECT value FROM app_meta WHERE key = 'marca'");
  if (!stmt.ok() || !stmt->step().value()) ::_exit(10);
  return stmt->text(0);
}

// A write-ahead log, put at `log`, that rewrites the marker row of a copy of
// `file` with its own value.
void plant_log_of_itself(const fs::path& file, const std::string& marker, const fs::path& log) {
  const fs::path scratch = file.parent_path() / "ajena";
  fs::create_directories(scratch);
  const fs::path copy = scratch / "ajena.db";
  if (!platform::copy_file_synced(file, copy).ok()) ::_exit(11);
  sqlite3* raw = nullptr;
  if (sqlite3_open(copy.c_str(), &raw) != SQLITE_OK) ::_exit(11);
  const std::string sql = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                          "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('marca', '" +
                          marker + "', 'x');";
  if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(11);
  // Taken while the connection holds it: its close would fold it in.
  if (!platform::copy_file_synced(copy.string() + "-wal", log).ok()) ::_exit(11);
  sqlite3_close(raw);
}

[[noreturn]] void restore_for_ever(const fs::path& active, const fs::path& old_file, const fs::path& new_file,
                                   unsigned seed) {
  std::mt19937 rng(seed);
  auto opened = db::open_database(active, active.parent_path());
  if (!opened.ok()) ::_exit(5);
  db::Database& db = *opened.value();
  command::Gate gate;
  error_log::ErrorLog side_log;  // never started
  std::string marker;
  database_files::for_test_set_swap_step_hook([&](database_files::SwapStep step) -> Result<void> {
    report_progress();
    spin(rng);
    if (step == database_files::SwapStep::Stage) plant_log_of_itself(active, marker, active.string() + ".incoming-wal");
    if (step == database_files::SwapStep::KeepPrevious) plant_log_of_itself(active, marker, active.string() + "-wal");
    return success();
  });
  const fs::path prepared = active.parent_path() / "preparada.db";
  for (;;) {
    marker = marker_of(db);
    if (!platform::copy_file_synced(marker == "vieja" ? new_file : old_file, prepared).ok()) ::_exit(6);
    report_progress();
    auto road = gate.close_for_swap(database_files::kSwapWait);
    if (!road.ok()) ::_exit(7);
    database_files::DatabaseSwap swap;
    swap.file = active;
    swap.replacement = prepared;
    swap.error_log = &side_log;
    if (!database_files::swap_database_file(db, road.value(), swap).ok()) ::_exit(8);
  }
}

[[noreturn]] void copy_for_ever(const fs::path& active, const fs::path& copy) {
  auto opened = db::open_database(active, active.parent_path());
  if (!opened.ok()) ::_exit(5);
  db::Database& db = *opened.value();
  for (;;) {
    {
      auto guard = db.lock();
      if (!guard.conn().exec("INSERT INTO ventas (n) SELECT count(*) FROM ventas").ok()) ::_exit(6);
    }
    report_progress();
    if (!database_files::copy_live_database(db, copy).ok()) ::_exit(7);
    report_progress();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!(mode == "restore" && argc == 6) && !(mode == "copy" && argc == 4)) return 2;
  pid_t worker = 0;
  char command = 0;
  for (unsigned round = 0; ::read(STDIN_FILENO, &command, 1) == 1; ++round) {
    if (command == 'w') {
      if (worker > 0) ::waitpid(worker, nullptr, 0);
      worker = 0;
      if (::write(kProgressFd, "d", 1) != 1) return 5;
      continue;
    }
    worker = ::fork();
    if (worker == 0) {
      if (mode == "restore") restore_for_ever(argv[2], argv[3], argv[4], std::stoul(argv[5]) + round);
      copy_for_ever(argv[2], argv[3]);
    }
    if (worker < 0 || ::write(kPidFd, &worker, sizeof worker) != sizeof worker) return 6;
  }
  if (worker > 0) ::waitpid(worker, nullptr, 0);
  return 0;
}
