// The company logo: chosen on this desktop and uploaded, or refreshed from
// the cloud. The local copy is the data URL the printed documents read.
#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/data_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/company/company.hpp"
#include "commands/company/company/logo_image.hpp"
#include "commands/company/company/media_type.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/settings_permission.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::company {
namespace {

constexpr std::string_view kLogTarget = "app_lib::commands::company_logo";

// Context for the database errors of both writers, the manual save and the cloud refresh.
constexpr std::string_view kLogoSaveContext = "Error guardando logo local";

// The session's company, else the lowest company id, else 0 (no company).
Result<std::int64_t> logo_company_id(db::Conn& c) {
  // The first query that yields a value wins, even if that value is 0: a session row holding
  // company 0 is answered as 0 without looking at companies, and the callers take that as no
  // company.
  for (std::string_view sql : {"SELECT empresa_id FROM auth_session WHERE id = 1",
                               "SELECT remote_id FROM companies ORDER BY remote_id ASC LIMIT 1"}) {
    const auto id = TRY(db::query_value<std::int64_t>(c, "Error leyendo la empresa local", sql));
    if (id) return *id;
  }
  return std::int64_t{0};
}

// Counts bytes; a text shorter than n comes back whole.
std::string first_chars(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

// Two separate facts, because the cloud can report a logo and send no data for it.
// store_cloud_logo then keeps the local copy, whereas has_logo false clears it.
struct CloudLogo {
  bool has_logo = false;
  std::string data_url;
};

// Who the cloud is asked as, read under one lock.
struct LogoCloudAccess {
  std::int64_t company_id = 0;
  std::string device_id;
  std::string base_url;
  // Empty when no token is stored. send_logo_to_cloud and fetch_cloud_logo dereference it
  // unchecked, so their callers must test it first.
  std::optional<std::string> token;
};

// The caller holds the database lock across the four reads, so company, device, address and token
// describe the same moment.
Result<LogoCloudAccess> read_logo_cloud_access(db::Conn& c) {
  LogoCloudAccess a;
  a.company_id = TRY(logo_company_id(c));
  a.device_id = TRY(cloud::current_device_id(c));
  a.base_url = TRY(cloud::resolve_cloud_base_url(c));
  a.token = TRY(auth::read_cloud_access_token(c));
  return a;
}

// The logo and the switch that prints it, together or not at all.
Result<void> store_manual_logo(db::Database& db, const std::string& stored, std::int64_t company_id) {
  auto guard = db.lock();
  auto& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error(kLogoSaveContext, tx.error());
  // With a single company row the logo goes there whatever its remote_id: company 7 in the session
  // still updates a lone row with remote_id 3. With two or more rows only the one whose remote_id
  // matches is changed.
  TRY(db::execute(c, kLogoSaveContext,
                  "UPDATE companies SET logo_url = ?1, updated_at = ?2 WHERE remote_id = ?3 OR (SELECT COUNT(*) FROM "
                  "companies) = 1",
                  stored, time::now_rfc3339(), company_id));
  TRY(db::execute(c, kLogoSaveContext, "UPDATE pos_settings_snapshot SET mostrar_logo = 1 WHERE id = 1"));
  // An early return from either update skips this commit, which is what keeps the logo and the
  // switch together.
  TRY(tx->commit(kLogoSaveContext));
  return {};
}

// Whether the cloud took the logo; a refusal is only logged, the local copy stands.
bool send_logo_to_cloud(const LogoCloudAccess& a, const cloud::DataUrl& parsed, const std::string& logo_name) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  request.url = cloud::cloud_url(a.base_url, "/company/logo");
  request.bearer = cloud::BearerToken{*a.token, a.base_url};
  request.form.push_back(cloud::FormPart{"device_id", a.device_id, {}, {}});
  request.form.push_back(cloud::FormPart{"empresa_id", std::to_string(a.company_id), {}, {}});
  // The cloud gets the decoded bytes as a file part, not the data URL text that is stored locally.
  // The caller has already passed mime_type through is_media_type.
  request.form.push_back(cloud::FormPart{
      "logo", std::string(parsed.bytes.begin(), parsed.bytes.end()), logo_name, parsed.mime_type});
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) {
    log::warn(kLogTarget, "[logo-upload] fallo subida a nube (persistido localmente): {}", sent.failure().text);
    return false;
  }
  if (!sent->is_success()) {
    log::warn(kLogTarget, "[logo-upload] respuesta no-2xx de nube (status {}): {}", sent->status, sent->body);
    return false;
  }
  return true;
}

