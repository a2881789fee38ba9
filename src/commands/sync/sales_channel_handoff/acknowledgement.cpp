// Each phase of a hand-over reported to the cloud, and its confirmation
// stored together with the configuration the cloud answered.
#include "cloud/http_client.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "commands/sync/sales_channel_handoff/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::sales_channel_handoff {
namespace {

// Every trailing slash goes before the path is added, so "base//" and "base" both give
// "base/sales-channel/ack".
std::string ack_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + "/sales-channel/ack";
}

// The body is the same for each phase except "diagnostics", which goes out only with "prepared".
// The frontier is sent with every phase, as an empty array when nothing was captured.
json::Json ack_body(const AdoptionAck& ack, const std::string& phase) {
  json::Json body = json::Json::object();
  body["capability_version"] = 1;
  body["device_id"] = ack.device_id;
  if (phase == "prepared") body["diagnostics"] = ack.diagnostics;
  // The revision is echoed just as the pending change carries it, whatever its JSON type, and
  // becomes null when it is absent or pending is not an object.
  const auto expected = ack.pending.is_object() ? ack.pending.find("expected_revision") : ack.pending.end();
  body["expected_revision"] =
      ack.pending.is_object() && expected != ack.pending.end() ? *expected : json::Json(nullptr);
  json::Json frontier = json::Json::array();
  for (const auto& id : ack.frontier) frontier.push_back(id);
  body["frontier"] = std::move(frontier);
  body["phase"] = phase;
  body["request_id"] = ack.request_id;
  body["warehouse_id"] = ack.warehouse_id;
  return body;
}

// Only the marker's existence counts, not its value. The lock ends with this call, so it is not
// held while the request is out.
Result<bool> phase_confirmed(db::Database& db, const cloud::SyncSession& session, const std::string& marker) {
  auto guard = db.lock();
  TRY(cloud::ensure_sync_session_unchanged(session, guard.conn()));
  const auto found = TRY(
      db::query_value<std::int64_t>(guard.conn(), "Error leyendo la confirmación del canal",
                                    "SELECT EXISTS(SELECT 1 FROM app_meta WHERE key=?1)", marker));
  return found.value_or(0) != 0;
}

// The marker, the diagnostics sent with "prepared" and the returned
// configuration: all of them or none.
Result<void> store_confirmation(const RequestCtx& ctx, db::Database& db, const cloud::SyncSession& session,
                                const AdoptionAck& ack, const std::string& phase, const std::string& marker,
                                const json::Json& answer) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  // The lock was free during the request, so the session is compared again: an answer obtained
  // under one sign-in must not be stored under another.
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  auto tx = TRY(guard.begin_immediate());
  const std::string now = time::now_rfc3339();
  if (answer.is_object()) {
    // An answer without "sales_channels" still confirms the phase; only the configuration save is
    // skipped.
    if (const auto channels = answer.find("sales_channels"); channels != answer.end()) {
      TRY(sales_channels::save_sales_channels_config(ctx, c, *channels, now));
    }
  }
  TRY(db::execute(
      c, "Error guardando la confirmación del canal",
      "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,'1',?2)", marker, now));
  // What is stored is the fingerprint, not the diagnostics themselves. The upsert renews
  // updated_at even for an unchanged fingerprint, which restarts the wait that diagnostics_due
  // measures.
  if (phase == "prepared") {
    TRY(db::execute(c, "Error guardando los diagnósticos del canal",
                    "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3) ON CONFLICT(key) DO UPDATE SET "
                    "value=excluded.value,updated_at=excluded.updated_at",
                    "channel_diagnostics:" + ack.request_id, ack.fingerprint, now));
  }
  TRY(tx.commit("Error guardando la confirmación"));
  return success();
}

}  // namespace

// Sends the phases in the order given and stops at the first failure. Phases confirmed before it
// keep their markers: if "prepared" is stored and "drained" is refused, the next run goes straight
// to "drained" unless the diagnostics are due again.
Result<void> acknowledge_adoption_phases(const RequestCtx& ctx, db::Database& db, const cloud::SyncSession& session,
                                         const std::vector<std::string>& phases, const AdoptionAck& ack) {
  for (const std::string& phase : phases) {
    const std::string marker = "channel_ack:" + ack.request_id + ":" + phase;
    const bool confirmed = TRY(phase_confirmed(db, session, marker));
    // "prepared" is the one phase sent again after its confirmation, because its diagnostics may
    // have changed or grown old.
    if (confirmed && !(phase == "prepared" && ack.diagnostics_due)) continue;

    cloud::HttpRequest request = cloud::json_request(cloud::Method::Post, ack_url(ack.base_url), ack_body(ack, phase));
    request.headers.push_back({"Authorization", "Bearer " + ack.token});
    request.headers.push_back({"X-Device-Id", ack.device_id});
    request.headers.push_back({"X-Sales-Channel-Version", "1"});
    const cloud::HttpResult sent = cloud::shared_http_client().send(request);
    if (!sent.ok()) return sent.error();
    const cloud::HttpResponse& reply = sent.value();
    if (!reply.is_success()) return Error{adoption_ack_refusal(reply.status, reply.body)};
    // A success reply that does not parse as JSON ends here, before the marker is written, so the
    // phase is sent again on the next run.
    const json::Json answer = TRY(json::parse(reply.body));
    TRY(store_confirmation(ctx, db, session, ack, phase, marker, answer));
  }
  return success();
}

}  // namespace mq::sales_channel_handoff
