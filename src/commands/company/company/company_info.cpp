// The invoice environment, the company record as the cloud keeps it, and
// whether the first set-up is still to be done.
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/company/company.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/settings_permission.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::company {

Result<std::int64_t> update_sridata_environment(const RequestCtx& ctx, db::Database& db, std::int64_t environment) {
  if (environment != 1 && environment != 2) {
    return Error{"Ambiente inválido: debe ser 1 (Pruebas) o 2 (Producción)."};
  }
  {
    auto guard = db.lock();
    TRY(detail::require_setting_system(ctx, guard.conn()));
  }
  // The cloud's token is read before the local change: an unreadable one
  // refuses with nothing changed, rather than after a change that stands.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);
  std::optional<std::string> token;
  {
    auto guard = db.lock();
    token = TRY(auth::read_cloud_access_token(guard.conn()));
  }
  const std::string now = time::now_rfc3339();
  {
    auto guard = db.lock();
    auto& c = guard.conn();
    TRY(db::execute(c, "Error guardando el ambiente de facturación",
                    "UPDATE issuers_local SET invoice_environment = ?1, locally_edited = 1, updated_at = ?2 "
                    "WHERE issuer_type = 'sridata'",
                    environment, now));
  }
  if (!token) return environment;

  // Only a notice follows: the local change stands, so an identity that cannot
  // be read just leaves the cloud untold.
  const auto read_identity = auth::load_cloud_identity(db);
  if (!read_identity.ok() || read_identity->company_id == 0) return environment;
  const auth::CloudIdentity& identity = *read_identity;

  // Only a notice: the local change stands whatever the cloud answers.
  json::Json body = json::Json::object();
  body["device_id"] = identity.device_id;
  body["empresa_id"] = identity.company_id;
  body["invoice_environment"] = environment;
  auto request = cloud::json_request(cloud::Method::Patch, cloud::cloud_url(identity.base_url, "/company/update"), body);
  request.bearer = cloud::BearerToken{*token, identity.base_url};
  (void)cloud::shared_http_client().send(request);
  return environment;
}

Result<json::Json> get_company_info(db::Database& db) {
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);
  const auth::CloudIdentity identity = TRY(auth::load_cloud_identity(db));
  if (identity.company_id == 0) return Error{"No hay empresa local registrada."};
  std::optional<std::string> token;
  {
    auto guard = TRY(db.read());
    token = TRY(auth::read_cloud_access_token(guard.conn()));
  }
  if (!token) {
    return Error{"No se pudo autenticar con la nube. Revisa tu conexión a internet e inténtalo de nuevo."};
  }
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = cloud::cloud_url(identity.base_url, "/company/info?device_id=" + identity.device_id +
                                                 "&empresa_id=" + std::to_string(identity.company_id));
  request.bearer = cloud::BearerToken{*token, identity.base_url};
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error de conexión: " + sent.failure().text};
  return read_company_info_answer(sent->status, sent->body);
}

Result<json::Json> read_company_info_answer(std::uint16_t status, std::string_view body) {
  if (status < 200 || status > 299) return Error{cloud::cloud_error_message(status, body)};
  auto parsed = json::parse(body);
  if (!parsed.ok()) return Error{"Respuesta inválida: " + parsed.error().message};
  return std::move(parsed).value();
}

Result<bool> is_setup_pending(db::Database& db) {
  auto guard = TRY(db.read());
  return detail::setup_pending_or_not(guard.conn());
}

}  // namespace mq::company
