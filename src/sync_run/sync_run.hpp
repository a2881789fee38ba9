// The process's one instance of each lock and gate that keeps background and
// fiscal jobs apart. Each job kind has its own gate; there is no lock over
// all of them.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/coalescing_gate.hpp"
#include "core/async/document_locks.hpp"
#include "core/async/fifo_mutex.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq::sync_run {

// The document a fiscal operation concerns and the profile it lives in.
struct FiscalDocumentKey {
  std::int64_t empresa_id = 0;
  std::string database_path;   // the connection's main file; "" for none
  std::string document_table;  // "sales" or "sale_returns_local"
  std::string local_id;
  auto operator<=>(const FiscalDocumentKey&) const = default;
};

// Who acts. A terminal's request has its device and never equals the desktop's.
struct FiscalSessionIdentity {
  std::int64_t user_id = 0;
  std::string device_id;
  std::optional<std::string> terminal_device_id;
  std::optional<std::string> logged_in_at;
  std::string cloud_base_url;
  auto operator<=>(const FiscalSessionIdentity&) const = default;
};

enum class FiscalOperation { InvoiceEmission, InvoiceStatus, CreditNoteEmission, CreditNoteStatus, InvoiceAnnulment };

struct FiscalOperationKind {
  FiscalOperation operation = FiscalOperation::InvoiceStatus;
  std::optional<std::string> requested_date;  // emissions only
  auto operator<=>(const FiscalOperationKind&) const = default;
};

struct FiscalInflightKey {
  FiscalSessionIdentity identity;
  FiscalOperationKind kind;
  auto operator<=>(const FiscalInflightKey&) const = default;
};

// The answer of one fiscal operation: a JSON value or its error text.
using FiscalOutcome = Result<json::Json>;

using FiscalLockRegistry = async::DocumentLocks<FiscalDocumentKey, FiscalInflightKey, FiscalOutcome>;

// Callers that may wait on one document at once (joined or queued); more
// would hold worker threads other commands need.
inline constexpr std::size_t kFiscalWaitersPerDocument = 6;

// The registry of every fiscal document lock, created on first use.
FiscalLockRegistry& fiscal_lock_registry();

// The invoice queue pass: overlapping requests share one later pass.
async::CoalescingGate<Result<json::Json>>& invoice_queue_gate();

// What a pull run answers. The pull gate keeps a copy of the last one for the
// callers queued behind that run.
struct PullProgress {
  std::int64_t products = 0;
  std::int64_t products_total = 0;
  std::int64_t products_pending = 0;
  std::int64_t clients = 0;
  std::int64_t sales = 0;
  std::vector<std::string> warnings;  // in the order met; [] when none
};
constexpr auto json_record(const PullProgress*) { return json::record_of<PullProgress>("PullProgress"); }

// One pull run at a time for the page's pull and the sales-channel adoption's.
async::CoalescingGate<Result<PullProgress>>& pull_run_gate();

// One restaurant orders pull at a time; callers arriving during a run share
// the next one. The value is the run's summary as JSON.
async::CoalescingGate<Result<json::Json>>& pull_orders_gate();

// What the sync status call answers. The status gate keeps a copy of the
// last one (or its error) for the callers queued behind that run.
struct SyncStatus {
  std::optional<json::Json> sales_channels;  // null when none is stored
  bool online = false;
  bool desktop_offline_mode = false;
  bool compatible = true;
  std::optional<std::string> access_message;
  std::optional<std::string> access_code;
  std::string sync_strategy = "legacy_full_v1";
  bool sync_v2_ready = false;
};
constexpr auto json_record(const SyncStatus*) { return json::record_of<SyncStatus>("SyncStatus"); }

// One status run at a time; its own gate, apart from push and pull.
async::CoalescingGate<Result<SyncStatus>>& sync_status_gate();

// One sales-channel adoption run at a time. It runs inside the status job;
// its pull takes the pull gate as well.
async::CoalescingGate<Result<void>>& sales_channel_adoption_gate();

// The outbox push: its run lock is held for a whole run, network exchange
// included, so two pushes never overlap; its gate is the push's own (a pull
// or the invoice queue may run meanwhile). The gate's value is the JSON
// array of per-event outcomes the command answers.
async::FifoMutex& push_run_lock();
async::CoalescingGate<Result<json::Json>>& push_run_gate();

// The coordinated sync run in progress in this process. Nothing in this
// program starts one, so it is always none: a stored run record that says
// "syncing" belongs to a run that is gone.
struct ActiveSyncRun {
  std::string run_key;
  std::string run_id;
};
std::optional<ActiveSyncRun> active_sync_run();

}  // namespace mq::sync_run
