// Support work of this desktop: the support context built from the open
// database, the page's question of the last delivery to support, and the
// start-up steps of the support stores. Other units reach
// it through this header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "remote_support/support_context.hpp"
#include "support_data/report_store.hpp"

namespace mq::cloud { class HttpClient; struct SupportReportContext; }
namespace mq::command { class CommandTable; }
namespace mq::db { class Database; }
namespace mq::startup { class StartupSteps; }

namespace mq::support {

void register_support(command::CommandTable& t);
void register_support_startup(startup::StartupSteps& steps);

// When the active file's installation last delivered something to the
// cloud's support service, and of which kind; null when nothing is known
// or the store cannot be read. Never an error.
Result<std::optional<support_data::LastSent>> last_support_diagnostic(db::Database& db);

// The context of the signed-in company, built under the database lock (so
// the caller must not hold it); inside, the support-key store's lock is taken
// to read the company's key. None on a LAN terminal, without a company, and
// when the connection names no main file or one that is not UTF-8.
std::optional<remote_support::SupportContext> current_support_context(db::Database& db);

// False when no context can be built now or the one built differs from
// `saved` in any field.
bool support_context_unchanged(db::Database& db, const remote_support::SupportContext& saved);

// Files an automatic problem report in the background, under the
// installation the error happened in: when the current support context no
// longer names that database file, company, device and cloud address, the
// report is dropped. Nothing happens when no background work can be started.
void spawn_fiscal_error_report(const cloud::SupportReportContext& identity, std::string_view kind,
                               std::string_view message, std::uint32_t occurrences, std::int64_t first_seen);

// The same check on the calling thread, which must not hold the database lock.
void queue_report_if_unchanged(db::Database& db, const cloud::SupportReportContext& identity, std::string_view kind,
                               std::string_view message, std::uint32_t occurrences, std::int64_t first_seen);

// A client of the shared pool whose whole exchange is limited to `limit`;
// redirects are never followed.
cloud::HttpClient report_http_client(std::chrono::milliseconds limit);

enum class ReportPass {
  AfterQueueing,           // only the new report, under the installation it was queued for
  AfterIntegrityQueueing,  // the same, also without a current context
  ForSnapshot,             // every report of the installation, oldest first
};

// One sending pass over the queue, one pass at a time in the process: sends
// the reports of `ctx`'s installation (after queueing only `report_id`) while
// the active file and the current context are still those of `comparison`,
// and stops at the first answer that does not finish a report.
void send_queued_reports(db::Database& db, const remote_support::SupportContext& ctx,
                         const remote_support::SupportContext& comparison, const std::optional<std::string>& report_id,
                         ReportPass mode, const cloud::HttpClient& client);

// A quick check of the open file on a connection of its own, given up after
// `limit`; a damaged file that is still the active one files "db_integrity".
void check_database_integrity(db::Database& db, std::chrono::milliseconds limit = std::chrono::seconds(2));

// Records the open file's installation, stamps "crash.log" of `log_dir` and
// files "crash" when the stamp moved from an earlier one.
void file_crash_report(db::Database& db, const std::optional<std::filesystem::path>& log_dir);

}  // namespace mq::support
