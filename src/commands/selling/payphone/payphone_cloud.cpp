// The Payphone requests to the cloud and the configuration and onboarding
// commands. The cloud's answers are handed to the page as they came: the
// native side reads none of their members. Nothing of them is logged.
#include "cloud/base_url.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/selling/payphone/operations.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"

namespace mq::payphone {
namespace {

// Both verbs share this path. A null body means a request with no Content-Type and no body, which
// is how the GET wrapper calls it; any other value is written out as JSON.
Result<json::Json> send_payphone_request(const PayphoneCloud& cloud, cloud::Method method, std::string_view path,
                                         const json::Json* body) {
  cloud::HttpRequest request;
  request.method = method;
  request.url = cloud::cloud_url(cloud.base_url, path);
  if (body != nullptr) {
    request.headers.push_back(cloud::Header{"Content-Type", "application/json"});
    // In the order given: the page's payload goes out as the page built it.
    request.body = json::write_text(*body);
  }
  // The client attaches the token only to the cloud's own address.
  request.bearer = cloud::BearerToken{cloud.token, cloud.base_url};
  // Only a request that got no answer at all ends in the connection message. Once an answer has
  // arrived, read_cloud_answer alone decides whether it becomes a value or an error.
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error de conexión con el servidor: " + sent.failure().text};
  return cloud::read_cloud_answer(sent.value());
}

Result<json::Json> get_from_payphone(db::Database& db, std::string_view path) {
  const PayphoneCloud cloud = TRY(payphone_cloud_for(db));
  return payphone_cloud_get(cloud, path);
}

Result<json::Json> post_to_payphone(db::Database& db, std::string_view path, const json::Json& body) {
  const PayphoneCloud cloud = TRY(payphone_cloud_for(db));
  return payphone_cloud_post(cloud, path, body);
}

}  // namespace

// Gathers the base address and the token as owned strings, so the result can be used after the
// connection is given back.
Result<PayphoneCloud> payphone_cloud_for(db::Database& db) {
  // Takes the database rather than a connection, so it runs before this function holds a guard.
  // Whatever comes of it, the stored token read below decides whether there is a session.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);
  PayphoneCloud cloud;
  {
    // The guard lives for this block alone. The request is sent by the caller later, so a slow
    // cloud does not keep a read connection busy.
    auto guard = TRY(db.read());
    cloud.base_url = TRY(cloud::resolve_cloud_base_url(guard.conn()));
    auto token = TRY(auth::read_cloud_access_token(guard.conn()));
    if (!token) return Error{"No se encontró sesión activa con la nube."};
    cloud.token = std::move(*token);
  }
  return cloud;
}

// For callers that already hold a PayphoneCloud: several requests can go out on one lookup of the
// address and token, where get_from_payphone looks them up for each call.
Result<json::Json> payphone_cloud_get(const PayphoneCloud& cloud, std::string_view path) {
  return send_payphone_request(cloud, cloud::Method::Get, path, nullptr);
}

Result<json::Json> payphone_cloud_post(const PayphoneCloud& cloud, std::string_view path, const json::Json& body) {
  return send_payphone_request(cloud, cloud::Method::Post, path, &body);
}

Result<json::Json> payphone_get_config(const RequestCtx&, db::Database& db) {
  return get_from_payphone(db, "/payphone/config");
}

Result<json::Json> payphone_get_catalogs(const RequestCtx&, db::Database& db) {
  return get_from_payphone(db, "/payphone/catalogs");
}

Result<json::Json> payphone_get_onboarding(const RequestCtx&, db::Database& db) {
  return get_from_payphone(db, "/payphone/onboarding");
}

// These commands have nothing to send, yet post an empty object instead of a null body, so the
// request still carries "{}" and its JSON content type.
Result<json::Json> payphone_check_company(const RequestCtx&, db::Database& db) {
  return post_to_payphone(db, "/payphone/check-company", json::Json::object());
}

Result<json::Json> payphone_verify_activation(const RequestCtx&, db::Database& db) {
  return post_to_payphone(db, "/payphone/verify-activation", json::Json::object());
}

Result<json::Json> payphone_disable(const RequestCtx&, db::Database& db) {
  return post_to_payphone(db, "/payphone/disable", json::Json::object());
}

Result<json::Json> payphone_preregister(const RequestCtx&, db::Database& db, json::Json payload) {
  return post_to_payphone(db, "/payphone/preregister", payload);
}

}  // namespace mq::payphone
