// One adoption run: which phases this desktop has reached for the first
// pending change, the install when it is the target, the acknowledgements.
#include <chrono>

#include "cloud/device_id.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "commands/sync/pull_run/pull_run.hpp"
#include "commands/sync/sales_channel_handoff/operations.hpp"
#include "commands/sync/sales_channel_handoff/sales_channel_handoff.hpp"
#include "core/command/session.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/handoff_diagnostics.hpp"

namespace mq::sales_channel_handoff {
namespace {

// Diagnostics sent this long ago are sent again with "prepared".
constexpr std::chrono::seconds kDiagnosticsRepeat{600};

// The type is tested first, so the string reference is taken only from a string; a number or null
// never matches.
bool holds_text(const json::Json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

// Null means the key is missing or the value is not an object; a key holding JSON null still gives
// a pointer. The pointer leads into the object passed in and must not outlive it.
const json::Json* member(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing list, or one that is not an array, lists nothing; items that are not strings are
// passed over.
bool lists_text(const json::Json* list, std::string_view text) {
  if (list == nullptr || !list->is_array()) return false;
  for (const auto& item : *list) {
    if (holds_text(item, text)) return true;
  }
  return false;
}

// The device is a target when "target_device_id" names it or when it appears among the values of
// "assignments"; the keys of that object are not looked at.
bool targets(const json::Json& pending, std::string_view device_id) {
  if (const auto* target = member(pending, "target_device_id"); target && holds_text(*target, device_id)) return true;
  const auto* assignments = member(pending, "assignments");
  if (assignments == nullptr || !assignments->is_object()) return false;
  for (const auto& value : *assignments) {
    if (holds_text(value, device_id)) return true;
  }
  return false;
}

// Due when nothing was sent for this request, when the fingerprint differs, when the stored time
// cannot be read, or when it is old enough. With an equal fingerprint, 599 seconds is not due and
// 600 is.
Result<bool> diagnostics_due(db::Conn& c, const std::string& request_id, const std::string& fingerprint) {
  const auto row = TRY(db::query_value<std::string>(
      c, "Error leyendo los diagnósticos enviados",
      "SELECT json_array(value,updated_at) FROM app_meta WHERE key=?1", "channel_diagnostics:" + request_id));
  if (!row) return true;
  // The query packs the fingerprint and its time into one JSON array, so a single-value read
  // brings both from the same row.
  const json::Json sent = TRY(json::parse(*row));
  if (!sent.is_array() || sent.size() != 2 || !holds_text(sent[0], fingerprint) || !sent[1].is_string()) return true;
  const auto at = time::parse_rfc3339(sent[1].get_ref<const std::string&>());
  if (!at) return true;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(time::now() - *at);
  return elapsed >= kDiagnosticsRepeat;
}

// The forced pull through the pull gate: a pull that began after this
// request was made serves it.
Result<sync_run::PullProgress> gated_pull(db::Database& db, const AdoptionSteps& steps) {
  return sync_run::pull_run_gate().run([&] { return steps.forced_pull(db); });
}

// The first warehouse with a pending change, or none.
const json::Json* first_pending_warehouse(const json::Json& warehouses) {
  // One run handles one warehouse: a later one waits until those before it no longer carry a
  // pending object.
  for (const auto& candidate : warehouses) {
    const auto* pending = member(candidate, "pending");
    if (pending != nullptr && pending->is_object()) return &candidate;
  }
  return nullptr;
}

// What this desktop holds of the change: its shifts, its frontier of events
// and whether they have all gone out.
struct AdoptionState {
  bool closed = false;
  // Also true for an empty frontier, which is what an open shift gives before the first capture.
  // Drained therefore means little unless closed is true as well.
  bool drained = false;
  std::int64_t empresa_id = 0;
};

// Fills the device id, request id and frontier of ack, which the diagnostics and the
// acknowledgements need later. One lock covers all the reads, so the shift state and the frontier
// belong to the same moment.
Result<AdoptionState> read_adoption_state(const RequestCtx& ctx, db::Database& db, const cloud::SyncSession& session,
                                          const json::Json& pending, bool company_wide, AdoptionAck& ack) {
  AdoptionState s;
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  ack.device_id = TRY(cloud::current_device_id(c));
  s.empresa_id = TRY(read_current_empresa_id(ctx, c));
  s.closed = TRY(cash_shifts_closed(c, s.empresa_id, ack.warehouse_id, company_wide));
  const auto* request_id = member(pending, "request_id");
  if (request_id == nullptr || !request_id->is_string()) return Error{"Solicitud inválida."};
  ack.request_id = request_id->get<std::string>();
  const std::string now = time::now_rfc3339();
  ack.frontier = TRY(capture_frontier(c, ack.request_id, s.empresa_id, s.closed, now));
  // Dismissed or skipped shift events never count as accepted, so one in the frontier would hold
  // the hand-over for good; they go back to the queue here.
  if (const auto stored = TRY(sales_channels::load_sales_channels_config(ctx, c))) {
    TRY(reset_sync_event_for_retry(c, *stored, s.empresa_id, ack.device_id, now));
  }
  s.drained = TRY(frontier_drained(c, ack.frontier));
  return s;
}

// Must follow read_adoption_state, since it uses the request id and frontier set there. The
// fingerprint is the SHA-256 of the diagnostics as written JSON, so a change in that text makes
// them due at once.
Result<void> read_adoption_diagnostics(db::Database& db, const cloud::SyncSession& session, std::int64_t empresa_id,
                                       AdoptionAck& ack) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  ack.diagnostics = TRY(sync_outbox::build_handoff_diagnostics(c, empresa_id, ack.frontier));
  ack.fingerprint = crypto::sha256_hex(json::write_value(ack.diagnostics));
  ack.diagnostics_due = TRY(diagnostics_due(c, ack.request_id, ack.fingerprint));
  return {};
}

// Looks for the marker acknowledge_adoption_phases stores for "installed"; the key must keep the
// same form in both places, or the install would run again on every pass.
Result<bool> install_acknowledged(db::Database& db, const cloud::SyncSession& session, const AdoptionAck& ack) {
  auto guard = db.lock();
  TRY(cloud::ensure_sync_session_unchanged(session, guard.conn()));
  const auto found = TRY(db::query_value<std::int64_t>(guard.conn(), "Error leyendo la confirmación de instalación",
                                                       "SELECT EXISTS(SELECT 1 FROM app_meta WHERE key=?1)",
                                                       "channel_ack:" + ack.request_id + ":installed"));
  return found.value_or(0) != 0;
}

}  // namespace

// The real steps by default. run_adoption reaches the refresh and the pull only through these
// members, so a caller can pass others.
AdoptionSteps::AdoptionSteps()
    : refresh_bootstrap(bootstrap::refresh_bootstrap),
      forced_pull([](db::Database& db) { return pull_run::run_pull(db, true); }) {}

// Success when no change is pending. A hand-over that is merely waiting, for a shift, an event or
// a download, is answered as an error with the sentence to show, and a later run picks it up from
// the stored markers and frontier.
Result<void> run_adoption(const RequestCtx& ctx, db::Database& db, const json::Json& config,
                          std::string_view base_url, std::string_view token, const AdoptionSteps& steps) {
  const auto* warehouses = member(config, "warehouses");
  if (warehouses == nullptr || !warehouses->is_array()) return success();
  // The lock is released as soon as the session is loaded; every later locked step compares
  // against this copy and fails if the session has changed.
  cloud::SyncSession session = TRY([&]() -> Result<cloud::SyncSession> {
    auto guard = db.lock();
    return cloud::load_sync_session(guard.conn());
  }());
  const json::Json* entry = first_pending_warehouse(*warehouses);
  if (entry == nullptr) return success();
  const json::Json& pending = *member(*entry, "pending");
  const auto warehouse_id = sales_channels::channel_member_integer(*entry, "warehouse_id");
  if (!warehouse_id) return Error{"Almacén pendiente inválido."};
  // Only the JSON value true widens the shift check to every warehouse; 1 or "true" does not.
  const bool company_wide = [&] {
    const auto* adoption = member(pending, "adoption");
    return adoption != nullptr && *adoption == json::Json(true);
  }();

  AdoptionAck ack;
  ack.warehouse_id = *warehouse_id;
  ack.pending = pending;
  ack.base_url = std::string(base_url);
  ack.token = std::string(token);
  const AdoptionState state = TRY(read_adoption_state(ctx, db, session, pending, company_wide, ack));
  TRY(read_adoption_diagnostics(db, session, state.empresa_id, ack));

  const bool required = lists_text(member(pending, "required_device_ids"), ack.device_id);
  const bool targeted = targets(pending, ack.device_id);
  std::vector<std::string> phases;
  if (required) {
    // Nothing is acknowledged while a shift is open, not even "prepared".
    if (!state.closed) {
      return Error{
          "Hay un turno abierto en este equipo. Ciérralo desde Caja y vuelve a sincronizar para completar la "
          "configuración del almacén."};
    }
    phases.push_back("prepared");
    if (state.drained) phases.push_back("drained");
  }
  const bool installed = TRY(install_acknowledged(db, session, ack));
  const auto* status = member(pending, "status");
  // A target that is also required must first have closed its shifts and drained its frontier, so
  // that its own sales are out before the configuration is replaced. A target that is not required
  // skips both conditions.
  if (!installed && targeted && status != nullptr && holds_text(*status, "installing") &&
      (!required || (state.closed && state.drained))) {
    TRY(steps.refresh_bootstrap(ctx, db));
    const sync_run::PullProgress pulled = TRY(gated_pull(db, steps));
    // Returning here also leaves this run's "prepared" and "drained" unsent, as the phases go out
    // only at the end; the next run gathers them again.
    if (pulled.products_pending > 0 || !pulled.warnings.empty()) {
      return Error{"La instalación espera completar la descarga actualizada."};
    }
    phases.push_back("installed");
  }

  TRY(acknowledge_adoption_phases(ctx, db, session, phases, ack));
  // Checked after the acknowledgements, so the cloud already has "prepared" with its diagnostics
  // when the user is told what is still pending.
  if (required && !state.drained) return Error{sync_outbox::handoff_pending_message(ack.diagnostics)};
  return success();
}

Result<void> adopt_sales_channels(const RequestCtx& ctx, db::Database& db, const json::Json& config,
                                  std::string_view base_url, std::string_view token) {
  return sync_run::sales_channel_adoption_gate().run(
      [&] { return run_adoption(ctx, db, config, base_url, token); });
}

}  // namespace mq::sales_channel_handoff
