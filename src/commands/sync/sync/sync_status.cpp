// The status run: the stored settings read, the request sent without the
// database lock, and a 2xx answer applied in one transaction once nothing
// moved meanwhile.
#include <utility>

#include "cloud/base_url.hpp"
#include "cloud/sync_session.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "commands/support/update_checks/update_checks.hpp"
#include "commands/sync/pull_attestation/pull_attestation.hpp"
#include "commands/sync/sales_channel_handoff/sales_channel_handoff.hpp"
#include "commands/sync/sync/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::sync {
namespace {

using pull_attestation::StatusReadinessContext;
using sync_run::SyncStatus;

constexpr std::string_view kSessionNotice =
    "Tu sesión con la nube venció. Cierra sesión e ingresa con tu correo y contraseña para subir tus ventas. "
    "Mientras tanto puedes seguir vendiendo.";

// One query per key; none without a row. The mode decides whether the cloud
// is asked at all: a failed read is an error, not a missing value.
Result<std::optional<std::string>> meta_or_none(db::Conn& c, std::string_view key) {
  return db::query_value<std::string>(c, "Error leyendo el estado de la sincronización",
                                      "SELECT value FROM app_meta WHERE key=?1", key);
}

struct StoredSettings {
  std::optional<std::string> token;
  std::string base_url;
  bool offline_mode = false;
  std::string strategy;
};

SyncStatus stored_answer(const StoredSettings& stored, std::optional<json::Json> channels) {
  SyncStatus out;
  out.sales_channels = std::move(channels);
  out.desktop_offline_mode = stored.offline_mode;
  out.sync_strategy = stored.strategy;
  return out;
}

Result<void> context_unchanged(db::Database& db, const StatusReadinessContext& context) {
  auto guard = db.lock();
  return ensure_status_context_unchanged(context, guard.conn(), time::now_rfc3339());
}

Result<void> write_meta(db::Conn& c, std::string_view key, std::string_view value, std::string_view now) {
  TRY(db::execute(
      c, "Error guardando el estado de la sincronización",
      "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)", std::string(key),
      std::string(value), std::string(now)));
  return success();
}

}  // namespace

Result<std::string> apply_status_answer(const RequestCtx& ctx, db::Guard& g, const StatusReadinessContext& context,
                                        const json::Json& answer, bool offline_mode, std::string_view now) {
  const auto success_it = answer.is_object() ? answer.find("success") : answer.end();
  if (!answer.is_object() || success_it == answer.end() || *success_it != json::Json(true)) {
    return Error{"La respuesta de /status no confirmó éxito; se conserva el estado anterior."};
  }
  // Dropped without commit, the transaction rolls back: nothing of the
  // answer stays after a failed step.
  auto tx = TRY(g.begin_immediate());
  db::Conn& c = g.conn();
  std::string strategy = TRY(parse_readiness_answer(context, c, answer, now));
  if (const auto channels = answer.find("sales_channels"); channels != answer.end()) {
    TRY(sales_channels::save_sales_channels_config(ctx, c, *channels, now));
  }
  TRY(write_meta(c, "desktop_offline_mode", offline_mode ? "1" : "0", now));
  TRY(write_meta(c, "desktop_sync_strategy", strategy, now));
  TRY(store_update_info(g, answer));
  TRY(tx.commit("Error guardando el estado de sincronización"));
  return strategy;
}

