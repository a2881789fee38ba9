// A sale handed to the cloud's WhatsApp service with its stored RIDE (the
// weight format's fresh one when the company uses it), a quotation with its
// A4 document made on the spot; the cloud delivers them from the company's
// linked account. Judged by the HTTP status alone.
#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/document_services.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/ride/ride.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/fiscal/sale_documents/sale_documents.hpp"
#include "commands/printing/a4/a4.hpp"
#include "commands/selling/quotation_return_screens/quotation_return_screens.hpp"
#include "commands/selling/sales/sales.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::sale_documents {
namespace {

// Who sends: the cloud token, the sync address and this device.
struct WhatsappSender {
  std::string token;
  std::string base_url;
  std::string device_id;
};

// Shared by the sale and the quotation sends. It needs a token, a base address and a device id,
// and any one missing or unreadable ends the send while nothing has gone out.
Result<WhatsappSender> read_whatsapp_sender(db::Conn& c) {
  WhatsappSender sender;
  auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) return Error{"No hay conexión con la nube. Esta acción requiere internet."};
  sender.token = std::move(*token);
  sender.base_url = TRY(cloud::resolve_cloud_base_url(c));
  // Sent with this device's stored id or not at all.
  sender.device_id = TRY(cloud::current_device_id(c));
  return sender;
}

// The row and the sender are read under one guard and kept by value, since the rendering and the
// request happen after its release.
struct WhatsappSend {
  sales::SaleWhatsappRow sale;
  WhatsappSender sender;
};

// No company condition: the page may send any sale it lists.
Result<WhatsappSend> read_whatsapp_send(db::Conn& c, std::string_view sale_local_id) {
  auto read = sales::read_sale_whatsapp(c, sale_local_id);
  if (!read.ok()) return db::db_error("Error leyendo venta", read.error());
  if (!*read) return Error{"Venta no encontrada"};
  // Read before the braces: an early return from inside them would leak the moved row.
  WhatsappSender sender = TRY(read_whatsapp_sender(c));
  return WhatsappSend{std::move(**read), std::move(sender)};
}

// What the message tells of a quotation.
struct QuotationWhatsappRow {
  std::optional<std::string> ref;
  double grand_total = 0;
  std::string date;
};
// The pointer has no name and is never read; its type alone selects this overload for
// QuotationWhatsappRow.
constexpr auto json_record(const QuotationWhatsappRow*) {
  return json::record_of<QuotationWhatsappRow>("QuotationWhatsappRow");
}

// A4, 14 mm on every side, no backgrounds.
constexpr a4::PdfPageSettings kQuotationA4Page{8.267716535433072, 11.692913385826772, 0.5511811023622047, false};

// An absent text becomes JSON null, so the key stays in the body; an empty text stays an empty
// string.
json::Json optional_text(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json();
}

}  // namespace

// Looks for known fragments anywhere in the refusal, whatever its case: "device disconnected"
// gives the advice to link the account again. A text that matches nothing comes back unchanged.
std::string whatsapp_error_message(std::string_view text) {
  const std::string upper = text::unicode_upper(text);
  const auto holds = [&](std::string_view word) { return upper.find(word) != std::string::npos; };
  // Tested before "NOT FOUND", so a refusal holding both, such as "not logged in, session not
  // found", is told as a lost connection and not as a missing configuration.
  if (holds("NO SESSION") || holds("NOT LOGGED") || holds("DISCONNECTED")) {
    return "El WhatsApp de la empresa no está conectado. Vincúlalo (escanea el QR) en la configuración de WhatsApp "
           "de la nube e inténtalo de nuevo.";
  }
  // The Spanish phrase is raised with the same unicode_upper as the text, so its accented letter
  // matches too; an ASCII conversion would leave "ó" and "Ó" different.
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
  // Only a request that brought back no answer ends here; an HTTP refusal does have an answer and
  // is handled by status below.
  if (!sent.ok()) return Error{"Sin conexión con la nube: " + sent.failure().text};
  // The last argument turns exceptions off, so a body that is not JSON, an HTML error page for
  // instance, yields a discarded value. The empty object put in its place makes the member lookups
  // below find nothing and use their defaults.
  json::Json answer = json::Json::parse(sent->body, nullptr, false);
  if (answer.is_discarded()) answer = json::Json::object();
  if (sent->is_success()) return cloud::cloud_text_member(answer, "message").value_or(std::string(confirmation));
  // "message" is tried first, then "error", then the fixed sentence. All three pass through
  // whatsapp_error_message, which returns the fixed one as it is because it holds none of the
  // fragments.
  return Error{whatsapp_error_message(cloud::cloud_text_member(answer, "message")
                                          .value_or(cloud::cloud_text_member(answer, "error")
                                                        .value_or("La nube rechazó el envío de WhatsApp")))};
}

