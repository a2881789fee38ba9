// The backups the cloud keeps for this device and company, and the JSON
// requests the list and the restore's download link share.
#include "cloud/device_id.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "core/db/database.hpp"

namespace mq::cloud_backup {

Result<CloudRequestIdentity> read_identity_with_token(db::Database& db) {
  CloudRequestIdentity who;
  {
    // The identity makes the device id on its first read.
    auto guard = TRY(cloud::hold_with_device_id(db));
    who = TRY(read_cloud_request_identity(guard.conn()));
  }
  if (!who.token) return Error{"No se encontró token de acceso a la nube."};
  return who;
}

Result<json::Json> get_cloud_json(const CloudRequestIdentity& who, std::string_view path,
                                  std::string_view transport_context) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = cloud::with_query(cloud::cloud_url(who.base_url, path),
                                  {{"device_id", who.device_id}, {"empresa_id", std::to_string(who.company_id)}});
  request.headers.push_back(cloud::Header{"Accept", "application/json"});
  request.bearer = cloud::BearerToken{*who.token, who.base_url};
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{std::string(transport_context) + sent.failure().text};
  return cloud::read_cloud_answer(sent.value());
}

Result<json::Json> cloud_backup_list(db::Database& db) {
  const CloudRequestIdentity who = TRY(read_identity_with_token(db));
  return get_cloud_json(who, "/backup/list", "Error conectando con la nube para listar respaldos: ");
}

}  // namespace mq::cloud_backup
