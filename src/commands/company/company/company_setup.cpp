// The company form saved locally first, then offered to the cloud in one
// upload. Only the local save can fail the command; the cloud's outcome is
// reported in the answer.
#include <algorithm>
#include <iterator>

#include "cloud/data_url.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/records.hpp"
#include "commands/company/company/company.hpp"
#include "commands/company/company/logo_image.hpp"
#include "commands/company/company/media_type.hpp"
#include "commands/company/company/operations.hpp"
#include "commands/company/company/settings_permission.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/writer.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::company {
namespace {

bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// A member's text as its form part carries it.
std::string part_text(const json::Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_string()) return v.get<std::string>();
  return json::write_text(v);
}

// Members in ascending byte order of their names; null members are left out.
void append_payload_parts(const json::Json& payload, std::vector<cloud::FormPart>& form) {
  if (!payload.is_object()) return;
  std::vector<const json::Json::object_t::value_type*> members;
  for (const auto& m : payload.get_ref<const json::Json::object_t&>()) members.push_back(&m);
  std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* m : members) {
    if (m->second.is_null()) continue;
    form.push_back(cloud::FormPart{m->first, part_text(m->second), {}, {}});
  }
}

// The form's members the save reads, each bounded for its use.
struct PayloadBound {
  std::string_view key;
  std::string_view what;
  std::size_t max_chars;
};
constexpr PayloadBound kPayloadBounds[] = {
    {"comercialName", "El nombre comercial", text::kNameBound},
    {"legalName", "La razón social", text::kNameBound},
    {"direccion", "La dirección", text::kAddressBound},
    {"phone", "El teléfono", text::kPhoneBound},
    {"need_invoice", "La facturación electrónica", text::kLabelBound},
    {"codigo_establecimiento", "El código del establecimiento", text::kCodeBound},
    {"codigo_pto_emision", "El código del punto de emisión", text::kCodeBound},
    {"tipos_regimen", "El régimen tributario", text::kLabelBound},
    {"obligadoCont", "La obligación de llevar contabilidad", text::kLabelBound},
    {"location_name", "El nombre del local", text::kNameBound},
    {"secuencial_factura", "El secuencial de factura", text::kCodeBound},
    {"clave_firma", "La clave de la firma", text::kSecretBound},
    {"clave_sri", "La clave del SRI", text::kSecretBound},
    {"sri_key", "La clave del SRI", text::kSecretBound},
};

// Every member of the form is sent to the cloud as its part's text: those the
// save reads within their bounds, any other within a note's.
Result<void> check_payload_bounds(const json::Json& payload) {
  if (!payload.is_object()) return success();
  for (const auto& member : payload.get_ref<const json::Json::object_t&>()) {
    const std::string& key = member.first;
    TRY(text::check_text_bounds({{"El nombre de un dato de la empresa", key, text::kLabelBound}}));
    if (member.second.is_null()) continue;
    const auto known = std::find_if(std::begin(kPayloadBounds), std::end(kPayloadBounds),
                                    [&](const PayloadBound& b) { return b.key == key; });
    const std::string part = part_text(member.second);
    if (known != std::end(kPayloadBounds)) {
      TRY(text::check_text_bounds({{known->what, part, known->max_chars}}));
    } else {
      TRY(text::check_text_bounds({{"Un dato de la empresa", part, text::kNoteBound}}));
    }
  }
  return success();
}

Result<void> check_setup_bounds(const json::Json& payload, const std::optional<std::string>& logo,
                                const std::optional<std::string>& logo_name, const std::optional<std::string>& firma,
                                const std::optional<std::string>& firma_name) {
  TRY(check_payload_bounds(payload));
  if (logo) TRY(check_logo_file(*logo));
  if (firma) TRY(check_signature_file(*firma));
  // File names come as the user's system made them; the stored one is cut.
  return text::check_text_bounds({{"El nombre del archivo del logo", text::bounded_view(logo_name), text::kPathBound},
                                  {"El nombre del archivo de la firma", text::bounded_view(firma_name),
                                   text::kPathBound}});
}

struct SetupFiles {
  const std::optional<std::string>& logo;
  const std::optional<std::string>& logo_name;
  const std::optional<std::string>& firma;
  const std::optional<std::string>& firma_name;
};

