#include "support/app_fixture.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fmt/format.h>
#include <future>
#include <mutex>
#include <system_error>

#include "commands/catalogue.hpp"
#include "platform/paths.hpp"
#include "startup/crash_records.hpp"
#include "support/disk_faults.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

void point_folders_at(const fs::path& home) {
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  // The secret store keeps its key here; never the real user's.
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
}

fs::path data_folder_of(const fs::path& home) { return home / "data" / platform::kAppIdentifier; }

int schema_version_of(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    version = sqlite3_column_int(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return version;
}

// A consistent copy of a database that another connection (the error-log
// writer's) may still hold open in WAL mode. The backup gives the copy a
// schema version of its own; it gets the original's back, so that a start
// on the copy finds the schema check the first start recorded and does not
// run the whole pass again, as a later start of the program does not.
void backup_database(const fs::path& from, const fs::path& to) {
  sqlite3* source = nullptr;
  sqlite3* target = nullptr;
  bool ok = sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    ok = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    ok = sqlite3_backup_finish(backup) == SQLITE_OK && ok;
  }
  const int version = ok ? schema_version_of(source) : -1;
  ok = ok && version >= 0 &&
       sqlite3_exec(target, ("PRAGMA schema_version = " + std::to_string(version)).c_str(), nullptr, nullptr,
                    nullptr) == SQLITE_OK &&
       schema_version_of(target) == version;
  sqlite3_close(source);
  ok = sqlite3_close(target) == SQLITE_OK && ok;
  if (!ok) {
    ADD_FAILURE() << "no template copy of " << from;
    std::abort();
  }
}

// Files of a data folder as a first start leaves them; WAL side files are
// not needed. A database still open elsewhere is copied through the backup
// API.
void copy_data_folder(const fs::path& from, const fs::path& to, bool live) {
  fs::create_directories(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path relative = fs::relative(entry.path(), from);
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) {
      fs::create_directories(to / relative);
    } else if (name.ends_with("-wal") || name.ends_with("-shm")) {
      continue;
    } else if (live && name.ends_with(".db")) {
      backup_database(entry.path(), to / relative);
    } else {
      fs::copy_file(entry.path(), to / relative, fs::copy_options::overwrite_existing);
    }
  }
}

// The test program's identity: a rebuilt program (new schema, migrations or
// start-up code) gets a template of its own.
std::string program_key() {
  struct stat st {};
  if (::stat("/proc/self/exe", &st) != 0) return "unknown";
  return fmt::format("{}-{}-{}", st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Runs the real first start once in a scratch home and keeps its data folder.
void make_template(const fs::path& target) {
  TempDir scratch;
  point_folders_at(scratch.path());
  {
    async::WorkerPool pool(1);
    auto app = setup_app(pool, register_all);
    if (!app.ok()) {
      ADD_FAILURE() << "template start-up: " << app.error().message;
      std::abort();
    }
    pool.join();
  }
  const fs::path staging = fs::path(target.string() + ".tmp." + std::to_string(::getpid()));
  fs::remove_all(staging);
  copy_data_folder(data_folder_of(scratch.path()), staging, true);
  fs::rename(staging, target);
}

// The data folder of a migrated first start, made once per test program and
// shared by every process of it (a file lock keeps parallel runs from making
// it twice).
const fs::path& template_data_folder() {
  static const fs::path folder = [] {
    const fs::path root = MQ_TEST_TEMPLATE_ROOT;
    fs::create_directories(root);
    const fs::path target = root / program_key();
    const int lock = ::open((root / ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) std::abort();
    if (!fs::exists(target)) {
      // Older programs' templates are of no further use.
      for (const auto& old : fs::directory_iterator(root)) {
        if (old.path().filename() != ".lock") fs::remove_all(old.path());
      }
      make_template(target);
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return target;
  }();
  return folder;
}

}  // namespace

std::future<command::Answer> start_call(const command::Dispatcher& dispatcher, const command::Shell& shell,
                                        std::string name, command::Payload args) {
  auto answered = std::make_shared<std::promise<command::Answer>>();
  auto answer = answered->get_future();
  command::Invocation inv;
  inv.name = std::move(name);
  inv.args = std::move(args);
  inv.reply = command::Reply([answered](command::Answer a) { answered->set_value(std::move(a)); });
  dispatcher.dispatch(shell, std::move(inv));
  return answer;
}

command::Answer call_through(const command::Dispatcher& dispatcher, const command::Shell& shell,
                             std::string name, command::Payload args) {
  return start_call(dispatcher, shell, std::move(name), std::move(args)).get();
}

UnitRegistration AppFixture::units() const { return register_all; }

void AppFixture::SetUp() {
  // Before the program opens its database, so that the disk may fail under it.
  install_disk_fault_vfs();
  const fs::path& prepared = template_data_folder();
  copy_data_folder(prepared, data_folder_of(m_home.path()), false);
  point_folders_at(m_home.path());
  m_pool = std::make_unique<async::WorkerPool>(2);
  auto app = setup_app(*m_pool, units());
  ASSERT_TRUE(app.ok()) << app.error().message;
  m_app = std::move(app).value();
}

void AppFixture::TearDown() {
  drop_program();
  // The next test's start-up records its own folders.
  startup::for_test_forget_crash_records();
}

void AppFixture::drop_program() {
  if (m_pool) m_pool->join();
  m_app.reset();
  m_pool.reset();
}

void AppFixture::end_program(const std::function<void()>& before_join) {
  // Ended already: restart_program then only starts it.
  if (!m_app) return;
  (void)m_app->shut_down();
  m_app.reset();
  if (before_join) before_join();
  m_pool->join();
  m_pool.reset();
}

void AppFixture::restart_program() {
  end_program();
  start_program();
}

void AppFixture::start_program() {
  startup::for_test_forget_crash_records();
  m_pool = std::make_unique<async::WorkerPool>(2);
  auto app = setup_app(*m_pool, units());
  ASSERT_TRUE(app.ok()) << app.error().message;
  m_app = std::move(app).value();
}

command::Answer AppFixture::call(std::string name, json::Json args) {
  return call_through(m_app->dispatcher(), m_app->shell(), std::move(name), std::move(args));
}

command::Answer AppFixture::call_bytes(std::string name) {
  return call_through(m_app->dispatcher(), m_app->shell(), std::move(name),
                      command::RawPayload{{0x01, 0x02}});
}

}  // namespace mq::testing
