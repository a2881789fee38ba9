#include "remote_support/support_request.hpp"

#include <chrono>

#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::remote_support {

namespace {

bool usable_token(const std::optional<std::string>& token) {
  return token && !text::trim_unicode_space(*token).empty();
}

bool has_control(std::string_view key) {
  for (const char ch : key) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte < 32 && byte != 9) || byte == 127) return true;
  }
  return false;
}

void add_bearer(cloud::HttpRequest& request, const SupportContext& ctx) {
  request.bearer = cloud::BearerToken{*ctx.access_token, ctx.base_url};
}

}  // namespace

bool authorize_support_request(cloud::HttpRequest& request, const SupportContext& ctx) {
  if (!ctx.support_key_confirmed && usable_token(ctx.access_token)) {
    add_bearer(request, ctx);
    return true;
  }
  if (ctx.support_key) {
    if (has_control(*ctx.support_key)) return false;
    request.headers.push_back({kSupportKeyHeader, *ctx.support_key});
    return true;
  }
  if (usable_token(ctx.access_token)) {
    add_bearer(request, ctx);
    return true;
  }
  return false;
}

cloud::HttpClient build_support_client() {
  const cloud::HttpClient shared = cloud::shared_http_client();
  cloud::HttpLimits limits = shared.limits();
  limits.request = std::chrono::seconds(180);
  return shared.with_limits(limits);
}

std::variant<SupportAnswer, cloud::TransportError> send_support_request(const cloud::HttpClient& client,
                                                                         const cloud::HttpRequest& request) {
  auto sent = client.send(request);
  if (!sent.ok()) return sent.failure();
  SupportAnswer answer{sent->status, nullptr};
  if (sent->is_success()) {
    if (auto body = json::parse(sent->body); body.ok()) answer.body = std::move(body).value();
  }
  return answer;
}

void log_support_auth_failure(const SupportContext& ctx, std::uint16_t status) {
  if ((status == 401 || status == 403) && ctx.support_key) {
    log::warn("app_lib::commands::support_snapshot", "[support] SUPPORT_AUTH_FAILED");
  }
}

}  // namespace mq::remote_support