Result<std::string> send_sale_whatsapp(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                       std::string sale_local_id, std::string number,
                                       std::optional<std::string> message) {
  // Only the surrounding space is removed; the digits and the country prefix are not checked. A
  // blank number is refused before the lock is taken.
  const std::string phone(text::trim_unicode_space(number));
  if (phone.empty()) return Error{"Ingrese un número de teléfono."};
  WhatsappSend send;
  {
    auto guard = TRY(cloud::hold_with_device_id(db));
    send = TRY(read_whatsapp_send(guard.conn(), sale_local_id));
    // Comes after the row and the sender are read, so a missing sale or token is reported first. A
    // sale out of view still stops here, before any rendering or request.
    TRY(sales::require_sale_in_view(ctx, guard.conn(), sale_local_id));
  }
  // Starts as JSON null and stays so when the sale has no stored RIDE: the send goes on, with
  // "pdf_base64" null.
  json::Json pdf;
  if (send.sale.ride_pdf && !text::trim_unicode_space(*send.sale.ride_pdf).empty()) {
    // Tried only when a stored RIDE exists, so the weight format replaces a RIDE here but does not
    // supply a missing one. The guard is already released, as the renderer works with the database
    // and the engine.
    const auto weight = ride::weight_ride_format_pdf(ctx, db, sale_local_id, ride::a4_engine_renderer(engine));
    // The text after the first comma is kept, so "data:application/pdf;base64,JVBE" becomes
    // "JVBE". Base64 has no comma, so a bare payload passes whole.
    pdf = ride_base64_payload(weight.value_or(*send.sale.ride_pdf));
  }
  const sales::SaleWhatsappRow& sale = send.sale;
  // The file name fills its gaps while the fields do not: with doc_name "Factura" and no
  // authorisation number, "file_name" is "Factura-venta.pdf" and "doc_number" is null. A sale
  // without a cloud id is sent with a null "sale_id", where send_sale_email refuses it.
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
      {"device_id", send.sender.device_id},
  };
  return post_whatsapp_document(send.sender.base_url, send.sender.token, body,
                                "Comprobante enviado por WhatsApp correctamente");
}

namespace {

// The caller owns the returned file: save_and_open_quotation_a4 leaves it for the viewer,
// send_quotation_whatsapp reads and removes it.
Result<std::filesystem::path> render_quotation_a4_pdf_file(const RequestCtx& ctx, db::Database& db,
                                                           a4::A4Engine& engine, std::string_view local_id) {
  // The builder is handed the database itself, so both callers come here with no guard of their
  // own open.
  const std::string html = TRY(quotation_return_screens::build_quotation_a4_html(ctx, db, std::string(local_id)));
  const auto path = TRY(a4::temp_document_path("cotizacion", "pdf"));
  TRY(a4::render_html_to_pdf(engine, html, path, kQuotationA4Page));
  return path;
}

}  // namespace

Result<std::string> save_and_open_quotation_a4(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                               std::string local_id) {
  const auto path = TRY(render_quotation_a4_pdf_file(ctx, db, engine, local_id));
  TRY(a4::open_file_with_default_app(path));
  return std::string("PDF generado y abierto correctamente");
}

Result<std::string> send_quotation_whatsapp(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                            std::string local_id, std::string number,
                                            std::optional<std::string> message) {
  const std::string phone(text::trim_unicode_space(number));
  if (phone.empty()) return Error{"Ingrese un número de teléfono."};
  QuotationWhatsappRow quotation;
  WhatsappSender sender;
  {
    // Everything the body needs from the database is copied out in this block, and the guard ends
    // with it before the PDF is rendered and sent.
    auto guard = TRY(cloud::hold_with_device_id(db));
    // The view check comes first here, so a quotation outside the user's view is refused before
    // its row is read.
    TRY(quotations::require_quotation_in_view(ctx, guard.conn(), local_id));
    auto read = db::read_record<QuotationWhatsappRow>(
        guard.conn(), "SELECT ref, grand_total, date FROM quotations WHERE local_id = ?1 AND deleted_at IS NULL",
        {local_id});
    if (!read.ok()) return db::db_error("Error leyendo cotización", read.error());
    if (!*read) return Error{"Cotización no encontrada"};
    quotation = std::move(**read);
    sender = TRY(read_whatsapp_sender(guard.conn()));
  }
  const auto path = TRY(render_quotation_a4_pdf_file(ctx, db, engine, local_id));
  // From here the PDF lives in memory only; take_pdf_file has tried to remove the file, whatever
  // becomes of the request.
  const std::string pdf = TRY(take_pdf_file(path, "No se pudo leer el PDF generado: "));
  // One fallback serves both uses: a ref "C-12" gives "Cotizacion-C-12.pdf" and "doc_number"
  // "C-12", while no ref gives "Cotizacion-cotizacion.pdf" and "cotizacion".
  const std::string number_text = quotation.ref.value_or("cotizacion");
  const json::Json body{
      {"phone", phone},
      {"number", phone},
      {"message", optional_text(message)},
      {"sms", optional_text(message)},
      {"pdf_base64", text::base64_encode(std::string_view(pdf))},
      {"file_name", "Cotizacion-" + number_text + ".pdf"},
      {"doc_name", "Cotización"},
      {"doc_number", number_text},
      {"grand_total", quotation.grand_total},
      {"date", quotation.date},
      {"device_id", sender.device_id},
  };
  return post_whatsapp_document(sender.base_url, sender.token, body, "Cotización enviada por WhatsApp con éxito.");
}

}  // namespace mq::sale_documents
