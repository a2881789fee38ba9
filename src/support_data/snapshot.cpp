// The support snapshot's build: company test and read transaction on the
// source, the full copy by online backup (sanitised in a work file) or the
// logs-only form, the diagnostic tables, compaction into the output and the
// checks on it.
#include "core/failure/failure.hpp"
#include "support_data/support_snapshot.hpp"

#include <sqlite3.h>

#include <system_error>
#include <thread>

#include "core/text/integer.hpp"
#include "core/text/uuid.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/sanitize.hpp"
#include "support_data/snapshot_files.hpp"

namespace mq::support_data {
namespace {

namespace fs = std::filesystem;

// Builds the support file from a source opened read-only. One read transaction on the source
// covers the company test and the summary, while a full copy goes through a second connection into
// a work file beside the output, where it is sanitised and compacted. The diagnostic tables join
// that work file, or a fresh one when the copy failed, and VACUUM INTO then writes the output.
// Pages not yet sanitised stay in the work file, so it is deleted when the build falls back and
// again when it ends.
constexpr std::string_view kIntegrityText = "La copia de diagnóstico no pasó la comprobación de integridad.";
constexpr std::string_view kBackupTimeoutText = "El respaldo agotó su tiempo; se reintentará con conexión.";
constexpr std::string_view kUnreadableText = "No se pudo abrir la base para diagnóstico.";

int interrupt_past_deadline(void* arg) { return static_cast<const Deadline*>(arg)->passed() ? 1 : 0; }

// The work file goes with the engine's files beside it: a rollback journal
// holds the pages as they were before sanitising.
void remove_with_companions(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
  for (const char* suffix : {"-journal", "-wal", "-shm"}) fs::remove(file.string() + suffix, ignored);
}

Result<std::uint64_t> size_of(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return system_failure(ec);
  return static_cast<std::uint64_t>(size);
}

Result<void> check_integrity(db::Conn& c, std::string_view not_ok_text) {
  if (TRY(snapshot_integrity_text(c)) != "ok") return Error{std::string(not_ok_text)};
  return success();
}

// VACUUM INTO refuses a target that exists with content and fails inside a transaction, so an
// earlier output must be removed and the work connection's changes committed before this call.
Result<void> vacuum_into(db::Conn& work, const fs::path& output) {
  auto st = TRY(work.prepare("VACUUM INTO ?1"));
  st.bind(1, output.string());
  if (auto done = st.run(); !done.ok()) return std::move(done).error();
  return success();
}

// A backup step is not an SQL statement that a progress handler could be relied on to interrupt,
// so the loop tests the deadline itself after each step that leaves pages to copy.
Result<void> backup_pages(db::Conn& from, db::Conn& to, const Deadline& deadline) {
  sqlite3_backup* backup = sqlite3_backup_init(to.raw(), "main", from.raw(), "main");
  if (backup == nullptr) return db::db_error(to, "Error preparando la copia de la base");
  Result<void> outcome = success();
  while (true) {
    const int rc = sqlite3_backup_step(backup, 128);
    if (rc == SQLITE_DONE) break;
    // SQLITE_OK means pages remain; BUSY and LOCKED may clear on another try. A write to the
    // source by another connection makes the backup start over, so the deadline is what ends a
    // copy that cannot catch up.
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (deadline.passed()) {
        outcome = Error{std::string(kBackupTimeoutText)};
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    outcome = Error{sqlite3_errstr(rc), ErrorKind::Database};
    break;
  }
  sqlite3_backup_finish(backup);
  return outcome;
}

Result<void> copy_full_database(const SnapshotInputs& in, const fs::path& work_path, const Deadline& deadline) {
  if (TRY(size_of(in.database)) > in.size_limit) return Error{std::string(kTooLargeText)};
  auto source = open_snapshot_conn(in.database, true, std::nullopt);
  if (!source.ok()) return Error{std::string(kUnreadableText)};
  TRY(exec_sql(*source.value().conn, "PRAGMA busy_timeout=2000"));
  auto work = TRY(open_snapshot_conn(work_path, false, deadline));
  TRY(backup_pages(*source.value().conn, *work.conn, deadline));
  // Measured again because pages still in the source's -wal file are missing from the first size
  // but land in the copy.
  if (TRY(size_of(work_path)) > in.size_limit) return Error{std::string(kTooLargeText)};
  // The copy's later changes must not leave a -wal file behind.
  TRY(exec_sql(*work.conn, "PRAGMA journal_mode=DELETE"));
  TRY(sanitize_snapshot(*work.conn, in.company_id));
  // VACUUM fails while another statement on the connection is in progress. It has to follow the
  // sanitising, since blanked values can survive in free pages until the file is rebuilt.
  work.conn->clear_statement_cache();
  TRY(exec_sql(*work.conn, "VACUUM;"));
  return check_integrity(*work.conn, kIntegrityText);
}

// Takes the work file as it finds it: after a good full copy the tables join the sanitised data,
// otherwise a new file is created for them. With check_deadline false only the test below is
// skipped; write_support_summary and the progress handlers still keep to the overall deadline.
Result<void> summary_into_output(db::Conn& source, const SnapshotInputs& in, const fs::path& work_path,
                                 bool multi_company, const Deadline& overall, bool check_deadline,
                                 std::string_view not_ok_text) {
  auto work = TRY(open_snapshot_conn(work_path, false, overall));
  TRY(write_support_summary(source, *work.conn, in.company_id, in.log_dir, multi_company, overall));
  if (check_deadline && overall.passed()) return Error{"SNAPSHOT_FAILED"};
  TRY(vacuum_into(*work.conn, in.output));
  TRY(work.conn->close());
  auto output = TRY(open_snapshot_conn(in.output, true, overall));
  return check_integrity(*output.conn, not_ok_text);
}

Result<SupportSnapshotOutcome> build_in(const SnapshotInputs& in, const fs::path& work_path, db::Conn& source,
                                        const Deadline& overall) {
  SupportSnapshotOutcome outcome;
  outcome.mode = "logs";
  outcome.multi_company = other_company_profiles(in.data_dir, in.company_id);
  if (in.mode == "full") {
    Result<void> copied = success();
    if (!in.context_unchanged()) {
      copied = Error{"CONTEXT_CHANGED"};
    } else {
      // The copy has 90 seconds of its own within the overall 120. Started at second 2, it gives
      // up at 92 and leaves about 28 for the logs-only form.
      copied = copy_full_database(in, work_path, Deadline{&in.clock, in.clock() + kFullCopyDeadline});
      if (copied.ok() && !in.context_unchanged()) copied = Error{"CONTEXT_CHANGED"};
    }
    if (copied.ok()) {
      outcome.mode = "full";
    } else {
      const std::string code = snapshot_error_code(copied.error().message);
      // Another company's data ends the whole build. Other failures fall back to the logs-only
      // form, even a changed context, which is tested once more before the outcome is returned.
      if (code == "FOREIGN_COMPANY") return copied.error();
      // The work file may hold unsanitised pages here; left in place, they would be carried into
      // the output together with the diagnostic tables.
      remove_with_companions(work_path);
      outcome.fallback_code = code;
    }
  }
  TRY(summary_into_output(source, in, work_path, outcome.multi_company, overall, true, kIntegrityText));
  // With the default limit a file of 104,857,600 bytes passes and one byte more does not. A
  // logs-only file has no smaller form to fall back to, so it fails.
  if (TRY(size_of(in.output)) > in.size_limit) {
    std::error_code ignored;
    fs::remove(in.output, ignored);
    if (outcome.mode == "logs") return Error{std::string(kTooLargeText)};
    // The old work file already has the support_ tables, and creating them in it a second time
    // would fail.
    remove_with_companions(work_path);
    TRY(summary_into_output(source, in, work_path, outcome.multi_company, overall, false, "SNAPSHOT_FAILED"));
    outcome.mode = "logs";
    outcome.fallback_code = "SNAPSHOT_TOO_LARGE";
  }
  if (!in.context_unchanged()) return Error{"CONTEXT_CHANGED"};
  return outcome;
}

}  // namespace

Result<SnapshotConn> open_snapshot_conn(const fs::path& file, bool read_only, std::optional<Deadline> deadline) {
  sqlite3* raw = nullptr;
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    constexpr std::string_view kOpening = "Error abriendo la copia de la base";
    Error failed = raw != nullptr ? db::engine_failure(sqlite3_extended_errcode(raw), sqlite3_errmsg(raw), kOpening)
                                  : db::engine_failure(rc, sqlite3_errstr(rc), kOpening);
    sqlite3_close(raw);
    return failed;
  }
  SnapshotConn out{std::make_unique<db::Conn>(raw), nullptr};
  if (deadline) {
    // Kept on the heap so that the address given to the progress handler stays the same when the
    // SnapshotConn is moved.
    out.deadline = std::make_unique<Deadline>(*deadline);
    sqlite3_progress_handler(raw, 1000, &interrupt_past_deadline, out.deadline.get());
  }
  return out;
}

Result<void> exec_sql(db::Conn& c, std::string_view sql) {
  if (auto done = c.exec(sql); !done.ok()) return std::move(done).error();
  return success();
}

Result<std::string> snapshot_integrity_text(db::Conn& c) {
  auto st = TRY(c.prepare("PRAGMA integrity_check"));
  if (!TRY(st.step())) return Error{"PRAGMA integrity_check no respondió.", ErrorKind::Database};
  return st.text(0);
}

// Goes by the wording of the Spanish texts, so rewording kForeignCompanyText or kTooLargeText can
// change the code given here. kBackupTimeoutText matches none of the tests and becomes
// SNAPSHOT_FAILED.
std::string snapshot_error_code(std::string_view failure) {
  if (failure.find("otra empresa") != std::string_view::npos) return "FOREIGN_COMPANY";
  if (failure.find("tamaño permitido") != std::string_view::npos) return "SNAPSHOT_TOO_LARGE";
  if (failure == "CONTEXT_CHANGED") return "CONTEXT_CHANGED";
  return "SNAPSHOT_FAILED";
}

// Doubt counts as true, which keeps log lines out of the snapshot: a profile that cannot be opened
// is taken for another company's. With two profiles, one storing 7 and one with no readable id,
// company 7 gets true; a lone profile without an id gives false.
bool other_company_profiles(const fs::path& data_dir, std::int64_t company_id) {
  const auto state = database_files::load_db_profiles(data_dir);
  for (const auto& profile : state.profiles) {
    auto opened = open_snapshot_conn(data_dir / profile.file, true, std::nullopt);
    if (!opened.ok()) return true;
    db::Conn& c = *opened.value().conn;
    sqlite3_busy_timeout(c.raw(), 100);
    std::optional<std::int64_t> stored;
    if (auto st = c.prepare("SELECT value FROM app_meta WHERE key='db_company_id'"); st.ok()) {
      auto row = st.value().step();
      if (row.ok() && row.value() && !st.value().is_null(0)) stored = text::parse_int64(st.value().text(0));
    }
    if (stored && *stored == company_id) continue;
    if (!stored && state.profiles.size() < 2) continue;
    return true;
  }
  return false;
}

Result<SupportSnapshotOutcome> build_support_snapshot(const SnapshotInputs& in) {
  const Deadline overall{&in.clock, in.clock() + kSnapshotDeadline};
  if (!in.context_unchanged()) return Error{"CONTEXT_CHANGED"};
  auto source = TRY(open_snapshot_conn(in.database, true, overall));
  db::Conn& src = *source.conn;
  TRY(exec_sql(src, "PRAGMA busy_timeout=2000"));
  // One read transaction for the company test and every read of the
  // summary: they all see one state, whatever the program writes meanwhile.
  TRY(exec_sql(src, "BEGIN DEFERRED"));
  TRY(check_single_company(src, in.company_id));
  const fs::path work_path = in.output.parent_path() / (text::random_uuid() + ".db");
  // Held without TRY so that a failed build also reaches the cleanup below. src refers to the
  // connection in source and must not be used after the reset.
  auto built = build_in(in, work_path, src, overall);
  src.clear_statement_cache();
  source.conn.reset();
  remove_with_companions(work_path);
  return built;
}

}  // namespace mq::support_data
