/*
 * Each accessor hands out one process-wide lock or gate, held as a function-local static. It is
 * therefore built on the first call, exactly once even when threads race for it, and later callers
 * get the same object by reference. Distinct objects mean that holding one of them does not by
 * itself block another.
 */
#include "sync_run/sync_run.hpp"

#include <mutex>

namespace mq::sync_run {

FiscalLockRegistry& fiscal_lock_registry() {
  static FiscalLockRegistry registry(kFiscalWaitersPerDocument);
  return registry;
}

async::CoalescingGate<Result<json::Json>>& invoice_queue_gate() {
  static async::CoalescingGate<Result<json::Json>> gate;
  return gate;
}

async::CoalescingGate<Result<json::Json>>& pull_orders_gate() {
  static async::CoalescingGate<Result<json::Json>> gate;
  return gate;
}

async::CoalescingGate<Result<PullProgress>>& pull_run_gate() {
  static async::CoalescingGate<Result<PullProgress>> gate;
  return gate;
}

async::CoalescingGate<Result<SyncStatus>>& sync_status_gate() {
  static async::CoalescingGate<Result<SyncStatus>> gate;
  return gate;
}

async::CoalescingGate<Result<void>>& sales_channel_adoption_gate() {
  static async::CoalescingGate<Result<void>> gate;
  return gate;
}

async::FifoMutex& push_run_lock() {
  static async::FifoMutex lock;
  return lock;
}

async::CoalescingGate<Result<json::Json>>& push_run_gate() {
  static async::CoalescingGate<Result<json::Json>> gate;
  return gate;
}

namespace {

std::mutex g_active_sync_run_mutex;
std::optional<ActiveSyncRun> g_active_sync_run;  // never set: no coordinated run starts here

}  // namespace

// Returns a copy made under the mutex, so the caller can read it after the lock is gone.
std::optional<ActiveSyncRun> active_sync_run() {
  std::lock_guard lock(g_active_sync_run_mutex);
  return g_active_sync_run;
}

}  // namespace mq::sync_run
