// The support-report store: "support-reports.json" in the data folder holds
// the problem reports waiting to be sent, the limits that keep one
// installation from filing the same problem twice a day or more than ten
// reports a UTC day, the last send per installation, and the installation
// (company, device, cloud address) of each database file, known even when
// that file cannot be opened.
//
// One process-wide lock guards every read-modify-write of the file. It is
// never held together with the database lock or the support-key store's
// lock, nor across a network wait. Failures are silent: callers get none or
// a failure and decide. The file holds report contents, so it is written
// 0600 through a flushed temporary file renamed over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "remote_support/support_context.hpp"

namespace mq::db { class Database; }

namespace mq::support_data {

struct Queued {
  std::string id;  // a random UUID
  std::int64_t at = 0;  // Unix seconds when queued
  std::int64_t company = 0;
  std::string device;
  std::string base;  // trailing "/" kept
  json::Json report;  // as it will be sent
};

struct LastSent {
  std::string at;    // RFC 3339, whole seconds, "+00:00"
  std::string kind;  // "automatic" for the queue's reports
};

constexpr auto json_record(const LastSent*) { return json::record_of<LastSent>("LastSent"); }

struct Identity {
  std::int64_t company = 0;
  std::string device;
  std::string base;
};

// Carried through every load and save unchanged.
struct Streak {
  std::uint32_t count = 0;
  std::int64_t first = 0;
};

// Keys: the installation is "<company>:<device>", a fingerprint
// "<installation>:<fingerprint>", a day "<installation>:<Unix day>";
// `profiles` is keyed by the database file's path.
struct Store {
  std::vector<Queued> queue;  // oldest first
  std::string crash_stamp;    // the crash report's; carried unchanged here
  std::map<std::string, std::int64_t> fingerprints;  // Unix seconds when queued
  std::map<std::string, std::uint32_t> daily;
  std::map<std::string, LastSent> sent;
  std::map<std::string, Identity> profiles;
  std::map<std::string, Streak> streaks;
};

inline constexpr const char* kReportStoreFile = "support-reports.json";
inline constexpr std::int64_t kRepeatWindowSeconds = 86'400;
inline constexpr std::uint32_t kReportsPerDay = 10;
inline constexpr std::int64_t kQueueKeptSeconds = 604'800;
inline constexpr std::size_t kReportMaxBytes = 65'536;

enum class Queueing { Queued, NotQueued };

// --- The file, for callers holding the lock --------------------------------

// The store's one lock, for a read-modify-write of the file that the
// operations below do not cover. Never held across a network wait or
// together with the database lock.
[[nodiscard]] std::unique_lock<std::mutex> lock_report_store();

// A missing file is the empty store. A file that does not parse is set aside
// as "support-reports.json.corrupt" (or ".<uuid>.corrupt" while that name is
// taken) and the store starts empty; a failed set-aside or read fails.
Result<Store> load_report_store(const std::filesystem::path& data_dir);
// Compact JSON, maps in byte order of their keys, each report with its
// members in byte order. Does not create the data folder.
Result<void> save_report_store(const std::filesystem::path& data_dir, const Store& store);
std::string report_store_text(const Store& store);

// --- In memory -------------------------------------------------------------

// Drops queued reports older than 7 days, fingerprints 86,400 s or older and
// every day counter but today's.
void prune_report_store(Store& store, std::int64_t now);

// Queues the report under the limits: once per fingerprint and installation
// in 86,400 s, ten per installation and UTC day, 64 KiB of compact JSON
// (after fit_report_size). `report` keeps a shortened excerpt.
Queueing enqueue_report(Store& store, const remote_support::SupportContext& ctx, json::Json& report,
                        std::int64_t now);

// Halves the member "log_excerpt" (on a character boundary) until the
// compact record fits 65,536 bytes; false when it cannot.
bool fit_report_size(json::Json& report);

// --- Under the lock --------------------------------------------------------

// enqueue_report on the stored file, the pruning saved too; a failure when
// the file cannot be loaded or saved.
Result<Queueing> enqueue_report_locked(const std::filesystem::path& data_dir,
                                       const remote_support::SupportContext& ctx, const json::Json& report,
                                       std::int64_t now);

// The pruned queue, saved pruned; none on any failure.
std::optional<std::vector<Queued>> take_pending_reports(const std::filesystem::path& data_dir, std::int64_t now);

// Removes the queued report; when `sent` is set records the installation's
// last send as "automatic" at `now`.
Result<void> finish_queued_report(const std::filesystem::path& data_dir, std::string_view id,
                                  std::int64_t company, std::string_view device, bool sent, std::int64_t now);

// Removes every queued report equal to `report` as JSON.
Result<void> remove_report_by_content(const std::filesystem::path& data_dir, const json::Json& report);

// Records the installation's last send; failures are silent.
void record_report_sent(const remote_support::SupportContext& ctx, std::string_view kind, std::int64_t now);

// --- The installation of the active database file ------------------------

// Built without any session from this file and the support-key store: the
// identity recorded for the active file (or, with one profile, the single
// stored key's), whose key entry was registered for the same device and
// address byte for byte. None otherwise.
std::optional<remote_support::SupportContext> stored_support_context(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& log_dir);

// The last send of the active file's installation; none when unknown.
std::optional<LastSent> last_report_sent(const std::filesystem::path& data_dir);

// Records the identity of the open database under its path, when one is
// known and the open file is the active one. Only tries the database lock.
void remember_database_identity(db::Database& db);

}  // namespace mq::support_data
