// One buyer lookup. The sources are asked in a fixed order and each one
// that fails is passed over silently; only the cloud's failure is reported.
// A read connection is held for the short reads only, never over a request.
#include <cstdlib>

#include "cloud/http_client.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/client_lookup/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::client_lookup {

namespace {

// The outside services' addresses and the identity-card key have no
// built-in value: a source without its setting is not asked.
struct LookupSources {
  std::optional<IssuerCredentials> credentials;
  std::optional<std::string> sri_url;
  std::optional<std::string> ruc_url;
  std::optional<std::string> cedula_url;
  std::optional<std::string> cedula_key;
};

// None when not set or blank; a failed read is an error.
Result<std::optional<std::string>> lookup_setting(db::Conn& c, const char* key) {
  auto value = TRY(db::query_value<std::string>(
      c, "Error leyendo la configuración de consulta", "SELECT value FROM app_meta WHERE key = ?1", key));
  if (!value || text::trim_unicode_space(*value).empty()) return std::optional<std::string>{};
  return value;
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool non_blank_text(const json::Json& value, const char* key) {
  if (!value.is_object()) return false;
  const auto it = value.find(key);
  return it != value.end() && it->is_string() && !text::trim_unicode_space(it->get_ref<const std::string&>()).empty();
}

const json::Json& lookup_record(const json::Json& answer) {
  if (answer.is_object()) {
    const auto it = answer.find("data");
    if (it != answer.end()) return *it;
  }
  return answer;
}

// The answer's JSON when it came back with a 2xx status and reads as JSON.
std::optional<json::Json> accepted_json(const cloud::HttpResult& sent) {
  if (!sent.ok() || !sent->is_success()) return std::nullopt;
  json::Json answer = json::Json::parse(sent->body, nullptr, false);
  if (answer.is_discarded()) return std::nullopt;
  return answer;
}

bool is_identification(std::string_view id) {
  if (id.size() != 10 && id.size() != 13) return false;
  for (char ch : id) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

std::optional<std::string> sri_lookup_key() {
  const char* value = std::getenv("SRI3_API_KEY");
  if (value == nullptr) return std::nullopt;
  std::string key(value);
  if (text::repair_utf8(key) != key) return std::nullopt;
  return key;
}

std::optional<json::Json> ask_sri_buyer(const cloud::HttpClient& http, const std::string& url,
                                        const IssuerCredentials& credentials, const std::string& key,
                                        const std::string& id) {
  // The portal password travels in this body: neither is ever logged.
  json::Json body = json::Json::object();
  body["identificacion"] = id;
  body["password"] = credentials.password;
  body["ruc"] = credentials.ruc;
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  request.url = without_trailing_slashes(url) + "/consultar-adquirente";
  request.body = body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}, {"X-API-Key", key}};
  auto answer = accepted_json(http.send(request));
  if (!answer || !sri_buyer_answer_names(*answer)) return std::nullopt;
  return answer;
}

std::optional<json::Json> ask_by_get(const cloud::HttpClient& http, std::string url) {
  cloud::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Accept", "application/json"}};
  return accepted_json(http.send(request));
}

std::optional<json::Json> ask_ruc_service(const cloud::HttpClient& http, const std::string& base, const std::string& id) {
  auto answer = ask_by_get(http, without_trailing_slashes(base) + "/Consultas/RucSri?ruc=" + id);
  if (!answer || !ruc_answer_names(*answer)) return std::nullopt;
  return answer;
}

std::optional<json::Json> ask_cedula_service(const cloud::HttpClient& http, const std::string& base,
                                             const std::string& key, const std::string& id) {
  // The address carries the service key: it is never logged.
  auto answer = ask_by_get(http, without_trailing_slashes(base) + "/api/ConsultasDatos/ConsultaCedulaV2?Cedula=" + id +
                                     "&Apikey=" + key);
  if (!answer || !cedula_answer_names(*answer)) return std::nullopt;
  return answer;
}

Result<std::optional<std::string>> lookup_token(db::Database& db) {
  auto g = TRY(db.read());
  return auth::read_cloud_access_token(g.conn());
}

cloud::HttpResult ask_cloud(const cloud::HttpClient& http, const std::string& url, const std::string& base,
                            const std::string& token, const std::string& id) {
  json::Json body = json::Json::object();
  body["identificacion"] = id;
  cloud::HttpRequest request = cloud::json_request(cloud::Method::Post, url, body);
  request.headers.push_back({"Accept", "application/json"});
  request.bearer = cloud::BearerToken{token, base};
  return http.send(request);
}

}  // namespace

