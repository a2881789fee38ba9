#include "cloud/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "cloud/curl_library.hpp"
#include "core/redact/redact.hpp"

namespace mq::cloud {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct PartFree {
  void operator()(char* p) const { curl_free(p); }
};

struct UrlParts {
  std::string scheme;
  std::string host;  // lower case; IPv6 without brackets
  std::string port;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return s;
}

std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, PartFree> held(raw);
  return std::string(raw);
}

// The parts as libcurl itself reads them, so the check sees the host the
// connection will go to.
std::optional<UrlParts> parse_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) return std::nullopt;
  const std::string text(url);
  // No scheme guessing: "example.com/x" is not an address here.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME, 0);
  auto host = url_part(u.get(), CURLUPART_HOST, 0);
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  std::string h = lower(*host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return UrlParts{lower(*scheme), h, *port};
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
    return std::equal(std::begin(v6.s6_addr), std::end(v6.s6_addr), std::begin(loopback.s6_addr));
  }
  return false;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string with_query(std::string url, const std::vector<std::pair<std::string, std::string>>& params) {
  if (params.empty()) return url;
  char sep = url.find('?') == std::string::npos ? '?' : '&';
  if (!url.empty() && (url.back() == '?' || url.back() == '&')) sep = '\0';
  for (const auto& [key, value] : params) {
    if (sep != '\0') url += sep;
    url += percent_encode(key);
    url += '=';
    url += percent_encode(value);
    sep = '&';
  }
  return url;
}

Result<void> check_request_url(std::string_view url) {
  // Without libcurl no address can be read, and none could be reached.
  if (auto missing = curl_library_missing(); !missing.empty()) return Error{std::move(missing)};
  const auto parts = parse_url(url);
  if (!parts || (parts->scheme != "https" && parts->scheme != "http") || parts->host.empty()) {
    return Error{"Dirección de servidor no válida: " + redact::redact_text(url), ErrorKind::InvalidArgs};
  }
  if (parts->scheme == "http" && !is_loopback_host(parts->host)) {
    return Error{"Conexión sin cifrar rechazada: el servidor " + redact::redact_text(parts->host) +
                     " solo se puede usar con HTTPS.",
                 ErrorKind::InvalidArgs};
  }
  return success();
}

bool is_absolute_url(std::string_view url) { return parse_url(url).has_value(); }

bool same_origin(std::string_view a, std::string_view b) {
  const auto pa = parse_url(a);
  const auto pb = parse_url(b);
  return pa && pb && pa->scheme == pb->scheme && pa->host == pb->host && pa->port == pb->port;
}

}  // namespace mq::cloud
