// The automatic problem reports: the record sent to the cloud's support
// service, its queueing in the report store and the passes that send it, and
// the producers inside this unit (the integrity check, the crash log, the
// failed database start-up). Nothing here shows a message or writes a log
// line: every failure ends quietly, a report that cannot be sent stays queued.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http_client.hpp"
#include "core/json/json.hpp"
#include "remote_support/support_context.hpp"

namespace mq { class App; }
namespace mq::db { class Database; }

namespace mq::support {

// --- The record ------------------------------------------------------------

// The clock's Unix seconds, the time every report is stamped and judged by.
std::int64_t report_now();

inline constexpr const char* kReportSchema = "desktop.error_report.v1";
inline constexpr const char* kReportEdition = "offline_full";
inline constexpr const char* kReportPath = "/support/error-report";
inline constexpr std::size_t kExcerptMaxBytes = 49'152;
inline constexpr std::size_t kExcerptMaxLines = 200;

// SHA-256 of "<kind>:<message>".
std::string report_fingerprint(std::string_view kind, std::string_view message);

// The counters member: every counter null or 0, for reports built without
// the database.
json::Json empty_sync_counters();

// The counters member from the company's sync counters as text.
json::Json sync_counters_json(db::Database& db, std::int64_t company_id);

// The end of the log file, redacted line by line: the last 200 lines of its
// last 48 KiB (a cut first line dropped), at most 48 KiB. None when it cannot
// be read.
std::optional<std::string> log_excerpt(const std::filesystem::path& file);

// The record with its members in byte order, already fitted to 64 KiB.
// `from_crash_log` takes the excerpt from "crash.log" instead of
// "merquelia.log"; neither is read when another company's database may lie
// in the data folder.
json::Json build_error_report(const remote_support::SupportContext& ctx, std::string_view kind,
                              std::string_view message, std::uint32_t occurrences, std::int64_t first_seen,
                              std::int64_t last_seen, json::Json counters, bool from_crash_log);

// --- Sending ---------------------------------------------------------------


// Blocks until `count` passes hold or wait for the send lock.
void for_test_wait_until_report_passes_queued(std::uint64_t count);

// What one report's request did.
enum class ReportAnswer {
  NotSent,       // no credential: no request was made
  NoAnswer,      // no connection, or no answer in time
  Finished,      // refused for good: it leaves the queue
  FinishedSent,  // judged by the service: it leaves the queue and counts as sent
  Kept,          // any other answer: it waits for a later pass
};
ReportAnswer judge_report_answer(std::uint16_t status, const json::Json& body);

// Posts the record to the context's support service with its credential.
ReportAnswer post_report(const cloud::HttpClient& client, const remote_support::SupportContext& ctx,
                         const json::Json& record);

// Builds and queues the report, then starts its sending pass as a background
// task. The caller must not hold the database lock.
void queue_support_report(db::Database& db, const remote_support::SupportContext& ctx, std::string_view kind,
                          std::string_view message, std::uint32_t occurrences, std::int64_t first_seen);

// --- Background tasks of the reports -----------------------------------------

// Posts report work on the App's pool through its command gate; installed at
// start-up and forgotten when that App stops.
void install_report_tasks(App& app);
// False when nothing is installed or the gate refuses it.
bool post_report_task(std::function<void(db::Database&)> task);
// Runs report tasks on the calling thread against `db` from now on; nullptr
// returns to the App's pool.
void for_test_run_report_tasks_here(db::Database* db);

// --- Producers -----------------------------------------------------------------

// SHA-256 of the crash log without its failed database start-ups (their
// entries and continuation lines), which are reported on their own.
std::string crash_log_stamp(std::string_view text);

// Files the failed database start-up's report from a thread of its own and
// waits for it at most `wait`, so the start-up dialog is never held longer.
void send_startup_failure_report(const std::filesystem::path& data_dir,
                                 const std::optional<std::filesystem::path>& log_dir);
void send_startup_failure_report_within(const std::filesystem::path& data_dir,
                                        const std::optional<std::filesystem::path>& log_dir,
                                        std::chrono::milliseconds wait, std::chrono::milliseconds request_limit);
// Queues the record and sends it at once on a client limited to `limit`.
void run_startup_failure_report(const remote_support::SupportContext& ctx, std::chrono::milliseconds limit);

}  // namespace mq::support