bool sri_buyer_answer_names(const json::Json& answer) {
  const bool found = answer.is_object() && answer.contains("encontrado") && answer["encontrado"] == true;
  return found || non_blank_text(answer, "razonSocial") || non_blank_text(answer, "nombre");
}

bool ruc_answer_names(const json::Json& answer) {
  const json::Json& record = lookup_record(answer);
  const bool named = non_blank_text(record, "razonSocial") || non_blank_text(record, "nombreComercial") ||
                     non_blank_text(record, "denominacion");
  return named && !non_blank_text(record, "error");
}

bool cedula_answer_names(const json::Json& answer) {
  const json::Json& record = lookup_record(answer);
  const bool named =
      non_blank_text(record, "nombre") || non_blank_text(record, "nombreCompleto") || non_blank_text(record, "nombres");
  return named && !(answer.is_object() && answer.contains("error"));
}

json::Json sorted_lookup_answer(const json::Json& answer) { return json::Json::parse(json::write_value(answer)); }

Result<json::Json> consult_identification(db::Database& db, std::string dni) {
  const std::string id(text::trim_unicode_space(dni));
  if (!is_identification(id)) return Error{"Ingresa una cédula (10 dígitos) o RUC (13 dígitos)."};
  const Error not_found{"No se encontraron datos para la identificación '" + id + "'."};

  LookupSources sources;
  {
    auto g = TRY(db.read());
    sources.credentials = TRY(read_company_issuer_credentials(g.conn()));
    sources.sri_url = TRY(lookup_setting(g.conn(), "client_lookup_sri_url"));
    sources.ruc_url = TRY(lookup_setting(g.conn(), "client_lookup_ruc_url"));
    sources.cedula_url = TRY(lookup_setting(g.conn(), "client_lookup_cedula_url"));
    sources.cedula_key = TRY(lookup_setting(g.conn(), "client_lookup_cedula_key"));
  }
  const cloud::HttpClient http = cloud::shared_http_client();
  if (sources.credentials && sources.sri_url) {
    if (const auto key = sri_lookup_key()) {
      if (auto answer = ask_sri_buyer(http, *sources.sri_url, *sources.credentials, *key, id)) return sorted_lookup_answer(*answer);
    }
  }
  if (id.size() == 13 && sources.ruc_url) {
    if (auto answer = ask_ruc_service(http, *sources.ruc_url, id)) return sorted_lookup_answer(*answer);
  }
  if (id.size() == 10 && sources.cedula_url && sources.cedula_key) {
    if (auto answer = ask_cedula_service(http, *sources.cedula_url, *sources.cedula_key, id)) return sorted_lookup_answer(*answer);
  }

  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);
  std::string base;
  std::optional<std::string> token;
  {
    auto g = TRY(db.read());
    base = without_trailing_slashes(TRY(read_lookup_cloud_base(g.conn())));
    token = TRY(auth::read_cloud_access_token(g.conn()));
  }
  if (!token) {
    auth::ensure_cloud_token(db, auth::TokenRenewal::Force);
    token = TRY(lookup_token(db));
    if (!token) return not_found;
  }
  const std::string url = base + "/client-lookup";
  cloud::HttpResult sent = ask_cloud(http, url, base, *token, id);
  if (!sent.ok()) return not_found;
  if (sent->status == 401) {
    auth::ensure_cloud_token(db, auth::TokenRenewal::Force);
    if (const auto renewed = TRY(lookup_token(db))) {
      cloud::HttpResult again = ask_cloud(http, url, base, *renewed, id);
      if (again.ok()) sent = std::move(again);
    }
  }
  if (!sent->is_success()) return not_found;
  json::Json answer = json::Json::parse(sent->body, nullptr, false);
  if (answer.is_discarded()) return json::Json(nullptr);
  return sorted_lookup_answer(lookup_record(answer));
}

}  // namespace mq::client_lookup
