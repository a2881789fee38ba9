// The company's master data after a cloud sign-in: one GET of the bootstrap
// record, its import, and the record answered to the page.
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "cloud/sync_session.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/bootstrap/bootstrap.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "commands/company/sales_channels/sales_channels.hpp"
#include "core/db/database.hpp"
#include "core/json/decode_text.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/utf8.hpp"

namespace mq::bootstrap {
namespace {

// Diagnostic lines of the fetch go to the log, redacted: standard output may
// carry a program's answer.
void bootstrap_diagnostic(const std::string& line) {
  log::info("app_lib::commands::bootstrap", redact::redact_text(line));
}

}  // namespace

std::string utf8_byte_prefix(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() <= max_bytes) return std::string(bytes);
  std::size_t cut = max_bytes;
  // Back off continuation bytes so the cut never splits a character.
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  return std::string(bytes.substr(0, cut));
}

std::string bootstrap_url() { return cloud::cloud_url(cloud::default_cloud_base_url(), "/bootstrap"); }

Result<BootstrapData> read_bootstrap_answer(std::string_view body) { return json::decode_text<BootstrapData>(body); }

Result<BootstrapData> bootstrap_fetch(const RequestCtx& ctx, db::Database& db) {
  cloud::SyncSession session;
  {
    auto guard = db.lock();
    session = TRY(cloud::load_sync_session(guard.conn()));
  }
  std::optional<std::string> token;
  {
    auto guard = db.lock();
    token = TRY(auth::read_cloud_access_token(guard.conn()));
  }
  if (!token) return Error{"Estacion sin conectar a la nube."};
  std::string device_id;
  {
    auto guard = db.lock();
    device_id = TRY(cloud::current_device_id(guard.conn()));
  }

  // Always the built-in address: an installation's own cloud_base_url never
  // moves where the master data comes from.
  const std::string url = bootstrap_url();
  bootstrap_diagnostic("[bootstrap] GET " + url);
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = cloud::with_query(url, {{"device_id", device_id}});
  request.headers = {{"X-Sales-Channel-Version", "1"}, {"X-Cash-Legacy-Drained", "0"}};
  request.bearer = cloud::BearerToken{*token, cloud::default_cloud_base_url()};
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error de conexion al servidor (" + url + "): " + sent.failure().text};
  const cloud::HttpResponse& response = sent.value();

  if (!response.is_success()) {
    bootstrap_diagnostic("[bootstrap] HTTP " + std::to_string(response.status) + ": " +
                         std::string(text::first_chars(response.body, 500)));
    std::string excerpt = utf8_byte_prefix(response.body, 300);
    if (excerpt.size() < response.body.size()) excerpt += "...";
    return Error{"Bootstrap HTTP " + std::to_string(response.status) + " al consultar " + url +
                 ". Verifique la URL de la nube y que el token sea valido. Respuesta: " +
                 redact::redact_text(excerpt)};
  }
  auto read = read_bootstrap_answer(response.body);
  if (!read.ok()) {
    return Error{"JSON invalido en bootstrap: " + read.error().message +
                 ". Body (first 200): " + redact::redact_text(utf8_byte_prefix(response.body, 200))};
  }
  BootstrapData data = std::move(read).value();
  if (data.sales_channels.is_null()) data.sales_channels = data.settings.sales_channels;

  auto stored = TRY(import_bootstrap(ctx, db, data, session, device_id));
  data.sales_channels = stored ? std::move(*stored) : json::Json();
  // The page never gets PIN material; the import has stored it.
  for (auto& user : data.desktop_users) {
    user.pin_hash.clear();
    user.pin_lookup.clear();
  }
  return data;
}

Result<void> refresh_bootstrap(const RequestCtx& ctx, db::Database& db) {
  TRY(bootstrap_fetch(ctx, db));
  return success();
}

}  // namespace mq::bootstrap
