#include "commands/fiscal/ruc_adicional/ruc_cloud.hpp"

#include <fmt/format.h>

#include <mutex>
#include <set>

#include "cloud/base_url.hpp"
#include "cloud/data_url.hpp"
#include "commands/company/auth/auth.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "platform/secrets.hpp"

namespace mq::ruc_adicional::detail {

namespace {

constexpr const char* kPendingRucParts[] = {"p12", "p12name", "logo", "logoname", "pwd"};

std::string pending_ruc_key(const char* part, std::int64_t id) { return fmt::format("pending_ruc_{}:{}", part, id); }

// Process-wide: a RUC's commands run on any worker thread.
struct RucHolds {
  std::mutex mutex;
  std::multiset<std::int64_t> held;
};
RucHolds& ruc_holds() {
  static RucHolds holds;
  return holds;
}

cloud::FormPart ruc_file_part(const char* name, const std::string& data, const std::optional<std::string>& file_name,
                              const char* fallback_name, const char* fixed_type) {
  cloud::DataUrl parsed = cloud::parse_data_url(data);
  return {name, std::string(parsed.bytes.begin(), parsed.bytes.end()), file_name.value_or(fallback_name),
          fixed_type != nullptr ? std::string(fixed_type) : parsed.mime_type};
}

}  // namespace

Result<RucCloudAccess> read_ruc_cloud_access(db::Conn& c) {
  RucCloudAccess access;
  auto mode = db::query_value<std::string>(
      c, "Error leyendo el modo de sincronización", "SELECT value FROM app_meta WHERE key = 'sync_mode'");
  access.standalone = mode.ok() && *mode && **mode == "standalone";
  access.base = TRY(cloud::resolve_cloud_base_url(c));
  while (!access.base.empty() && access.base.back() == '/') access.base.pop_back();
  access.token = TRY(auth::read_cloud_access_token(c));
  return access;
}

Result<std::int64_t> upload_ruc_adicional(cloud::Method method, const std::string& url, const RucCloudAccess& access,
                                          const RucFormArgs& args) {
  cloud::HttpRequest request;
  request.method = method;
  request.url = url;
  request.timeout = std::chrono::seconds(20);
  request.bearer = cloud::BearerToken{access.token.value_or(""), access.base};
  auto text_part = [&](const char* name, const std::optional<std::string>& value) {
    if (value) request.form.push_back({name, *value, "", ""});
  };
  request.form.push_back({"ruc", args.ruc, "", ""});
  request.form.push_back({"legalName", args.legal_name, "", ""});
  request.form.push_back({"invoiceEnvironment", std::to_string(args.invoice_environment.value_or(1)), "", ""});
  text_part("comercialName", args.comercial_name);
  text_part("dirMatriz", args.dir_matriz);
  text_part("tipoSri", args.tipo_sri);
  text_part("claveFirma", args.clave_firma);
  text_part("claveSri", args.clave_sri);
  if (args.p12_data && !args.p12_data->empty()) {
    request.form.push_back(ruc_file_part("firmaUrl", *args.p12_data, args.p12_name, "firma.p12", "application/x-pkcs12"));
  }
  if (args.logo_data && !args.logo_data->empty()) {
    request.form.push_back(ruc_file_part("logoUrl", *args.logo_data, args.logo_name, "logo.png", nullptr));
  }
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{sent.failure().text};
  return read_ruc_upload_answer(sent->status, sent->body);
}

Result<void> write_pending_ruc_material(db::Conn& c, std::int64_t id, const RucFormArgs& args, bool with_logo,
                                        const std::string& now) {
  struct Material {
    const char* part;
    const std::optional<std::string>& value;
    bool secret;
  };
  const Material material[] = {{"p12", args.p12_data, true},      {"p12name", args.p12_name, false},
                               {"logo", args.logo_data, false},   {"logoname", args.logo_name, false},
                               {"pwd", args.clave_firma, true}};
  for (const auto& m : material) {
    if (!m.value) continue;
    if (!with_logo && (std::string_view(m.part) == "logo" || std::string_view(m.part) == "logoname")) continue;
    std::string stored = *m.value;
    if (m.secret) stored = TRY(platform::protect_secret(*m.value));
    TRY(db::execute(c, "Error guardando el RUC pendiente",
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, ?3)",
                    pending_ruc_key(m.part, id), stored, now));
  }
  return success();
}

Result<void> delete_pending_ruc_material(db::Conn& c, std::int64_t id) {
  for (const char* part : kPendingRucParts) {
    TRY(db::execute(c, "Error borrando el RUC pendiente", "DELETE FROM app_meta WHERE key = ?1",
                    pending_ruc_key(part, id)));
  }
  return success();
}

Result<RucFormArgs> read_pending_ruc_form(db::Conn& c, const PendingRucRow& row) {
  RucFormArgs form;
  form.ruc = row.ruc;
  form.legal_name = row.legal_name;
  form.comercial_name = row.comercial_name;
  form.tipo_sri = row.tipo_sri;
  form.invoice_environment = row.invoice_environment;
  form.dir_matriz = row.dir_matriz;
  auto key = [&](const char* part) {
    return db::query_value<std::string>(c, "Error leyendo el RUC pendiente", "SELECT value FROM app_meta WHERE key = ?1",
                                        pending_ruc_key(part, row.remote_id));
  };
  form.p12_data = TRY(key("p12"));
  form.p12_name = TRY(key("p12name"));
  form.logo_data = TRY(key("logo"));
  form.logo_name = TRY(key("logoname"));
  form.clave_firma = TRY(key("pwd"));
  for (auto* secret : {&form.p12_data, &form.clave_firma}) {
    if (!*secret) continue;
    auto plain = platform::unprotect_secret(**secret);
    if (!plain) return Error{"No se pudo leer la firma guardada del RUC pendiente."};
    *secret = std::move(*plain);
  }
  return form;
}

RucInUse::RucInUse(std::int64_t id) : m_id(id) {
  auto& holds = ruc_holds();
  std::lock_guard lock(holds.mutex);
  holds.held.insert(id);
}

RucInUse::~RucInUse() { give_back(m_id); }

std::optional<std::int64_t> RucInUse::try_take(std::int64_t id) {
  auto& holds = ruc_holds();
  std::lock_guard lock(holds.mutex);
  if (holds.held.count(id) > 0) return std::nullopt;
  holds.held.insert(id);
  return id;
}

void RucInUse::give_back(std::int64_t id) {
  auto& holds = ruc_holds();
  std::lock_guard lock(holds.mutex);
  if (auto it = holds.held.find(id); it != holds.held.end()) holds.held.erase(it);
}

}  // namespace mq::ruc_adicional::detail