// The cloud's logo, fitted like one chosen here; none when the cloud could not
// be read, which is logged.
std::optional<CloudLogo> fetch_cloud_logo(const LogoCloudAccess& a) {
  // Kept in a variable because the failure messages print it too; the token travels separately as
  // the bearer and is not part of this text.
  const std::string url = cloud::cloud_url(a.base_url, "/company/logo?device_id=" + a.device_id +
                                                    "&empresa_id=" + std::to_string(a.company_id));
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = url;
  request.bearer = cloud::BearerToken{*a.token, a.base_url};
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) {
    log::warn(kLogTarget, "[logo-sync] empresa {}: error de red al consultar {}: {}", a.company_id, url,
              sent.failure().text);
    return std::nullopt;
  }
  if (!sent->is_success()) {
    log::warn(kLogTarget, "[logo-sync] empresa {}: {} devolvió status {} body={}", a.company_id, url, sent->status,
              first_chars(sent->body, 200));
    return std::nullopt;
  }
  auto answer = json::parse(sent->body);
  if (!answer.ok()) {
    log::warn(kLogTarget, "[logo-sync] empresa {}: respuesta no parseable como JSON: {}", a.company_id,
              first_chars(sent->body, 200));
    return std::nullopt;
  }
  CloudLogo cloud_logo;
  if (answer->is_object()) {
    const auto has = answer->find("has_logo");
    // Only a JSON true counts: 1 or "true" reads as no logo.
    cloud_logo.has_logo = has != answer->end() && has->is_boolean() && has->get<bool>();
    const auto data = answer->find("logo_data_url");
    if (data != answer->end() && data->is_string()) cloud_logo.data_url = data->get<std::string>();
  }
  // A cloud image is fitted like one chosen here, before the lock.
  if (cloud_logo.has_logo && !cloud_logo.data_url.empty()) {
    auto fitted = detail::fit_logo(cloud::parse_data_url(cloud_logo.data_url).bytes);
    // Two levels of result: an error means the image was refused, and returning none leaves the
    // local copy untouched. Success with an empty value means no refit was made, and the cloud's
    // own data URL is kept.
    if (!fitted.ok()) {
      log::warn(kLogTarget, "[logo-sync] empresa {}: logo de la nube descartado: {}", a.company_id,
                fitted.error().message);
      return std::nullopt;
    }
    if (*fitted) cloud_logo.data_url = std::move((*fitted)->data_url);
  }
  return cloud_logo;
}

// The local copy made the cloud's: replaced, or cleared when the cloud has
// none. Whether it changed.
Result<bool> store_cloud_logo(db::Conn& c, const CloudLogo& cloud_logo, std::int64_t company_id,
                              const std::string& now) {
  // Runs under the caller's lock. It returns true only after a write, so false covers both
  // "already the same" and "nothing usable received".
  if (cloud_logo.has_logo) {
    if (cloud_logo.data_url.empty()) {
      log::warn(kLogTarget, "[logo-sync] empresa {}: has_logo=true pero logo_data_url vacío", company_id);
      return false;
    }
    const auto current = TRY(db::query_value<std::string>(
        c, kLogoSaveContext, "SELECT logo_url FROM companies WHERE remote_id = ?1", company_id));
    // Compared after fitting, the form in which a cloud logo is stored. An equal logo is not
    // rewritten, so updated_at keeps its value; an empty result differs from the text and goes on
    // to the update.
    if (current == cloud_logo.data_url) return false;
    TRY(db::execute(c, kLogoSaveContext, "UPDATE companies SET logo_url = ?1, updated_at = ?2 WHERE remote_id = ?3",
                    cloud_logo.data_url, now, company_id));
    log::info(kLogTarget, "[logo-sync] empresa {}: logo actualizado en cache local ({} bytes de data URI)", company_id,
              cloud_logo.data_url.size());
    return true;
  }

  // Asked first so that a company without a logo is not touched and the answer is false rather
  // than a change.
  const bool had_logo = TRY(db::query_exists(
      c, kLogoSaveContext, "SELECT 1 FROM companies WHERE remote_id = ?1 AND logo_url IS NOT NULL", company_id));
  if (!had_logo) {
    log::info(kLogTarget, "[logo-sync] empresa {}: la nube no tiene logo configurado y el local tampoco — sin cambios",
              company_id);
    return false;
  }
  TRY(db::execute(c, kLogoSaveContext, "UPDATE companies SET logo_url = NULL, updated_at = ?1 WHERE remote_id = ?2", now,
                  company_id));
  log::warn(kLogTarget,
            "[logo-sync] empresa {}: la nube ya no tiene logo y el cache local tenía uno — se limpió el local",
            company_id);
  return true;
}

}  // namespace

