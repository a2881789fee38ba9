/*
 * Registers fuzz targets by name, picks one from the name the process was started under, and sends
 * each input to it. Registration fills a map during static initialisation; LLVMFuzzerInitialize
 * then looks up the target and runs its start function, if it has one, before
 * LLVMFuzzerTestOneInput receives data. The shared company database is built once, copied into
 * memory, and copied back after a step that committed something. A second connection detects those
 * commits, so a step that reports failure can be held to having written nothing. A broken check
 * ends in abort().
 */
#include "support/fuzz_support.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "cloud/device_id.hpp"
#include "cloud/sync_session.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace mq::fuzz {
namespace fs = std::filesystem;

// The precision in `%.*s` is needed because a string_view need not end in a null byte. abort()
// runs no atexit handlers, so the scratch folder stays on disk after a broken promise.
void fail(std::string_view what) {
  std::fprintf(stderr, "\n*** promise broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

// Only stdout is redirected; stderr stays open for the message fail() prints. Where /dev/null
// cannot be opened, the output simply stays as it was.
void quiet_console() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    std::fflush(stdout);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

namespace {

struct TargetEntry {
  OneInput one_input = nullptr;
  Start start = nullptr;
};

// A function-local static, because registrations run from static initialisers in other translation
// units, whose order is unspecified; the first caller constructs the map.
std::map<std::string, TargetEntry, std::less<>>& targets() {
  static std::map<std::string, TargetEntry, std::less<>> all;
  return all;
}

// Points into the map, whose nodes do not move when other entries are added. Null until
// LLVMFuzzerInitialize sets it.
const TargetEntry* chosen_target = nullptr;

}  // namespace

// operator[] creates the entry if needed, so a target and its start function may register in
// either order.
bool add_target(std::string_view name, OneInput one_input) {
  targets()[std::string(name)].one_input = one_input;
  return true;
}

bool add_target_start(std::string_view name, Start start) {
  targets()[std::string(name)].start = start;
  return true;
}

const fs::path& scratch_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "mq-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no scratch folder");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(scratch_folder(), ignored);
    });
    return fs::path(pattern);
  }();
  return folder;
}

fs::path fresh_folder(std::string_view name) {
  const fs::path folder = scratch_folder() / name;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder);
  return folder;
}

std::string source_file(std::string_view relative) {
  const fs::path path = fs::path(MQ_SOURCE_DIR) / relative;
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("fixture missing: " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cast keeps bytes from 0x80 up from turning negative where char is signed. With count 4, the
// byte '7' (55) gives 55 % 4 = 3. `count` must not be zero, and the returned rest points into the
// caller's input.
Choice choose(std::string_view input, std::size_t count) {
  if (input.empty()) return {0, input};
  return {static_cast<unsigned char>(input[0]) % count, input.substr(1)};
}

// "404\nabc" gives status 404 and body "abc"; "200\n" gives an empty body. On a false return
// `body` is untouched, but `status` may hold a partial number: "4x4\n" leaves 4.
bool read_status_line(std::string_view text, std::uint16_t& status, std::string_view& body) {
  if (text.size() < 4 || text[3] != '\n') return false;
  status = 0;
  for (const char c : text.substr(0, 3)) {
    if (c < '0' || c > '9') return false;
    status = static_cast<std::uint16_t>(status * 10 + (c - '0'));
  }
  body = text.substr(4);
  return true;
}

// A copy of the company file as it was made, and a second connection on the
// file that sees every commit of the first one in its data version.
struct CompanyDatabase::Copies {
  sqlite3* pristine = nullptr;
  sqlite3* watch = nullptr;
  sqlite3_stmt* version = nullptr;

  std::int64_t data_version() {
    if (sqlite3_step(version) != SQLITE_ROW) fail("data_version unreadable");
    const std::int64_t value = sqlite3_column_int64(version, 0);
    sqlite3_reset(version);
    return value;
  }
  // The statement goes first: sqlite3_close refuses a connection that still has unfinalized
  // statements.
  ~Copies() {
    sqlite3_finalize(version);
    sqlite3_close(watch);
    sqlite3_close(pristine);
  }
};

namespace {

// Replaces the whole content of `to`; -1 copies all remaining pages in a single step.
void copy_database(sqlite3* from, sqlite3* to) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr || sqlite3_backup_step(backup, -1) != SQLITE_DONE) fail("database copy failed");
  if (sqlite3_backup_finish(backup) != SQLITE_OK) fail("database copy failed");
}

template <class T>
void must(const Result<T>& done, std::string_view step) {
  if (!done.ok()) fail(std::string(step) + ": " + done.error().message);
}

}  // namespace

