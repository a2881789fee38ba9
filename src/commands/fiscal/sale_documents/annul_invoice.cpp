// The annulment of an authorised invoice through the cloud, which performs
// it on the SRI portal with the issuer's portal password. The rules run
// first, so a refused sale never reaches the cloud; the sale becomes
// "ANULADA" here only after the cloud confirmed. The body carries the
// password: it never reaches a log line or an error text. One annulment of
// a sale runs at a time, under the sale's fiscal document lock; a sale
// already annulled here is answered from that state without asking again,
// so a caller that lost its answer can retry.
#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/selling/clients/clients.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "platform/secrets.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::sale_documents {
namespace {

struct SriPortalCredentials {
  std::string ruc;
  std::string password;
  std::optional<std::int64_t> ruc_adicional_id;
};

// The issuer of the sale (its additional RUC, else the company's own) with
// its portal password read back from the secret store.
Result<SriPortalCredentials> sri_portal_credentials(db::Conn& c, std::int64_t empresa_id,
                                                    std::optional<std::int64_t> rucadicional_id) {
  constexpr std::string_view kContext = "Error leyendo el emisor de la venta";
  auto st = c.prepare("SELECT ruc, sri_password FROM issuers_local WHERE remote_id = ?1 AND issuer_type = ?2");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, rucadicional_id.value_or(empresa_id)).bind(2, std::string(rucadicional_id ? "rucadicional" : "sridata"));
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) {
    return Error{rucadicional_id ? "No se encontró el RUC adicional de esta venta."
                                 : "No se encontró el emisor principal (RUC) de la empresa activa."};
  }
  const std::string ruc = st->is_null(0) ? std::string() : st->text(0);
  std::optional<std::string> password;
  if (!st->is_null(1)) password = platform::unprotect_secret(st->text(1));
  if (!password || text::trim_unicode_space(*password).empty()) {
    return Error{"Configura la clave del portal SRI en Configuración → Empresa antes de anular."};
  }
  return SriPortalCredentials{ruc, std::move(*password), rucadicional_id};
}

// Everything the request needs, read in one lock hold.
struct AnnulRequest {
  std::string url;
  std::string base_url;
  std::string token;
  json::Json body;
};

Result<AnnulRequest> prepare_annul_request(db::Conn& c, std::string_view sale_local_id, std::int64_t empresa_id,
                                           const std::string& email) {
  auto read = sales::read_sale_annulment(c, sale_local_id, empresa_id);
  if (!read.ok()) return db::db_error("Error leyendo venta", read.error());
  if (!*read) return Error{"Venta no encontrada"};
  const sales::SaleAnnulmentRow sale = std::move(**read);
  if (text::is_blank_text(sale.clave_acceso)) return Error{"La venta no tiene clave de acceso SRI registrada."};
  if (text::is_blank_text(sale.numero_autorizacion)) {
    return Error{"La venta no tiene número de autorización SRI registrado."};
  }
  if (text::is_blank_text(sale.fecha_autorizacion)) {
    return Error{"La venta no tiene fecha de autorización SRI registrada."};
  }
  const SriPortalCredentials issuer = TRY(sri_portal_credentials(c, empresa_id, sale.rucadicional_id));
  const clients::BuyerIdentity buyer =
      TRY(clients::load_client_identity(c, sale.client_id, sale.client_local_id, empresa_id));

  // The cloud knows this device by its stored id; a made-up one would name
  // no device.
  const std::string device_id = TRY(cloud::current_device_id(c));
  const date::time_zone* zone = TRY(datetime::read_company_timezone(c));
  AnnulRequest request;
  request.body = json::Json{
      {"device_id", device_id},
      {"ruc", issuer.ruc},
      {"sri_key", issuer.password},
      {"clave_acceso", *sale.clave_acceso},
      {"numero_autorizacion", *sale.numero_autorizacion},
      {"fecha_autorizacion", *sale.fecha_autorizacion},
      {"fecha_emision", datetime::local_date_key(sale.date, zone, 10)},
      {"email", email},
      {"voucher_code", 1},
      {"ruc_adicional_id", issuer.ruc_adicional_id ? json::Json(*issuer.ruc_adicional_id) : json::Json()},
      {"comprador", json::Json{{"identificacion", buyer.identificacion},
                               {"razon_social", buyer.razon_social},
                               {"dni_kind", buyer.tipo_identificacion}}},
  };
  request.base_url = TRY(cloud::resolve_cloud_base_url(c));
  request.url = cloud::cloud_url(request.base_url, "/comprobante-annulment/execute");
  auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) return Error{"No hay conexión con la nube. Esta acción requiere internet."};
  request.token = std::move(*token);
  return request;
}

constexpr std::string_view kAnnulledLocallyWarning =
    "La anulación fue confirmada externamente, pero no se pudo guardar el estado local: ";

}  // namespace

Result<std::string> parse_annul_response(const json::Json& answer) {
  const auto text_member = [&](const char* key) -> std::optional<std::string> {
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find(key);
    // A blank text says nothing: the fixed sentence is shown instead.
    if (it == answer.end() || !it->is_string()) return std::nullopt;
    if (text::trim_unicode_space(it->get_ref<const std::string&>()).empty()) return std::nullopt;
    return it->get<std::string>();
  };
  const bool confirmed = answer.is_object() && answer.contains("success") && answer["success"].is_boolean() &&
                         answer["success"].get<bool>();
  if (confirmed) return text_member("message").value_or("Factura anulada correctamente");
  return Error{text_member("message").value_or(
      text_member("error").value_or("La nube no confirmó la anulación de la factura."))};
}

