// The support cycle and what it is made of: the request the cloud may have
// pending, its checks, the attempt registry, the manifest and the upload of
// the snapshot, or the report of its failure by code.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "cloud/http_client.hpp"
#include "commands/support/support_worker/records.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"
#include "remote_support/support_context.hpp"
#include "support_data/support_snapshot.hpp"

namespace mq::support_worker {

using remote_support::SupportContext;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr const char* kSnapshotFolder = "support-snapshots";
inline constexpr const char* kSnapshotLogTarget = "app_lib::commands::support_snapshot";

// The id is a UUID, the kind "full" or "logs", the company and device (when
// given) those of the context, and `now` before `expires_at`.
bool support_request_valid(const SupportRequest& request, const SupportContext& ctx, time::TimePoint now);

// The body of "/support/check", its members in their fixed order.
json::Json support_check_body(const SupportContext& ctx);

// The manifest uploaded with the snapshot, its members in their fixed order.
json::Json build_snapshot_manifest(const SupportContext& ctx, std::string_view request_id,
                                   std::string_view checksum, std::uint64_t size,
                                   const support_data::SupportSnapshotOutcome& outcome);

// The requests attempted, by company, device, cloud address and request id,
// with the monotonic time of the attempt. Lives with the worker, across
// cycles; one task uses it.
using AttemptKey = std::tuple<std::int64_t, std::string, std::string, std::string>;
using AttemptRegistry = std::map<AttemptKey, std::chrono::steady_clock::time_point>;

// Forgets attempts of 86,400 seconds ago or older; then refuses a request
// attempted less than 600 seconds ago, and otherwise records the attempt and
// agrees.
bool support_attempt_allowed(AttemptRegistry& attempts, const SupportContext& ctx, std::string_view request_id,
                             std::chrono::steady_clock::time_point now);

// Tells "/support-snapshot/failure" why no snapshot comes. Best effort:
// nothing is sent without a credential, nothing is retried or answered.
void report_snapshot_failure(const cloud::HttpClient& client, const SupportContext& ctx,
                             const SupportRequest& request, std::string_view code);

// What a cycle works with besides its registry.
struct SupportEnv {
  // The present support context, or none (also when the database work is
  // refused: a swap or the end of the program is under way).
  std::function<std::optional<SupportContext>()> context;
  // Builds the snapshot; an exception counts as a failed build task.
  std::function<Result<support_data::SupportSnapshotOutcome>(const support_data::SnapshotInputs&)> build;
  // The quick integrity check of the open file, which files its own report.
  std::function<void()> check_integrity;
  // Sends the installation's queued reports on the cycle's client while the
  // present context is still `saved`.
  std::function<void(const SupportContext& ctx, const SupportContext& saved, const cloud::HttpClient& client)>
      flush_reports;
  std::optional<std::filesystem::path> log_dir;
  MonotonicClock monotonic = [] { return std::chrono::steady_clock::now(); };
  support_data::SnapshotClock snapshot_clock = [] { return std::chrono::steady_clock::now(); };
  std::uint64_t upload_limit = support_data::kSnapshotSizeLimit;
};

// One cycle: checks the database, sends the queued reports, asks the cloud for a pending request and answers a valid one
// with the snapshot, or its failure code. Nothing, or the Spanish sentence
// the cycle ended with. The snapshot file is gone when it returns; the
// company database is never changed.
std::optional<std::string> run_support_cycle(const SupportEnv& env, AttemptRegistry& attempts);

}  // namespace mq::support_worker