// Only the first call's `prepare` has any effect; later ones are ignored. The object is never
// deleted, so its destructor does not run at exit.
CompanyDatabase& CompanyDatabase::shared(const std::function<void(db::Conn&)>& prepare) {
  static CompanyDatabase* made = new CompanyDatabase(prepare);
  return *made;
}

CompanyDatabase::CompanyDatabase(const std::function<void(db::Conn&)>& prepare) : m_copies(std::make_unique<Copies>()) {
  const fs::path folder = fresh_folder("company");
  const fs::path file = folder / "merquelia.db";
  auto opened = db::open_database(file, folder);
  if (!opened.ok()) fail("company database: " + opened.error().message);
  m_database = std::move(opened).value();
  must(db::migrate(*m_database), "migrate");

  const std::string now = time::now_rfc3339();
  std::string device_id;
  {
    auto guard = m_database->lock();
    auto& c = guard.conn();
    must(db::execute(c, "",
                     "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
                     "user_name, user_email, user_type, company_ruc, company_name, type_company_json) VALUES (1, "
                     "?1, ?2, 'token', ?3, 'Ana Pérez', 'ana@example.com', 'owner', '0991234567001', "
                     "'Comercial Ana S.A.', '[\"general\"]')",
                     kUserId, kCompanyId, now),
         "session");
    must(db::execute(c, "",
                     "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', ?1, ?2), "
                     "('sync_mode', 'cloud', ?2), ('cloud_access_token', 'token', ?2)",
                     std::to_string(kCompanyId), now),
         "settings");
    auto device = cloud::current_device_id(c);
    if (!device.ok()) fail("device id: " + device.error().message);
    device_id = std::move(device).value();
  }
  auto data = bootstrap::read_bootstrap_answer(source_file("tests/fakes/bootstrap_answer.json"));
  if (!data.ok()) fail("stored bootstrap answer: " + data.error().message);
  cloud::SyncSession session;
  {
    auto guard = m_database->lock();
    auto loaded = cloud::load_sync_session(guard.conn());
    if (!loaded.ok()) fail("sync session: " + loaded.error().message);
    session = std::move(loaded).value();
  }
  must(bootstrap::import_bootstrap(RequestCtx::local(), *m_database, *data, session, device_id), "bootstrap");

  // Must come before the pristine copy is taken, or the first restore would wipe the prepared
  // rows.
  if (prepare) {
    auto guard = m_database->lock();
    prepare(guard.conn());
  }
  if (sqlite3_open(":memory:", &m_copies->pristine) != SQLITE_OK) fail("no pristine copy");
  {
    auto guard = m_database->lock();
    copy_database(guard.conn().raw(), m_copies->pristine);
  }
  if (sqlite3_open_v2(file.c_str(), &m_copies->watch, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(m_copies->watch, "PRAGMA data_version", -1, &m_copies->version, nullptr) != SQLITE_OK) {
    fail("no watching connection");
  }
}

CompanyDatabase::~CompanyDatabase() = default;

// The step must release its database lock before returning, since the lock is taken again here for
// the checks. Restoring is itself a commit that `watch` sees, so the baseline is read anew on each
// run.
void CompanyDatabase::run(const std::function<bool(db::Database&)>& step) {
  const std::int64_t before = m_copies->data_version();
  const bool succeeded = step(*m_database);
  auto guard = m_database->lock();
  require(!guard.conn().in_transaction(), "a transaction was left open");
  const std::int64_t after = m_copies->data_version();
  if (!succeeded) require(after == before, "a refused input committed a change");
  if (after != before) {
    // SQLite will not start a backup into a connection with an open read transaction, which an
    // unfinished statement would hold.
    guard.conn().clear_statement_cache();
    copy_database(m_copies->pristine, guard.conn().raw());
  }
}

}  // namespace mq::fuzz

// The target is the name the program was started under.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using namespace mq::fuzz;
  // Started as /tmp/out/sync_answer_fuzz, the name is sync_answer_fuzz.
  const std::string name = *argc > 0 ? fs::path((*argv)[0]).filename().string() : "";
  const auto found = targets().find(name);
  // An entry can exist without an input function when only a start function was registered under
  // that name.
  if (found == targets().end() || found->second.one_input == nullptr) {
    std::fprintf(stderr, "No existe el objetivo de fuzzing '%s'; los hay:", name.c_str());
    for (const auto& [known, entry] : targets()) std::fprintf(stderr, " %s", known.c_str());
    std::fprintf(stderr, "\n");
    std::exit(2);
  }
  chosen_target = &found->second;
  quiet_console();
  if (chosen_target->start != nullptr) chosen_target->start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return mq::fuzz::chosen_target->one_input(data, size);
}