// The form, the logo and the signature file as one upload.
cloud::HttpRequest setup_request(const auth::CloudIdentity& identity, const std::string& token,
                                 const json::Json& payload, const SetupFiles& files) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  request.url = cloud::cloud_url(identity.base_url, "/company/setup");
  request.bearer = cloud::BearerToken{token, identity.base_url};
  request.form.push_back(cloud::FormPart{"device_id", identity.device_id, {}, {}});
  request.form.push_back(cloud::FormPart{"empresa_id", std::to_string(identity.company_id), {}, {}});
  append_payload_parts(payload, request.form);
  if (given(files.logo)) {
    auto file = cloud::parse_data_url(*files.logo);
    if (!file.bytes.empty() && detail::is_media_type(file.mime_type)) {
      request.form.push_back(cloud::FormPart{"logo", std::string(file.bytes.begin(), file.bytes.end()),
                                             files.logo_name.value_or("logo.png"), file.mime_type});
    }
  }
  if (given(files.firma)) {
    auto file = cloud::parse_data_url(*files.firma);
    if (!file.bytes.empty()) {
      request.form.push_back(cloud::FormPart{"firma_electronica", std::string(file.bytes.begin(), file.bytes.end()),
                                             files.firma_name.value_or("firma.p12"), "application/x-pkcs12"});
    }
  }
  return request;
}

// Sends the upload; the cloud's outcome goes into the answer, and the company
// permissions it returns are stored. Only that write can fail.
Result<void> offer_setup_to_cloud(db::Database& db, const auth::CloudIdentity& identity,
                                  const cloud::HttpRequest& request, const std::string& now,
                                  CompanySetupAnswer& answer) {
  auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) {
    answer.cloud_error = "Sin conexión: " + sent.failure().text;
  } else if (!sent->is_success()) {
    answer.cloud_error = cloud::cloud_error_message(sent->status, sent->body);
  } else if (auto parsed = json::parse(sent->body); parsed.ok()) {
    answer.cloud_synced = true;
    const auto permissions = parsed->is_object() ? parsed->find("global_permissions") : parsed->end();
    if (parsed->is_object() && permissions != parsed->end() && !permissions->is_null()) {
      auto guard = db.lock();
      TRY(db::execute(guard.conn(), "Error guardando los permisos de la empresa",
                      "UPDATE companies SET global_permissions_json = ?1, updated_at = ?2 WHERE remote_id = ?3",
                      json::write_text(*permissions), now, identity.company_id));
    }
  }
  return {};
}

}  // namespace

Result<CompanySetupAnswer> company_setup_offline(const RequestCtx& ctx, db::Database& db,
                                                 const auth::CloudIdentity& identity, const json::Json& payload,
                                                 const std::optional<std::string>& logo,
                                                 const std::optional<std::string>& logo_name,
                                                 const std::optional<std::string>& firma,
                                                 const std::optional<std::string>& firma_name) {
  const std::string now = time::now_rfc3339();
  // The cloud's token is read before the settings are saved: an unreadable
  // one refuses with nothing saved, rather than after a save that stands.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);
  std::optional<std::string> token;
  {
    auto guard = db.lock();
    token = TRY(auth::read_cloud_access_token(guard.conn()));
  }
  CompanySetupAnswer answer;
  answer.signature_warning = TRY(save_company_settings(ctx, db, identity, payload, logo, firma, firma_name, now));
  if (!token) {
    answer.cloud_error = "Sin conexión con la nube.";
  } else {
    const cloud::HttpRequest request =
        setup_request(identity, *token, payload, SetupFiles{logo, logo_name, firma, firma_name});
    TRY(offer_setup_to_cloud(db, identity, request, now, answer));
  }

  answer.firma_pending = given(firma) && !answer.cloud_synced;
  if (answer.cloud_synced) {
    answer.message = "Configuración guardada y sincronizada.";
  } else if (given(firma)) {
    answer.message =
        "Configuración guardada localmente. El certificado no se pudo subir por falta de conexión: vuelve a "
        "guardarlo cuando tengas internet.";
  } else {
    answer.message = "Configuración guardada localmente. Se sincronizará con la nube cuando haya conexión.";
  }
  return answer;
}

Result<CompanySetupAnswer> company_setup(const RequestCtx& ctx, db::Database& db, json::Json payload,
                                         std::optional<std::string> logo, std::optional<std::string> logo_name,
                                         std::optional<std::string> firma, std::optional<std::string> firma_name) {
  TRY(check_setup_bounds(payload, logo, logo_name, firma, firma_name));
  {
    auto guard = db.lock();
    // The first set-up is open to whoever starts it; later saves are not.
    if (!TRY(detail::setup_pending(guard.conn()))) TRY(detail::require_setting_system(ctx, guard.conn()));
  }
  const auth::CloudIdentity identity = TRY(auth::load_cloud_identity(db));
  if (identity.company_id == 0) return Error{"No hay empresa local registrada."};

  // An oversized logo is refused before anything is written; a large one is
  // stored and sent scaled down.
  if (given(logo)) {
    if (auto fitted = TRY(detail::fit_logo(cloud::parse_data_url(*logo).bytes))) {
      logo = std::move(fitted->data_url);
      logo_name = detail::png_file_name(logo_name.value_or("logo.png"));
    }
  }
  return company_setup_offline(ctx, db, identity, payload, logo, logo_name, firma, firma_name);
}

}  // namespace mq::company
