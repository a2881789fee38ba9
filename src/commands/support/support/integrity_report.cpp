// The quick integrity check of the open database file, made on a read-only
// connection of its own so the desktop's work never waits for it.
#include <sqlite3.h>

#include <string>

#include "commands/support/support/reports.hpp"
#include "commands/support/support/support.hpp"
#include "core/db/database.hpp"
#include "core/text/utf8.hpp"
#include "startup/crash_records.hpp"
#include "support_data/report_store.hpp"

namespace mq::support {

namespace {

// Only Damaged leads to a report. Unknown stands for a check that could not be finished, such as a
// locked file or a passed deadline.
enum class Verdict { Sound, Damaged, Unknown };

using CheckDeadline = std::chrono::steady_clock::time_point;

// A nonzero answer makes SQLite stop the statement with SQLITE_INTERRUPT, which failure_verdict
// turns into Unknown, so running out of time never counts as damage.
int interrupt_past_deadline(void* deadline) {
  return std::chrono::steady_clock::now() >= *static_cast<const CheckDeadline*>(deadline) ? 1 : 0;
}

Verdict failure_verdict(int code) {
  // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xFF gives 11, SQLITE_CORRUPT.
  const int primary = code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? Verdict::Damaged : Verdict::Unknown;
}

Verdict quick_check(const std::string& file, CheckDeadline deadline) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Verdict verdict = Verdict::Unknown;
  if (opened != SQLITE_OK) {
    verdict = failure_verdict(opened);
  } else {
    sqlite3_busy_timeout(raw, 100);
    // The handler runs about every 1000 virtual machine instructions. It points at this function's
    // own copy of the deadline, which outlives the connection closed below.
    sqlite3_progress_handler(raw, 1000, interrupt_past_deadline, &deadline);
    sqlite3_stmt* st = nullptr;
    const int prepared = sqlite3_prepare_v2(raw, "PRAGMA quick_check(1)", -1, &st, nullptr);
    if (prepared != SQLITE_OK) {
      verdict = failure_verdict(sqlite3_extended_errcode(raw));
    } else {
      const int stepped = sqlite3_step(st);
      if (stepped == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        verdict = text && std::string_view(text) == "ok" ? Verdict::Sound : Verdict::Damaged;
      } else if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
        verdict = failure_verdict(sqlite3_extended_errcode(raw));
      }
    }
    // Finalized before the close, because sqlite3_close refuses a connection that still has a
    // statement. A null statement is accepted.
    sqlite3_finalize(st);
  }
  sqlite3_close(raw);
  return verdict;
}

}  // namespace

void check_database_integrity(db::Database& db, std::chrono::milliseconds limit) {
  std::string file;
  {
    // A busy connection skips the check: it must never hold up the desktop.
    auto guard = db.try_lock();
    if (!guard) return;
    // Only the name is taken under the lock; the check itself runs after it is released.
    file = guard->conn().file_name();
  }
  if (file.empty()) return;
  const CheckDeadline deadline = std::chrono::steady_clock::now() + limit;
  if (!text::is_utf8(file)) return;
  if (quick_check(file, deadline) != Verdict::Damaged) return;
  {
    // Unlike the first lock this one waits, but only after damage was found. It is released before
    // current_support_context, which takes the same lock.
    auto guard = db.lock();
    const std::string again = guard.conn().file_name();
    // Swapped meanwhile: the damage belongs to a file no longer in use.
    if (again.empty() || !remote_support::same_path_components(again, file)) return;
  }
  const auto log_dir = startup::log_folder_path();
  auto ctx = current_support_context(db);
  // A damaged database may be unable to give its context, so the stored one stands in.
  if (!ctx) ctx = support_data::stored_support_context(db.data_dir(), log_dir);
  if (!ctx) return;
  ctx->log_dir = log_dir;
  const auto now = report_now();
  queue_support_report(db, *ctx, "db_integrity", "DB_INTEGRITY", 1, now);
}

}  // namespace mq::support
