// The requests to the cloud's e-invoicing service: the one builder every
// such request starts from, and the two exchanges the recovery makes.
#include <string>

#include "cloud/http_client.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/json/writer.hpp"

namespace mq::invoice_recovery {

namespace {

constexpr std::string_view kCloudWithoutQuery = "Esta versión de la nube aún no permite esta consulta.";

std::string recovery_url(std::string_view base_url, std::string_view path) {
  std::string url(base_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;
  return url;
}

// The 2xx answer of one exchange, or the sentence its failure gives. Error
// bodies are never read: they may echo what was sent.
Result<cloud::HttpResponse> send_recovery_exchange(std::string_view base_url, std::string_view path,
                                                   std::string_view token, const json::Json& body) {
  cloud::HttpRequest request = invoice_recovery_request(recovery_url(base_url, path));
  request.headers.push_back(cloud::Header{"Content-Type", "application/json"});
  request.body = json::write_value(body);
  request.bearer = cloud::BearerToken{std::string(token), std::string(base_url)};
  auto answer = cloud::shared_http_client().send(request);
  if (!answer.ok()) return Error{std::string(kCannotAskSri)};
  if (answer->status == 404 || answer->status == 405) return Error{std::string(kCloudWithoutQuery)};
  if (!answer->is_success()) return Error{std::string(kCannotAskSri)};
  return std::move(answer).value();
}

}  // namespace

cloud::HttpRequest invoice_recovery_request(std::string url) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  request.url = std::move(url);
  request.headers.push_back(cloud::Header{"X-Desktop-Invoice-Recovery-Version", "1"});
  return request;
}

Result<json::Json> post_key_status(std::string_view base_url, std::string_view token, const json::Json& request) {
  const auto answer = TRY(send_recovery_exchange(base_url, "/invoice/key-status", token, request));
  auto parsed = json::parse(answer.body);
  if (!parsed.ok() || !parsed->is_object()) return Error{std::string(kCannotAskSri)};
  auto success = parsed->find("success");
  if (success == parsed->end() || *success != json::Json(true)) return Error{std::string(kCannotAskSri)};
  auto data = parsed->find("data");
  return data == parsed->end() ? json::Json(nullptr) : *data;
}

Result<json::Json> post_status_by_key(std::string_view base_url, std::string_view token, const json::Json& body) {
  const auto answer = TRY(send_recovery_exchange(base_url, "/invoice/status", token, body));
  auto parsed = fiscal_receipts::parse_fiscal_response(answer.body, fiscal_receipts::FiscalAnswerKind::Status);
  if (!parsed.ok()) return Error{std::string(kCannotAskSri)};
  return (*parsed)["data"];
}

}  // namespace mq::invoice_recovery
