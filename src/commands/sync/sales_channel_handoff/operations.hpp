// Inside the unit: the frontier and requeue the run works with, the
// acknowledgements, and the run with its replaceable steps.
//
// The frontier of unsent events is captured once per request, so events written
// later are not waited for. The database is held only in short steps, each
// confirming the sync session the run captured, so a sign-out or company change
// between steps stops the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/sync_session.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::sales_channel_handoff {

// No open box of the company in that warehouse, or in any warehouse for a
// company-wide adoption. "No se pudo comprobar el cierre de los turnos: "
// and the engine's text on failure.
Result<bool> cash_shifts_closed(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id, bool company_wide);

// The company's outbox events the cloud has not accepted, in outbox order.
Result<std::vector<std::string>> list_unaccepted_event_ids(db::Conn& c, std::int64_t empresa_id);

// The frontier stored for the request; without one, and once the shifts are
// closed, the unaccepted events now, stored once and never rewritten. Empty
// and nothing stored while a shift is open.
Result<std::vector<std::string>> capture_frontier(db::Conn& c, std::string_view request_id, std::int64_t empresa_id,
                                                  bool shifts_closed, std::string_view now);

// Every listed event accepted by the cloud; a missing row or a failed read
// holds it back.
Result<bool> frontier_drained(db::Conn& c, const std::vector<std::string>& frontier);

// Puts this device's dismissed or skipped box.opened/box.closed events of
// the prepared adoptions' frontiers back to pending, all or nothing; the
// number of events changed.
Result<std::int64_t> reset_sync_event_for_retry(db::Conn& c, const json::Json& config, std::int64_t empresa_id,
                                                std::string_view device_id, std::string_view now);

// What every acknowledgement of one run carries.
struct AdoptionAck {
  std::string request_id;
  std::int64_t warehouse_id = 0;
  json::Json pending;  // the change as the status answer gave it
  std::string device_id;
  std::vector<std::string> frontier;
  json::Json diagnostics;
  std::string fingerprint;
  bool diagnostics_due = false;
  std::string base_url;
  std::string token;
};

// The refusal of an acknowledgement: the cloud's "message" when it shows
// something, else "No se pudo confirmar el cambio. Se reintentará al
// conectar.", then " (HTTP <status and reason>)".
std::string adoption_ack_refusal(std::uint16_t status, std::string_view body);

// Sends the phases in order, skipping confirmed ones ("prepared" is sent
// again while its diagnostics are due), and stores each confirmation with
// the configuration the cloud returned in one transaction. Stops at the
// first failure; confirmations before it stay.
Result<void> acknowledge_adoption_phases(const RequestCtx& ctx, db::Database& db, const cloud::SyncSession& session,
                                         const std::vector<std::string>& phases, const AdoptionAck& ack);

// The run's steps that live in other units; the real ones unless a caller
// gives others.
struct AdoptionSteps {
  std::function<Result<void>(const RequestCtx&, db::Database&)> refresh_bootstrap;
  // The forced pull's body; the run takes the pull gate around it.
  std::function<Result<sync_run::PullProgress>(db::Database&)> forced_pull;
  AdoptionSteps();
};

// One run, without the adoption gate.
Result<void> run_adoption(const RequestCtx& ctx, db::Database& db, const json::Json& config,
                          std::string_view base_url, std::string_view token, const AdoptionSteps& steps = {});

}  // namespace mq::sales_channel_handoff
