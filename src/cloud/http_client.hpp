// The one HTTP client of the process. Every request to the cloud (and to any
// other outside service) goes through it, so the default headers, the time
// limits, the certificate checks and the connection pool are the same
// everywhere.
//
// Rules every request keeps:
// - https to any host with the certificate checked; plain http only to a
//   loopback address (127.0.0.0/8, ::1, localhost), which is how tests reach
//   their fake cloud. Other addresses are refused before any connection.
// - A time limit on connecting and on the whole exchange, always.
// - Redirects are never followed: a 3xx answer reaches the caller unchanged.
// - The bearer token is sent only to the cloud's own host.
// - An answer larger than the limit (kMaxAnswerBytes unless the request or
//   the client says otherwise) is cut off and dropped whole: the caller gets
//   a transport failure, never part of the body.
// The client holds no lock of the caller: callers read what they need under
// the database lock, release it, and only then send.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::cloud {

// No answer of the cloud or of the lookup services comes near this; a body
// that passes it is a broken or hostile server, not data.
inline constexpr std::uint64_t kMaxAnswerBytes = 32ull * 1024 * 1024;

enum class Method { Get, Post, Put, Patch, Delete };

struct Header {
  std::string name;
  std::string value;
};

// One part of a multipart/form-data body: a plain field when filename is
// empty, otherwise a file. An empty content_type leaves the part without one.
// With `file` set, the part's bytes are that file's, read in pieces as the
// request goes out and never held whole (a package of any size); `data` is
// then unused. A file that cannot be read when the request is built refuses
// it before anything is sent.
struct FormPart {
  std::string name;
  std::string data;
  std::string filename;
  std::string content_type;
  std::filesystem::path file = {};
};

// "Authorization: Bearer <token>", attached only when the request's scheme,
// host and port are those of cloud_base_url; to any other place the request
// goes without it.
struct BearerToken {
  std::string token;
  std::string cloud_base_url;
};

struct HttpRequest {
  Method method = Method::Get;
  std::string url;
  // On top of the client defaults: a header named like a default (in any
  // case) replaces it and is sent once.
  std::vector<Header> headers;
  // The body as given, for every method but a multipart one. Without a
  // "Content-Type" header none is sent.
  std::string body;
  // Not empty: the body is multipart/form-data made of these parts.
  std::vector<FormPart> form;
  // The limit of the whole exchange for this request instead of the client's.
  std::optional<std::chrono::milliseconds> timeout;
  // The largest body for this request instead of the client's (large
  // downloads such as update packages).
  std::optional<std::uint64_t> max_answer_bytes;
  std::optional<BearerToken> bearer;
  // Called with each piece of the body as it arrives, with the answer's
  // status and headers (names in lower case); how a large download reports
  // progress. The body is collected as well. A piece past the size limit is
  // not passed on.
  std::function<void(std::uint16_t status, const std::vector<Header>& headers, std::string_view piece)>
      on_body_piece;
};

// A request whose body is `body` in the value form (keys in ascending order)
// with "Content-Type: application/json".
HttpRequest json_request(Method method, std::string url, const json::Json& body);

struct HttpResponse {
  std::uint16_t status = 0;
  std::vector<Header> headers;  // names in lower case, as received
  std::string body;

  bool is_success() const { return status >= 200 && status <= 299; }
  // The first header of that name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

// Why no answer arrived. Callers word their own sentence from the kind and
// may add `text`, a Spanish description with the library's detail.
enum class TransportFailure {
  InvalidRequest,  // bad or refused address, bad header: nothing was sent
  Connect,         // no connection to the server was established
  Timeout,         // a time limit ran out (connecting or the exchange)
  Other,           // TLS, a broken connection, a malformed answer, ...
};

struct TransportError {
  TransportError(TransportFailure failure = TransportFailure::Other, std::string said = {}, bool unsent = false)
      : kind(failure), text(std::move(said)), before_send(unsent) {}

  TransportFailure kind = TransportFailure::Other;
  std::string text;
  // True only when the request cannot have reached the server (no name, no
  // connection, a refused address, a connect time-out, a failed TLS
  // handshake), so sending it again cannot repeat its effect.
  bool before_send = false;
  // The transport's code (curl's), 0 for a refusal of the program's own,
  // and its English text for the log.
  int code = 0;
  std::string detail;
};

// The program's sentence for a curl code: lower case, without a period.
std::string_view transport_sentence(int code);

// The answer (whatever its status) or the transport failure. Works with TRY:
// error() gives the failure's text as an Error.
class [[nodiscard]] HttpResult {
 public:
  HttpResult(HttpResponse response) : m_response(std::move(response)) {}
  HttpResult(TransportError failure) : m_failure(std::move(failure)) {}

  bool ok() const { return m_response.has_value(); }
  explicit operator bool() const { return ok(); }
  const HttpResponse& value() const& { return *m_response; }
  HttpResponse value() && { return std::move(*m_response); }
  const HttpResponse* operator->() const { return &*m_response; }
  const TransportError& failure() const { return *m_failure; }
  Error error() const {
    Error error{m_failure->text};
    if (m_failure->code != 0) {
      error.origin = ErrorOrigin::Transport;
      error.code = m_failure->code;
      error.detail = m_failure->detail;
    }
    return error;
  }

 private:
  std::optional<HttpResponse> m_response;
  std::optional<TransportError> m_failure;
};

// Time limits of a client. Defaults are those of the shared client; tests
// shorten them.
struct HttpLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  std::chrono::milliseconds request{std::chrono::seconds(60)};  // the whole exchange
  std::chrono::seconds idle{90};  // pooled connections unused this long are closed
  std::uint64_t answer_bytes = kMaxAnswerBytes;  // the largest body taken
};

namespace detail {
struct ConnectionPool;
}

// A cheap handle; every handle uses the one connection pool of the process.
// Safe to use from any number of threads at once.
class HttpClient {
 public:
  // Sends and waits for the whole answer. Never throws.
  HttpResult send(const HttpRequest& request) const;

  // Another handle on the same pool with other limits.
  HttpClient with_limits(HttpLimits limits) const { return HttpClient(m_pool, limits); }
  const HttpLimits& limits() const { return m_limits; }
  bool shares_pool_with(const HttpClient& other) const { return m_pool == other.m_pool; }

 private:
  friend HttpClient shared_http_client();
  HttpClient(std::shared_ptr<detail::ConnectionPool> pool, HttpLimits limits)
      : m_pool(std::move(pool)), m_limits(limits) {}
  std::shared_ptr<detail::ConnectionPool> m_pool;
  HttpLimits m_limits;
};

// A handle to the process-wide client. The first call builds it (callers
// arriving meanwhile wait for that one build); a build failure stops the
// program. Its default headers: "Accept: application/json",
// "X-Cash-Cycle-Version: 1", "X-Sales-Channel-Version: 1",
// "X-Pricing-Mode-Contract: 1".
HttpClient shared_http_client();

// The limits that handles from shared_http_client() get from now on (the
// defaults of HttpLimits until changed). Handles already taken keep theirs.
void set_shared_http_limits(HttpLimits limits);

}  // namespace mq::cloud
