#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud/status_reason.hpp"
#include "cloud/url.hpp"
#include "commands/sync/pull_transport/pull_transport.hpp"
#include "core/redact/redact.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/version.hpp"
#include "remote_support/support_wakeup.hpp"

namespace mq::pull_transport {
namespace {

constexpr std::chrono::seconds kPullTimeout{60};
constexpr std::size_t kLoggedBodyChars = 500;
constexpr std::size_t kQuotedBodyBytes = 300;

// application/x-www-form-urlencoded: space as "+", and every byte but
// letters, digits and "*-._" as %XX.
void append_form_encoded(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                       c == '-' || c == '.' || c == '_';
    if (plain) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

void write_diagnostic(const std::string& line) {
  const std::string redacted = redact::redact_text(line) + "\n";
  std::fputs(redacted.c_str(), stderr);
}

// The detail a failed answer gives: its string "message" (an empty one
// counts), else its string "error".
std::optional<std::string> error_detail(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed.ok() || !parsed.value().is_object()) return std::nullopt;
  const auto& object = parsed.value();
  for (const char* key : {"message", "error"}) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

std::string failed_status_text(std::uint16_t status, const std::string& url, std::string_view raw_body) {
  const std::string body = text::repair_utf8(raw_body);
  const std::string status_text = cloud::status_with_reason(status);
  write_diagnostic("[pull] HTTP " + status_text + ": " + std::string(text::first_chars(body, kLoggedBodyChars)));
  std::string suffix;
  const auto detail = error_detail(body);
  const std::string_view trimmed = text::trim_unicode_space(body);
  if (detail && !detail->empty()) {
    suffix = " Detalle: " + *detail;
  } else if (!trimmed.empty() && body.size() <= kQuotedBodyBytes) {
    suffix = " Respuesta: " + std::string(trimmed);
  }
  return "Error del servidor HTTP " + status_text + " al consultar " + url +
         ". Verifique que la URL de la nube sea correcta y el servidor este en linea." +
         redact::redact_text(suffix);
}

void wake_support_when_asked(const json::Json& answer) {
  if (!answer.is_object()) return;
  const auto support = answer.find("support");
  if (support == answer.end() || !support->is_object()) return;
  const auto pending = support->find("pending");
  if (pending != support->end() && pending->is_boolean() && pending->get<bool>()) {
    remote_support::set_bit(remote_support::kCloudRequestsSupport);
  }
}

}  // namespace

void append_form_pair(std::string& url, std::string_view key, std::string_view value) {
  url += url.find('?') == std::string::npos ? '?' : '&';
  append_form_encoded(url, key);
  url += '=';
  append_form_encoded(url, value);
}

std::string append_pull_query(const PullQuery& query, std::string url) {
  if (query.incremental) {
    append_form_pair(url, "schema_version", "2");
    if (query.products_cursor) {
      append_form_pair(url, "products_cursor", *query.products_cursor);
      return url;
    }
    append_form_pair(url, "products_mode", "incremental");
  } else {
    append_form_pair(url, "schema_version", "1");
  }
  if (query.since) append_form_pair(url, "since", *query.since);
  return url;
}

Result<json::Json> pull_transport_request(const PullQuery& query, const PullTransportInputs& in) {
  // No slash is added or removed: a base ending in "/" asks for "//pull".
  const std::string base = in.base_url + "/pull";
  if (!cloud::is_absolute_url(base)) return Error{"La URL de sincronización no es válida"};
  std::string url = append_pull_query(query, base);
  append_form_pair(url, "device_id", in.device_id);

  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = url;
  request.timeout = kPullTimeout;
  request.headers = {
      {"X-Pricing-Mode-Contract", "1"},
      {"Authorization", "Bearer " + in.token},
      {"X-Device-Id", in.device_id},
      {"X-Cash-Legacy-Drained", in.cash_legacy_drained ? "1" : "0"},
      {"X-Desktop-Sync-Protocol", query.incremental ? "2" : "1"},
      {"X-App-Version", std::string(kRunningVersion)},
      {"X-Desktop-Sync-Readiness-Context", in.readiness_context},
  };
  const auto sent = in.client.send(request);
  if (!sent.ok()) return Error{"Error de conexion al servidor (" + url + "): " + sent.failure().text};
  const auto& response = sent.value();
  if (!response.is_success()) return Error{failed_status_text(response.status, url, response.body)};

  auto parsed = json::parse(response.body);
  if (!parsed.ok()) {
    const std::string description = parsed.error().message;
    write_diagnostic("[pull] JSON parse error: " + description);
    return Error{"Respuesta del servidor no es JSON valido: " + description};
  }
  wake_support_when_asked(parsed.value());
  return std::move(parsed).value();
}

}  // namespace mq::pull_transport