namespace {

// What this desktop holds before it asks: its token, address, mode and
// strategy, and the readiness it will claim when it has a token.
Result<StoredSettings> read_stored_settings(db::Database& db, std::optional<StatusReadinessContext>& context) {
  StoredSettings stored;
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  if (TRY(meta_or_none(c, "sync_mode")) != "standalone") stored.token = TRY(auth::read_cloud_access_token(c));
  stored.base_url = TRY(cloud::resolve_cloud_base_url(c));
  // An address kept with a final "/" must not double it before "/status".
  while (!stored.base_url.empty() && stored.base_url.back() == '/') stored.base_url.pop_back();
  stored.offline_mode = TRY(meta_or_none(c, "desktop_offline_mode")) == "1";
  stored.strategy = TRY(meta_or_none(c, "desktop_sync_strategy")).value_or(std::string(kLegacyStrategy));
  if (stored.token) context = TRY(pull_attestation::prepare_status_readiness(c, time::now_rfc3339()));
  return stored;
}

struct StatusFlags {
  bool offline_mode;
  bool compatible = true;
};

// The answer's own mode and compatibility where it states them.
StatusFlags status_flags(const json::Json& answer, bool stored_offline_mode) {
  StatusFlags flags{stored_offline_mode};
  if (answer.is_object()) {
    if (const auto it = answer.find("desktop_offline_mode"); it != answer.end() && it->is_boolean()) {
      flags.offline_mode = it->get<bool>();
    }
    if (const auto it = answer.find("compatible"); it != answer.end() && *it == json::Json(false)) {
      flags.compatible = false;
    }
  }
  return flags;
}

// A pending warehouse change is adopted; its refusal is shown with the
// channels, not as the status's failure.
std::optional<std::string> adopt_answered_channels(const RequestCtx& ctx, db::Database& db, const json::Json& answer,
                                                   const StoredSettings& stored) {
  std::optional<std::string> adoption_error;
  if (const auto it = answer.find("sales_channels"); it != answer.end()) {
    auto adopted = sales_channel_handoff::adopt_sales_channels(ctx, db, *it, stored.base_url, *stored.token);
    if (!adopted.ok()) {
      // The cloud's refusal text may carry anything: the log gets it redacted.
      log::warn("app_lib::commands::bootstrap", "Cambio de almacén pendiente: {}",
                redact::redact_text(adopted.error().message));
      adoption_error = adopted.error().message;
    }
  }
  return adoption_error;
}

}  // namespace

Result<SyncStatus> run_sync_status(const RequestCtx& ctx, db::Database& db) {
  std::optional<StatusReadinessContext> context;
  const StoredSettings stored = TRY(read_stored_settings(db, context));
  std::optional<json::Json> channels;
  {
    auto guard = db.lock();
    channels = TRY(sales_channels::load_sales_channels_config(ctx, guard.conn()));
  }
  if (!stored.token) return stored_answer(stored, std::move(channels));

  const bool claim = readiness_claim(*context);
  cloud::HttpRequest request = readiness_headers(*context, stored.base_url + "/status", *stored.token);
  request.headers.push_back({"X-Sales-Channel-Version", "1"});
  request.headers.push_back({"X-Cash-Legacy-Drained", "0"});
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);

  TRY(context_unchanged(db, *context));
  SyncStatus fallback = stored_answer(stored, channels);
  fallback.sync_v2_ready = claim;
  if (!sent.ok()) return fallback;
  // The client hands over the whole body or a transport failure, so there is
  // no separate read that could fail here; the second check stays.
  const cloud::HttpResponse& reply = sent.value();
  TRY(context_unchanged(db, *context));
  if (reply.status == 401) {
    fallback.online = true;
    fallback.access_code = "DESKTOP_SESSION_EXPIRED";
    fallback.access_message = std::string(kSessionNotice);
    return fallback;
  }
  if (!reply.is_success()) return fallback;

  auto parsed = json::parse(reply.body);
  if (!parsed.ok()) return Error{"Respuesta inválida de /status: " + parsed.error().message};
  const json::Json& answer = *parsed;
  const StatusFlags flags = status_flags(answer, stored.offline_mode);
  std::string strategy;
  {
    auto guard = db.lock();
    strategy = TRY(apply_status_answer(ctx, guard, *context, answer, flags.offline_mode, time::now_rfc3339()));
  }
  const std::optional<std::string> adoption_error = adopt_answered_channels(ctx, db, answer, stored);

  SyncStatus out;
  {
    auto guard = db.lock();
    TRY(cloud::ensure_sync_session_unchanged(context->session, guard.conn()));
    out.sales_channels = TRY(sales_channels::load_sales_channels_config(ctx, guard.conn()));
  }
  if (out.sales_channels) {
    (*out.sales_channels)["local_transition_error"] =
        adoption_error ? json::Json(*adoption_error) : json::Json(nullptr);
  }
  out.online = true;
  out.desktop_offline_mode = flags.offline_mode;
  out.compatible = flags.compatible;
  out.sync_strategy = std::move(strategy);
  out.sync_v2_ready = claim;
  return out;
}

Result<SyncStatus> fetch_sync_status(const RequestCtx& ctx, db::Database& db) {
  return sync_run::sync_status_gate().run([&] { return run_sync_status(ctx, db); });
}

}  // namespace mq::sync