Result<void> mark_sale_annulled(db::Guard& guard, std::string_view sale_local_id, std::int64_t empresa_id,
                                std::string_view now) {
  auto& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return Error{"No se pudo iniciar la actualización local de la factura: " + tx.error().message};
  auto changed = db::execute(c, "No se pudo actualizar el estado local de la factura",
                             "UPDATE sales SET sri_state = 'ANULADA', updated_at = ?2 "
                             "WHERE local_id = ?1 AND empresa_id = ?3 AND deleted_at IS NULL",
                             sale_local_id, now, empresa_id);
  if (!changed.ok()) return std::move(changed).error();
  if (*changed != 1) return Error{"La factura ya no pertenece a la empresa activa o no está disponible."};
  TRY(db::execute(c, "No se pudieron cerrar revisiones SRI anteriores",
                  "UPDATE sync_events SET status = 'skipped', next_retry_at = NULL, "
                  "error_message = 'Revisión SRI descartada por anulación confirmada', updated_at = ?3 "
                  "WHERE local_entity_id = ?1 AND empresa_id = ?2 AND type = 'sale.sri_updated' "
                  "AND status IN ('pending', 'failed')",
                  sale_local_id, empresa_id, now));
  TRY(tx->commit("No se pudo confirmar el estado local ANULADA"));
  return success();
}

namespace {

// The sale's SRI state as stored here; none when the company has no such sale.
Result<std::optional<std::string>> stored_sri_state(db::Conn& c, std::string_view sale_local_id,
                                                    std::int64_t empresa_id) {
  return db::query_value<std::string>(c, "Error leyendo el estado SRI de la venta",
                                      "SELECT COALESCE(sri_state, '') FROM sales WHERE local_id = ?1 AND "
                                      "empresa_id = ?2 AND deleted_at IS NULL",
                                      sale_local_id, empresa_id);
}

Result<AnnulSaleInvoiceResult> annul_sale_invoice_once(const RequestCtx& ctx, db::Database& db,
                                                       const std::string& sale_local_id, const std::string& address) {
  std::int64_t empresa_id = 0;
  {
    auto guard = db.lock();
    empresa_id = TRY(read_current_empresa_id(ctx, guard.conn()));
    if (empresa_id >= 1) {
      const auto state = TRY(stored_sri_state(guard.conn(), sale_local_id, empresa_id));
      if (state && text::ascii_lower(*state) == "anulada") {
        return AnnulSaleInvoiceResult{"La factura ya está anulada.", true, std::nullopt};
      }
    }
    TRY(check_annul_allowed(ctx, guard.conn(), sale_local_id));
  }
  if (address.empty()) return Error{"Se requiere un correo electrónico para anular la factura."};
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);

  AnnulRequest prepared;
  {
    auto guard = db.lock();
    prepared = TRY(prepare_annul_request(guard.conn(), sale_local_id, empresa_id, address));
  }
  cloud::HttpRequest request = cloud::json_request(cloud::Method::Post, prepared.url, prepared.body);
  request.bearer = cloud::BearerToken{prepared.token, prepared.base_url};
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Sin conexión con la nube: " + sent.failure().text};
  if (!sent->is_success()) return Error{cloud::cloud_error_message(sent->status, sent->body)};
  json::Json answer = json::Json::parse(sent->body, nullptr, false);
  if (answer.is_discarded()) answer = json::Json::object();
  const std::string message = TRY(parse_annul_response(answer));

  AnnulSaleInvoiceResult result;
  result.message = message;
  {
    auto guard = db.lock();
    auto marked = mark_sale_annulled(guard, sale_local_id, empresa_id, time::now_rfc3339());
    result.local_state_persisted = marked.ok();
    if (!marked.ok()) result.local_warning = std::string(kAnnulledLocallyWarning) + marked.error().message;
  }
  return result;
}

}  // namespace

Result<AnnulSaleInvoiceResult> annul_sale_invoice(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                                  std::optional<std::string> email) {
  TRY(text::check_text_bounds({{"El identificador de la venta", sale_local_id, text::kIdBound},
                               {"El correo", text::bounded_view(email), text::kEmailBound}}));
  const std::string address(email ? text::trim_unicode_space(*email) : std::string_view());
  sync_run::FiscalDocumentKey document;
  sync_run::FiscalInflightKey inflight;
  {
    auto guard = db.lock();
    document = {TRY(read_current_empresa_id(ctx, guard.conn())), guard.conn().file_name(), "sales", sale_local_id};
    inflight.identity.user_id = TRY(read_current_user_id(ctx, guard.conn()));
  }
  // The same caller's annulment of one sale, sent again while it runs,
  // shares its answer; any other waits its turn.
  inflight.identity.terminal_device_id = current_terminal_device_id(ctx);
  inflight.kind.operation = sync_run::FiscalOperation::InvoiceAnnulment;
  auto run = sync_run::fiscal_lock_registry().run(document, inflight, [&]() -> sync_run::FiscalOutcome {
    auto annulled = annul_sale_invoice_once(ctx, db, sale_local_id, address);
    if (!annulled.ok()) return std::move(annulled).error();
    return json::encode(annulled.value());
  });
  switch (run.turn) {
    case async::DocumentTurn::Refused:
      return Error{"Hay demasiadas operaciones en espera para esta factura; inténtalo de nuevo en unos segundos.",
                   ErrorKind::Busy};
    case async::DocumentTurn::Lost:
      return Error{"Se interrumpió la anulación en curso; consulta el estado de la venta antes de reintentar."};
    case async::DocumentTurn::Led:
    case async::DocumentTurn::Joined:
      break;
  }
  if (!run.outcome->ok()) return std::move(*run.outcome).error();
  return json::decode<AnnulSaleInvoiceResult>(run.outcome->value());
}

}  // namespace mq::sale_documents