// Saves locally first, then uploads. True means that the local copy is stored, not that the cloud
// has it: a missing token, a network failure and a refusal by the cloud all return true.
Result<bool> upload_company_logo_manual(const RequestCtx& ctx, db::Database& db, std::string logo,
                                        std::string logo_name) {
  TRY(check_logo_file(logo));
  TRY(text::check_text_bounds({{"El nombre del archivo del logo", logo_name, text::kPathBound}}));
  // Declared outside the block so that the lock is released before the image is decoded and sent.
  // store_manual_logo takes the lock again for its own transaction.
  LogoCloudAccess access;
  {
    auto guard = db.lock();
    auto& c = guard.conn();
    TRY(detail::require_setting_system(ctx, c));
    access = TRY(read_logo_cloud_access(c));
  }
  if (access.company_id == 0) return Error{"No hay empresa local registrada."};
  cloud::DataUrl parsed = cloud::parse_data_url(logo);
  if (parsed.bytes.empty()) return Error{"El archivo de logo no es válido."};

  // Stays the text as it was chosen unless fitting produces a new image. In that case the stored
  // data URL, the bytes, the type and the file name change together, so that the upload matches
  // the local copy. An image that fit_logo refuses returns here with nothing saved.
  std::string stored = logo;
  if (auto fitted = TRY(detail::fit_logo(parsed.bytes))) {
    stored = std::move(fitted->data_url);
    parsed.bytes = std::move(fitted->png);
    parsed.mime_type = "image/png";
    logo_name = detail::png_file_name(logo_name);
  }
  TRY(store_manual_logo(db, stored, access.company_id));
  if (!access.token) return true;

  // Stops only the upload, as the local save is already committed. The type is the one the data
  // URL declared, unless fitting replaced it with image/png.
  if (!detail::is_media_type(parsed.mime_type)) {
    return Error{"No se pudo subir el logo: el tipo de archivo \"" + parsed.mime_type + "\" no es válido."};
  }
  if (!send_logo_to_cloud(access, parsed, logo_name)) return true;
  // Reads the logo back so that the local copy becomes what the cloud now serves. It takes the
  // lock itself, so none may be held here.
  download_company_logo(db).ignore("the logo is stored and uploaded; the local copy follows at the next sync");
  return true;
}

Result<bool> sync_company_logo(db::Database& db) { return download_company_logo(db); }

// Works in three steps: read the identity under the lock, ask the cloud with the lock released,
// then lock again and store. The slow request thus does not block the database, at the price of
// checking afterwards that the identity still holds.
Result<bool> download_company_logo(db::Database& db) {
  LogoCloudAccess access;
  cloud::SyncSession session;
  {
    auto guard = db.lock();
    auto& c = guard.conn();
    access = TRY(read_logo_cloud_access(c));
    // Taken under the same lock as access, so the later comparison covers the identity the request
    // is made with.
    session = TRY(cloud::load_sync_session(c));
  }
  // No company, no token and an unreadable cloud answer all give false, not an error: nothing was
  // changed.
  if (access.company_id == 0) return false;
  if (!access.token) {
    log::info(kLogTarget, "[logo-sync] empresa {}: sin token en auth_session, refresco omitido", access.company_id);
    return false;
  }
  const std::optional<CloudLogo> cloud_logo = fetch_cloud_logo(access);
  if (!cloud_logo) return false;
  const std::string now = time::now_rfc3339();

  auto guard = db.lock();
  auto& c = guard.conn();
  // The session may have changed while the request ran. Both checks must come before the write and
  // under the same lock as it; otherwise a logo fetched for the earlier session or device could be
  // stored under the new one.
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  const std::string device_now = TRY(cloud::current_device_id(c));
  if (device_now != access.device_id) return Error{"Cambió el equipo durante la descarga del logo."};
  return store_cloud_logo(c, *cloud_logo, access.company_id, now);
}

}  // namespace mq::company
