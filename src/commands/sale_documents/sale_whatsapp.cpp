// A sale handed to the cloud's WhatsApp service with its stored RIDE (the
// weight format's fresh one when the company uses it); the cloud delivers it
// from the company's linked account. Judged by the HTTP status alone.
#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/document_services.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/auth/auth.hpp"
#include "commands/ride/ride.hpp"
#include "commands/sale_documents/operations.hpp"
#include "commands/sale_documents/sale_documents.hpp"
#include "commands/sales/sales.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"
#include "device_identity/device_identity.hpp"

namespace mq::sale_documents {
namespace {

struct WhatsappSend {
  sales::SaleWhatsappRow sale;
  std::string token;
  std::string base_url;
  std::string device_id;
};

// No company condition: the page may send any sale it lists.
Result<WhatsappSend> read_whatsapp_send(db::Conn& c, std::string_view sale_local_id) {
  auto read = sales::read_sale_whatsapp(c, sale_local_id);
  if (!read.ok() || !*read) return Error{"Venta no encontrada"};
  WhatsappSend send{std::move(**read), {}, {}, {}};
  auto token = auth::load_cloud_access_token(c);
  if (!token) return Error{"No hay conexión con la nube. Esta acción requiere internet."};
  send.token = std::move(*token);
  send.base_url = cloud::resolve_cloud_base_url(c);
  auto device = cloud::current_device_id(c);
  send.device_id = device.ok() ? std::move(device).value() : device_identity::new_uuid_string();
  return send;
}

json::Json optional_text(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json();
}

}  // namespace

std::string whatsapp_error_message(std::string_view text) {
  const std::string upper = text::unicode_upper(text);
  const auto holds = [&](std::string_view word) { return upper.find(word) != std::string::npos; };
  if (holds("NO SESSION") || holds("NOT LOGGED") || holds("DISCONNECTED")) {
    return "El WhatsApp de la empresa no está conectado. Vincúlalo (escanea el QR) en la configuración de WhatsApp "
           "de la nube e inténtalo de nuevo.";
  }
  if (holds("NOT FOUND") || holds(text::unicode_upper("configuración de whatsapp no encontrada"))) {
    return "No hay una configuración de WhatsApp para esta empresa. Configúrala en la nube.";
  }
  return std::string(text);
}

Result<std::string> post_whatsapp_document(const std::string& base_url, const std::string& token,
                                           const json::Json& body, std::string_view confirmation) {
  cloud::HttpRequest request =
      cloud::json_request(cloud::Method::Post, cloud::cloud_url(base_url, "/sales/send-whatsapp"), body);
  request.bearer = cloud::BearerToken{token, base_url};
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Sin conexión con la nube: " + sent.failure().text};
  json::Json answer = json::Json::parse(sent->body, nullptr, false);
  if (answer.is_discarded()) answer = json::Json::object();
  if (sent->is_success()) return cloud::cloud_text_member(answer, "message").value_or(std::string(confirmation));
  return Error{whatsapp_error_message(cloud::cloud_text_member(answer, "message")
                                          .value_or(cloud::cloud_text_member(answer, "error")
                                                        .value_or("La nube rechazó el envío de WhatsApp")))};
}

Result<std::string> send_sale_whatsapp(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                       std::string sale_local_id, std::string number,
                                       std::optional<std::string> message) {
  const std::string phone(text::trim_unicode_space(number));
  if (phone.empty()) return Error{"Ingrese un número de teléfono."};
  WhatsappSend send;
  {
    auto guard = db.lock();
    send = TRY(read_whatsapp_send(guard.conn(), sale_local_id));
  }
  json::Json pdf;
  if (send.sale.ride_pdf && !text::trim_unicode_space(*send.sale.ride_pdf).empty()) {
    const auto weight = ride::weight_ride_format_pdf(ctx, db, sale_local_id, ride::a4_engine_renderer(engine));
    pdf = ride_base64_payload(weight.value_or(*send.sale.ride_pdf));
  }
  const sales::SaleWhatsappRow& sale = send.sale;
  const json::Json body{
      {"phone", phone},
      {"number", phone},
      {"message", optional_text(message)},
      {"sms", optional_text(message)},
      {"sale_id", sale.remote_id ? json::Json(*sale.remote_id) : json::Json()},
      {"pdf_base64", pdf},
      {"file_name", sale.doc_name.value_or("Comprobante") + "-" + sale.numero_autorizacion.value_or("venta") + ".pdf"},
      {"doc_name", optional_text(sale.doc_name)},
      {"doc_number", optional_text(sale.numero_autorizacion)},
      {"grand_total", sale.grand_total},
      {"date", sale.date},
      {"device_id", send.device_id},
  };
  return post_whatsapp_document(send.base_url, send.token, body, "Comprobante enviado por WhatsApp correctamente");
}

}  // namespace mq::sale_documents
