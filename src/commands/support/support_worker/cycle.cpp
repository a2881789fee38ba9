#include "commands/support/support_worker/cycle.hpp"

#include <system_error>
#include <variant>

#include "cloud/url.hpp"
#include "core/crypto/sha256.hpp"
#include "core/json/decode.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/text/uuid.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "device_identity/device_identity.hpp"
#include "platform/removed_at_end.hpp"
#include "remote_support/support_request.hpp"
#include "support_data/report_store.hpp"
#include "platform/file_sync.hpp"

namespace mq::support_worker {

namespace {

namespace fs = std::filesystem;
using remote_support::support_context_eq;

constexpr std::chrono::seconds kAttemptMemory{86'400};
constexpr std::chrono::seconds kAttemptPause{600};

// The members in the order written: the cloud reads them as sent.
cloud::HttpRequest json_post(const SupportContext& ctx, std::string_view path, const json::Json& body) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  request.url = cloud::cloud_url(ctx.base_url, path);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = json::write_text(body);
  return request;
}

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }


std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(time::now().time_since_epoch()).count();
}

}  // namespace

bool support_request_valid(const SupportRequest& request, const SupportContext& ctx, time::TimePoint now) {
  if (!device_identity::is_uuid_text(request.id)) return false;
  if (request.empresa_id && *request.empresa_id != ctx.empresa_id) return false;
  if (request.device_id && *request.device_id != ctx.device_id) return false;
  if (request.kind != "full" && request.kind != "logs") return false;
  const auto expires = time::parse_rfc3339(request.expires_at);
  return expires && now < *expires;
}

json::Json support_check_body(const SupportContext& ctx) {
  return {{"empresa_id", ctx.empresa_id},
          {"device_id", ctx.device_id},
          {"app_version", std::string(kRunningVersion)},
          {"capability", "support_snapshot_v2"}};
}

json::Json build_snapshot_manifest(const SupportContext& ctx, std::string_view request_id,
                                   std::string_view checksum, std::uint64_t size,
                                   const support_data::SupportSnapshotOutcome& outcome) {
  const json::Json fallback_code = outcome.fallback_code ? json::Json(*outcome.fallback_code) : json::Json(nullptr);
  return {{"schema", "desktop.support_snapshot.v2"},
          {"empresa_id", ctx.empresa_id},
          {"device_id", ctx.device_id},
          {"app_version", std::string(kRunningVersion)},
          {"checksum_sha256", std::string(checksum)},
          {"request_id", std::string(request_id)},
          {"file_size_bytes", size},
          {"kind", outcome.mode},
          {"fallback_of", outcome.fallback_code ? json::Json("full") : json::Json(nullptr)},
          {"fallback_code", fallback_code},
          {"multi_company", outcome.multi_company},
          {"sanitizer", "support_snapshot_v2"},
          {"integrity_checker", "sqlite_integrity_check"},
          {"integrity_check", "ok"},
          {"sanitized", true}};
}

bool support_attempt_allowed(AttemptRegistry& attempts, const SupportContext& ctx, std::string_view request_id,
                             std::chrono::steady_clock::time_point now) {
  std::erase_if(attempts, [&](const auto& entry) { return now - entry.second >= kAttemptMemory; });
  AttemptKey key{ctx.empresa_id, ctx.device_id, ctx.base_url, std::string(request_id)};
  const auto found = attempts.find(key);
  if (found != attempts.end() && now - found->second < kAttemptPause) return false;
  attempts[std::move(key)] = now;
  return true;
}

void report_snapshot_failure(const cloud::HttpClient& client, const SupportContext& ctx,
                             const SupportRequest& request, std::string_view code) {
  auto post = json_post(ctx, "/support-snapshot/failure",
                        {{"empresa_id", ctx.empresa_id},
                         {"device_id", ctx.device_id},
                         {"request_id", request.id},
                         {"app_version", std::string(kRunningVersion)},
                         {"error_code", std::string(code)}});
  if (!remote_support::authorize_support_request(post, ctx)) return;
  const auto sent = remote_support::send_support_request(client, post);
  if (const auto* answer = std::get_if<remote_support::SupportAnswer>(&sent)) {
    remote_support::log_support_auth_failure(ctx, answer->status);
  }
}

