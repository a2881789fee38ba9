// The upload of a package to the cloud, and the outcome it leaves in
// app_meta for the backup screen.
#include <algorithm>
#include <system_error>

#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"

namespace mq::cloud_backup {
namespace {

namespace fs = std::filesystem;

// A package of a large shop over a slow connection; the shared client's
// limit is meant for short requests.
constexpr std::chrono::minutes kUploadTimeLimit{15};
constexpr std::string_view kUnrecordedUpload = "El respaldo se subió a la nube. ";

// The cloud's answer, told that the status lines were not stored: the
// package is in the cloud and cannot be taken back.
json::Json with_unrecorded_status(json::Json answer, std::string warning) {
  if (!answer.is_object()) answer = json::Json{{"cloud_answer", std::move(answer)}};
  answer["local_state_persisted"] = false;
  answer["local_warning"] = std::move(warning);
  return answer;
}

// The status lines the backup screen shows, in one statement: all three or
// none.
Result<void> record_accepted_upload(db::Database& db) {
  auto guard = db.lock();
  TRY(db::execute(guard.conn(), "Error guardando el estado del respaldo",
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_cloud_backup_at', ?1, ?1), "
                  "('last_cloud_backup_error', '', ?1), ('cloud_backup_consecutive_failures', '0', ?1)",
                  time::now_rfc3339()));
  return success();
}

void record_failed_upload(db::Database& db, const std::string& message) {
  auto guard = db.lock();
  const std::string now = time::now_rfc3339();
  db::execute(guard.conn(), "Error guardando el estado del respaldo",
              "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_cloud_backup_error', ?1, ?2)",
              message, now)
      .ignore("only shown: the failure is answered already");
}

// The package goes as a file part read while it is sent: a shop's package is
// never held whole in memory.
cloud::HttpRequest upload_request(const CloudRequestIdentity& who, const CloudBackupPackage& package) {
  json::Json manifest = package.manifest;
  manifest["package_sha256"] = package.package_sha256;
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  request.url = cloud::cloud_url(who.base_url, "/backup/upload");
  request.headers.push_back(cloud::Header{"Accept", "application/json"});
  request.bearer = cloud::BearerToken{*who.token, who.base_url};
  request.timeout = std::max<std::chrono::milliseconds>(kUploadTimeLimit, cloud::shared_http_client().limits().request);
  request.form.push_back(cloud::FormPart{"device_id", who.device_id, {}, {}});
  request.form.push_back(cloud::FormPart{"empresa_id", std::to_string(who.company_id), {}, {}});
  request.form.push_back(cloud::FormPart{"manifest", json::write_value(manifest), {}, {}});
  request.form.push_back(cloud::FormPart{"captured_at", time::now_rfc3339(), {}, {}});
  request.form.push_back(cloud::FormPart{"app_version", std::string(kRunningVersion), {}, {}});
  request.form.push_back(cloud::FormPart{"file", {}, package.package_path.filename().string(), "application/zip",
                                         package.package_path});
  return request;
}

}  // namespace

Result<json::Json> cloud_backup_now(db::Database& db) {
  const CloudRequestIdentity who = TRY(read_identity_with_token(db));
  if (who.company_id <= 0) return Error{"No se encontró una empresa activa para respaldar."};

  const CloudBackupPackage package = TRY(build_cloud_backup_package(db));
  std::error_code size_error;
  const std::uintmax_t size = fs::file_size(package.package_path, size_error);
  if (size_error) {
    remove_work_folder(package.working_folder);
    return system_failure(size_error, "Error leyendo paquete zip para subida");
  }
  log::info(kCloudBackupLog, "[cloud-backup] subiendo paquete {} ({} bytes)", package.package_path.filename().string(),
            size);
  auto sent = cloud::shared_http_client().send(upload_request(who, package));
  // The package is never kept here: the cloud has it, or the next backup makes a new one.
  remove_work_folder(package.working_folder);

  if (!sent.ok()) {
    const std::string message = "Fallo de conexión al subir respaldo: " + sent.failure().text;
    record_failed_upload(db, message);
    return Error{message};
  }
  if (!sent->is_success()) {
    const std::string message = cloud::cloud_error_message(sent->status, sent->body);
    record_failed_upload(db, message);
    return Error{message};
  }
  json::Json answer = TRY(cloud::read_cloud_answer(sent.value()));
  log::info(kCloudBackupLog, "[cloud-backup] respaldo subido");
  if (auto recorded = record_accepted_upload(db); !recorded.ok()) {
    std::string warning = std::string(kUnrecordedUpload) + recorded.error().message;
    log::warn(kCloudBackupLog, "[cloud-backup] {}", warning);
    answer = with_unrecorded_status(std::move(answer), std::move(warning));
  }
  return answer;
}

}  // namespace mq::cloud_backup
