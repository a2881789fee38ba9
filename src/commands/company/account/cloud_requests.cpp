/*
 * Sends the account unit's requests to the cloud and reads from the local database what those
 * requests need. Both post functions build a request and share one sending step, differing in the
 * wording of connection failures and in the bearer token. The database helpers answer copies and
 * let go of their guard on return, so a caller that runs them first waits on the network without
 * holding it.
 */
#include "commands/company/account/cloud_requests.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "core/db/database.hpp"

namespace mq::account {
namespace {

struct Wording {
  std::string_view tag;
  std::string_view timeout;
  std::string_view no_connection;
};

constexpr Wording kRecovery{
    "[registro] fallo de conexión con ",
    "El servidor tardó demasiado en responder y la operación no se completó. Suele pasar cuando un servicio del "
    "servidor (como el envío de correo) está caído. Espera unos minutos y vuelve a intentar.",
    "No se pudo conectar con el servidor. Revisa tu conexión a internet y vuelve a intentar."};

constexpr Wording kAccount{
    "[cuenta] fallo de conexión con ",
    "El servidor tardó demasiado en responder. Suele pasar cuando el envío de correo del servidor está lento. "
    "Espera unos minutos y vuelve a intentar.",
    "No se pudo conectar con el servidor. Cambiar el correo necesita internet."};

Result<json::Json> send(const Wording& wording, cloud::HttpRequest request) {
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) {
    const auto& failure = sent.failure();
    // The transport's own text goes to stderr with the address; the page sees it only when the
    // failure is neither a timeout nor a failed connect.
    std::fputs(fmt::format("{}{}: {}\n", wording.tag, request.url, failure.text).c_str(), stderr);
    if (failure.kind == cloud::TransportFailure::Timeout) return Error{std::string(wording.timeout)};
    if (failure.kind == cloud::TransportFailure::Connect) return Error{std::string(wording.no_connection)};
    return Error{"Error de conexión con el servidor: " + failure.text};
  }
  // A 401 is worded like any other refusal: the token is not renewed here.
  return cloud::read_cloud_answer(sent.value());
}

// The path comes without a leading slash, as in "account/email/change-start", because the slash is
// already added here.
std::string request_url(std::string_view base_url, std::string_view path) {
  std::string url = cloud::cloud_url(base_url, "/");
  url.append(path);
  return url;
}

}  // namespace

Result<json::Json> post_recovery_request(std::string_view base_url, std::string_view path, const json::Json& body) {
  return send(kRecovery, cloud::json_request(cloud::Method::Post, request_url(base_url, path), body));
}

Result<json::Json> post_account_request(std::string_view base_url, std::string_view path, std::string_view token,
                                        const json::Json& body) {
  auto request = cloud::json_request(cloud::Method::Post, request_url(base_url, path), body);
  request.headers.push_back(cloud::Header{"Accept", "application/json"});
  request.bearer = cloud::BearerToken{std::string(token), std::string(base_url)};
  return send(kAccount, std::move(request));
}

Result<std::string> require_account_token(db::Database& db) {
  // Done before the read guard is taken. The read below settles the outcome: no token there means
  // the sentence about the connection.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);
  std::optional<std::string> token;
  {
    // The inner block releases the guard as soon as the token is copied out.
    auto guard = TRY(db.read());
    token = TRY(auth::read_cloud_access_token(guard.conn()));
  }
  if (!token) return Error{"No se pudo autenticar con la nube. Revisa tu conexión a internet e inténtalo de nuevo."};
  return *token;
}

Result<CloudRequestContext> load_cloud_request_context(db::Database& db) {
  auto guard = TRY(cloud::hold_with_device_id(db));
  // The id is read before the address, so its error is the one reported when both would fail.
  std::string device_id = TRY(cloud::current_device_id(guard.conn()));
  return CloudRequestContext{TRY(cloud::resolve_cloud_base_url(guard.conn())), std::move(device_id)};
}

}  // namespace mq::account
