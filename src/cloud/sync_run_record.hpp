// The record of a sync run, kept in app_meta under its run key and, per run,
// under a history key, so the status screen reads the last run and its past.
#pragma once

#include <string>

#include "cloud/sync_session.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::cloud {

// What a run was started for: the captured session, its key ("sync_run:"
// and the scope) and this desktop's device id at the start.
struct SyncRunContext {
  SyncSession session;
  std::string run_key;
  std::string device_id;
};

// ensure_sync_session_unchanged's text, current_device_id's text, or
// "Cambió el equipo durante la sincronización." when the device id moved.
Result<void> ensure_sync_device_unchanged(const SyncRunContext& run_context, db::Conn& c);

// Stores the run (an object with a string "run_id", written in its member
// order) under the run key and under "sync_run_history:" + key + ":" + id,
// both in one transaction: a failure leaves neither.
Result<void> save_sync_run_record(const SyncRunContext& run_context, db::Conn& c, const json::Json& run);

}  // namespace mq::cloud