namespace {

// How a step ends the cycle early: with its sentence, or none when there is
// nothing to say.
struct CycleEnd {
  std::optional<std::string> message;
};

// The cloud's pending request for this company and device, when it has one.
std::variant<SupportRequest, CycleEnd> fetch_support_request(const cloud::HttpClient& client,
                                                             const SupportContext& ctx) {
  auto check = json_post(ctx, "/support/check", support_check_body(ctx));
  if (!remote_support::authorize_support_request(check, ctx)) return CycleEnd{};
  const auto checked = remote_support::send_support_request(client, check);
  if (const auto* failure = std::get_if<cloud::TransportError>(&checked)) {
    if (failure->kind == cloud::TransportFailure::InvalidRequest) return CycleEnd{"Solicitud de soporte inválida."};
    return CycleEnd{"Sin conexión para revisar solicitudes de soporte."};
  }
  const auto& check_answer = std::get<remote_support::SupportAnswer>(checked);
  remote_support::log_support_auth_failure(ctx, check_answer.status);
  if (!is_success(check_answer.status) || !check_answer.body.is_object()) return CycleEnd{};
  const auto member = check_answer.body.find("request");
  if (member == check_answer.body.end() || member->is_null()) return CycleEnd{};
  auto decoded = json::decode<SupportRequest>(*member);
  if (!decoded.ok()) return CycleEnd{"Solicitud de soporte inválida."};
  return std::move(decoded).value();
}

// Builds the snapshot into `file`; a failed build is reported to the cloud
// while the context still holds.
std::variant<support_data::SupportSnapshotOutcome, CycleEnd> build_support_snapshot(
    const SupportEnv& env, const SupportContext& ctx, const SupportRequest& request, const cloud::HttpClient& client,
    const fs::path& file, const std::function<bool()>& unchanged) {
  support_data::SnapshotInputs inputs;
  inputs.database = ctx.db_path;
  inputs.output = file;
  inputs.company_id = ctx.empresa_id;
  inputs.mode = request.kind;
  inputs.data_dir = ctx.data_dir;
  inputs.log_dir = ctx.log_dir;
  inputs.context_unchanged = unchanged;
  inputs.clock = env.snapshot_clock;
  std::optional<Result<support_data::SupportSnapshotOutcome>> snapshot;
  try {
    snapshot.emplace(env.build(inputs));
  } catch (...) {
    return CycleEnd{"No se pudo preparar el diagnóstico."};
  }
  if (!snapshot->ok()) {
    if (unchanged()) {
      report_snapshot_failure(client, ctx, request, support_data::snapshot_error_code(snapshot->error().message));
    }
    return CycleEnd{"No se pudo preparar el respaldo de diagnóstico; soporte recibió el estado."};
  }
  return std::move(*snapshot).value();
}

// The snapshot goes as a file part read while it is sent, never whole.
cloud::HttpRequest snapshot_upload(const SupportContext& ctx, const SupportRequest& request,
                                   const std::string& checksum, const std::string& manifest,
                                   const fs::path& snapshot) {
  cloud::HttpRequest upload;
  upload.method = cloud::Method::Post;
  upload.url = cloud::cloud_url(ctx.base_url, "/support-snapshot/upload");
  upload.form = {{"empresa_id", std::to_string(ctx.empresa_id), "", ""},
                 {"device_id", ctx.device_id, "", ""},
                 {"request_id", request.id, "", ""},
                 {"checksum_sha256", checksum, "", ""},
                 {"app_version", std::string(kRunningVersion), "", ""},
                 {"manifest", manifest, "", ""},
                 {"file", {}, "support.sqlite", "application/octet-stream", snapshot}};
  return upload;
}

// Sends the snapshot; a confirmed one is recorded as the report sent.
std::optional<std::string> send_snapshot_upload(const cloud::HttpClient& client, const SupportContext& ctx,
                                                cloud::HttpRequest& upload,
                                                const support_data::SupportSnapshotOutcome& outcome) {
  if (!remote_support::authorize_support_request(upload, ctx)) return std::nullopt;
  const auto uploaded = remote_support::send_support_request(client, upload);
  if (const auto* failure = std::get_if<cloud::TransportError>(&uploaded)) {
    if (failure->kind == cloud::TransportFailure::InvalidRequest) return "Envío de soporte inválido.";
    return "No se pudo enviar el respaldo de soporte.";
  }
  const auto& upload_answer = std::get<remote_support::SupportAnswer>(uploaded);
  remote_support::log_support_auth_failure(ctx, upload_answer.status);
  if (!is_success(upload_answer.status)) return "La nube no confirmó el respaldo de soporte.";
  support_data::record_report_sent(ctx, outcome.mode, unix_now());
  log::info(kSnapshotLogTarget, "Respaldo de diagnóstico recibido por soporte para empresa {}. La base original se conserva.",
            ctx.empresa_id);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> run_support_cycle(const SupportEnv& env, AttemptRegistry& attempts) {
  if (env.check_integrity) env.check_integrity();
  const auto built = env.context();
  if (!built) return std::nullopt;
  // Every later comparison is with the context as built; the log folder is
  // this cycle's own addition.
  const SupportContext saved = *built;
  SupportContext ctx = saved;
  ctx.log_dir = env.log_dir;
  const std::function<bool()> unchanged = [&] {
    const auto present = env.context();
    return present && support_context_eq(*present, saved);
  };
  const cloud::HttpClient client = remote_support::build_support_client();
  if (env.flush_reports) env.flush_reports(ctx, saved, client);

  auto fetched = fetch_support_request(client, ctx);
  if (const auto* end = std::get_if<CycleEnd>(&fetched)) return end->message;
  const SupportRequest request = std::get<SupportRequest>(std::move(fetched));

  if (!support_request_valid(request, ctx, time::now()) || !unchanged()) {
    return "La solicitud no corresponde a la empresa y equipo actuales.";
  }
  if (!support_attempt_allowed(attempts, ctx, request.id, env.monotonic())) return std::nullopt;

  const fs::path folder = ctx.data_dir / kSnapshotFolder;
  if (!platform::make_private_folders(folder).ok()) return "No se pudo preparar la copia de soporte.";
  const fs::path file = folder / (text::random_uuid() + ".db");
  // The snapshot file lives only as long as its cycle.
  const platform::RemovedAtEnd removed(file);

  auto snapshot = build_support_snapshot(env, ctx, request, client, file, unchanged);
  if (const auto* end = std::get_if<CycleEnd>(&snapshot)) return end->message;
  const support_data::SupportSnapshotOutcome outcome = std::get<support_data::SupportSnapshotOutcome>(std::move(snapshot));

  if (!unchanged() || !support_request_valid(request, ctx, time::now())) {
    return "Cambió la sesión durante el respaldo; la copia no se envió.";
  }
  std::error_code ec;
  const std::uint64_t size = fs::file_size(file, ec);
  if (ec) return "No se pudo verificar la copia.";
  if (size > env.upload_limit) {
    report_snapshot_failure(client, ctx, request, "SNAPSHOT_TOO_LARGE");
    return "La copia de soporte supera el tamaño permitido.";
  }
  const auto checksum = crypto::sha256_file(file);
  if (!checksum.ok()) return "No se pudo leer la copia de soporte.";
  const std::string manifest = json::write_text(build_snapshot_manifest(ctx, request.id, *checksum, size, outcome));
  cloud::HttpRequest upload = snapshot_upload(ctx, request, *checksum, manifest, file);

  if (!unchanged() || !support_request_valid(request, ctx, time::now())) {
    return "Cambió el perfil antes del envío; la copia se descartó.";
  }
  return send_snapshot_upload(client, ctx, upload, outcome);
}

}  // namespace mq::support_worker
