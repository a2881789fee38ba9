// Signing this desktop in to the cloud with e-mail and password. The answer
// becomes the session, the grants, the company record and the kept token;
// a database that belongs to another company is first switched for the
// company's own file.
#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/answer_fields.hpp"
#include "commands/company/auth/device_name.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/company/auth/session_row.hpp"
#include "commands/company/auth/sign_in_answer.hpp"
#include "config/build_config.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "datetime/zone_cache.hpp"
#include "platform/secrets.hpp"
#include "database_files/db_profiles.hpp"

namespace mq::auth {
namespace {

using detail::integer_member;
using detail::object_member;
using detail::text_member;

// The body of the sign-in request, members in this order.
struct CloudLoginRequest {
  std::string email;
  std::string password;
  std::string device_id;
  std::string device_name;
  std::string platform;
  std::string app_version;
};

constexpr auto json_record(const CloudLoginRequest*) { return json::record_of<CloudLoginRequest>("CloudLoginRequest"); }

std::string trimmed_base(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string failure_reason(std::uint16_t status, const std::string& body) {
  if (auto parsed = json::parse(body); parsed.ok()) {
    if (auto message = text_member(*parsed, "message")) return *message;
    if (auto error = text_member(*parsed, "error")) return *error;
  }
  if (status == 401) return "Credenciales incorrectas.";
  if (status < 500) {
    const std::string_view trimmed = text::trim_unicode_space(body);
    if ((!trimmed.empty() && trimmed.front() == '<') || body.find("<html") != std::string::npos) {
      return fmt::format("El servidor respondió con un error HTTP {}.", status);
    }
    return text::first_repaired_chars(body, 300);
  }
  return fmt::format(
      "El servidor de la nube respondió con un error ({}). Revisa los logs del servidor (login desktop).", status);
}

// An optional "+" or "-" and decimal digits within the signed 64-bit range.
std::optional<std::int64_t> parse_company_mark(const std::optional<std::string>& mark) {
  if (!mark) return std::nullopt;
  std::string_view digits = *mark;
  const bool plus = !digits.empty() && digits.front() == '+';
  if (plus) digits.remove_prefix(1);
  if (digits.empty() || (plus && digits.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The company the open database belongs to, as marked; nullopt while it is
// unmarked.
Result<std::optional<std::string>> read_company_mark(db::Database& db) {
  auto guard = db.lock();
  return db::query_value<std::string>(guard.conn(), "Error leyendo la empresa de la base de datos",
                                      "SELECT value FROM app_meta WHERE key = 'db_company_id'");
}

std::optional<std::string> first_text(const json::Json& object, std::string_view a, std::string_view b) {
  if (auto value = text_member(object, a)) return value;
  return text_member(object, b);
}

bool is_data_url(const std::optional<std::string>& logo) { return logo && logo->rfind("data:", 0) == 0; }

// An embedded image kept here is never replaced by an address, and a blank
// address never replaces anything.
std::optional<std::string> logo_to_keep(const std::optional<std::string>& stored,
                                        const std::optional<std::string>& from_cloud) {
  if (!from_cloud) return stored;
  if (is_data_url(from_cloud)) return from_cloud;
  if (text::trim_unicode_space(*from_cloud).empty()) return stored;
  return is_data_url(stored) ? stored : from_cloud;
}

constexpr std::string_view kSessionContext = "Error guardando sesion";

Result<void> write_company(db::Conn& c, const CloudSession& s, const std::string& types_json, std::string_view now) {
  const json::Json& company = s.company;
  const auto stored_logo = TRY(
      db::query_value<std::string>(c, kSessionContext, "SELECT logo_url FROM companies WHERE remote_id = ?1", s.company_id));
  const json::Json* global = detail::member(company, "global_permissions");
  TRY(db::execute(
      c, kSessionContext,
      "INSERT OR REPLACE INTO companies (remote_id, ruc, legal_name, commercial_name, logo_url, phone, email, "
      "address, type_company_json, global_permissions_json, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
      "?9, ?10, ?11)",
      s.company_id, text_member(company, "ruc").value_or(""), first_text(company, "legal_name", "name").value_or(""),
      first_text(company, "commercial_name", "comercial_name").value_or(""),
      logo_to_keep(stored_logo, text_member(company, "logo_url")), text_member(company, "phone").value_or(""),
      text_member(company, "email").value_or(""), first_text(company, "address", "direccion").value_or(""),
      types_json, global != nullptr ? json::write_text(*global) : std::string("null"), now));
  return success();
}

// Session, grants, company and token in one transaction: a failure anywhere
// leaves the previous session whole.
Result<void> store_cloud_session(db::Database& db, const CloudSession& s, const std::string& protected_token,
                                 bool mark_company) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const std::string now = time::now_rfc3339();
  const std::string types_json = json::write_text(json::Json(s.type_company));
  const std::optional<std::string> orders_json =
      s.orders_context.is_object() ? std::optional<std::string>(json::write_text(s.orders_context)) : std::nullopt;

  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error(kSessionContext, tx.error());
  if (mark_company) {
    TRY(db::execute(c, kSessionContext,
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', ?1, ?2)",
                    std::to_string(s.company_id), now));
  }
  TRY(db::execute(c, kSessionContext,
                  "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, token_type, timezone, "
                  "logged_in_at, expires_at, user_name, user_email, user_type, company_ruc, company_name, "
                  "type_company_json, orders_context_json) VALUES (1, ?1, ?2, ?3, 'Bearer', ?4, ?5, NULL, ?6, ?7, "
                  "?8, ?9, ?10, ?11, ?12)",
                  s.user_id, s.company_id, protected_token, s.timezone, now, s.user_name, s.user_email, s.user_type,
                  s.company_ruc, s.company_name, types_json, orders_json));
  TRY(db::execute(c, kSessionContext,
                  "UPDATE desktop_users SET orders_context_json = ?1 WHERE remote_id = ?2 AND empresa_id = ?3",
                  orders_json, s.user_id, s.company_id));
  TRY(write_company(c, s, types_json, now));
  TRY(detail::clear_permissions(c));
  for (const auto& name : s.permissions) TRY(detail::grant_permission(c, name));
  TRY(db::execute(c, kSessionContext,
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', ?1, ?2)",
                  protected_token, now));
  if (auto written = detail::write_sync_mode(c, "cloud", now); !written.ok()) {
    return db::db_error(kSessionContext, written.error());
  }
  TRY(db::execute(c, kSessionContext,
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('schema_version', '1', ?1)", now));
  TRY(db::execute(c, kSessionContext,
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('last_bootstrap_at', ?1, ?1)",
                  now));
  TRY(tx->commit(kSessionContext));
  // The SQL day functions follow the new session's zone, the one just
  // committed: read back, a disk failing after the commit would refuse a
  // sign-in the next start finds made.
  datetime::store_cached_zone_name(s.timezone);
  return success();
}

}  // namespace

Result<AuthSession> auth_login(const RequestCtx&, db::Database& db, command::Gate& gate, std::string email,
                               std::string password) {
  TRY(text::check_text_bounds({{"El correo", email, text::kEmailBound},
                               {"La contraseña", password, text::kSecretBound}}));
  std::string device_id;
  {
    auto guard = db.lock();
    device_id = TRY(cloud::current_device_id(guard.conn()));
  }
  const CloudLoginRequest body{std::move(email), std::move(password), std::move(device_id), detail::device_name(),
                               std::string(config::kCloudPlatformName), std::string(kRunningVersion)};
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  request.url = trimmed_base(cloud::default_cloud_base_url()) + "/auth/login";
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = json::encode_text(body);
  // The address only: headers and body carry the password.
  std::fputs(fmt::format("[auth] POST {}\n", request.url).c_str(), stderr);

  const auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) {
    return Error{fmt::format("Error de conexion al servidor ({}): {}", request.url, sent.failure().text)};
  }
  const cloud::HttpResponse& response = sent.value();
  if (!response.is_success()) {
    std::fputs(fmt::format("[auth] login fallido: estado {}\n", response.status).c_str(), stderr);
    return Error{fmt::format("Login fallido ({}): {}", response.status, failure_reason(response.status, response.body))};
  }
  const CloudSession session = TRY(read_sign_in_answer(response.body));

  // Protected before anything is written: a token that cannot be protected
  // is never stored in clear.
  const std::string protected_token = TRY(platform::protect_secret(session.token));

  const auto mark = parse_company_mark(TRY(read_company_mark(db)));
  if (mark && *mark != session.company_id) {
    TRY(database_files::switch_company_database(db, gate, session.company_id, session.company_name));
  }
  TRY(store_cloud_session(db, session, protected_token, !mark.has_value()));
  log::info("app_lib::commands::auth", "[auth] Sesión de la nube iniciada: usuario {} empresa {}", session.user_id,
            session.company_id);

  return AuthSession{
      .user_id = session.user_id,
      .empresa_id = session.company_id,
      .access_token = session.token,
      .timezone = session.timezone,
      .user_name = session.user_name,
      .user_type = session.user_type,
      .user_email = session.user_email,
      .company_ruc = session.company_ruc,
      .company_name = session.company_name,
      .permissions = session.permissions,
      .type_company = session.type_company,
      .orders_context = session.orders_context,
  };
}

}  // namespace mq::auth
