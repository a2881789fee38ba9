// The rules every request to the cloud's support service follows: its
// credential, its client and how its answer is read. The support key is a
// credential: it goes in its header only and never into a log line.
#pragma once

#include <cstdint>
#include <variant>

#include "cloud/http_client.hpp"
#include "core/json/json.hpp"
#include "remote_support/support_context.hpp"

namespace mq::remote_support {

inline constexpr const char* kSupportKeyHeader = "X-Desktop-Support-Key";

// Adds the request's credential: the access token as a bearer token until
// the key is confirmed, then the key's header, the token again when there is
// no key. A blank token counts as none, and a key with a control character
// gives none. False, the request unchanged, when nothing is usable: the
// caller then does not send it. The bearer token goes only to the context's
// cloud address.
bool authorize_support_request(cloud::HttpRequest& request, const SupportContext& ctx);

// The client of support requests: 180 s for the whole exchange; redirects
// are never followed.
cloud::HttpClient build_support_client();

struct SupportAnswer {
  std::uint16_t status = 0;
  json::Json body;  // read only for 2xx answers; null when not JSON
};

// The answer, or the transport failure when none arrived.
std::variant<SupportAnswer, cloud::TransportError> send_support_request(const cloud::HttpClient& client,
                                                                         const cloud::HttpRequest& request);

// Warns "[support] SUPPORT_AUTH_FAILED" when a 401 or 403 answered a request
// made while the context held a support key.
void log_support_auth_failure(const SupportContext& ctx, std::uint16_t status);

}  // namespace mq::remote_support
