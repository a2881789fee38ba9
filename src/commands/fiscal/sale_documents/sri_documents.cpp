// The authorised XML and the RIDE of a sale, from the first source that has
// one: the copy stored on the sale, a RIDE rendered here, the cloud's
// download paths, a new status check of the invoice.
#include <fmt/format.h>

#include "cloud/document_services.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/ride/ride.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/printing/a4/a4.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/stored_documents.hpp"
#include "platform/open_external.hpp"

namespace mq::sale_documents {
namespace {

namespace fs = std::filesystem;

// Gets a sale's authorised XML or RIDE, either opening it on this computer or returning it to the
// caller, by trying sources in turn until one gives usable content. The three public functions
// first require the sale to be in view, then differ in the order of their sources and in which
// failures end the search. Each helper that reads the database takes its own lock and drops it on
// return, so downloads and status checks start without it. Stored and rendered RIDEs travel as
// Base64 text, while a downloaded body is raw bytes.
constexpr std::string_view kSriDocumentsLog = "app_lib::commands::sale_documents";

enum class SriDocumentKind { Xml, Ride };

// Blank text counts as absent, so a column holding only spaces sends the caller on to its next
// source.
bool sri_text_present(const std::optional<std::string>& value) {
  return value && !text::trim_unicode_space(*value).empty();
}

// The sale's number, cloud id, access key and both stored documents.
struct SriSale {
  sales::SaleXmlSriRow row;
  std::optional<std::string> ride_pdf;
};

// Both reads share one lock, so the row and the RIDE belong to the same moment. A failed read gets
// the same answer as a missing sale; a sale without a RIDE is no error and leaves ride_pdf empty.
Result<SriSale> read_sri_sale(db::Database& db, std::string_view sale_local_id) {
  auto guard = db.lock();
  auto& c = guard.conn();
  auto read = sales::read_sale_xml_sri(c, sale_local_id);
  if (!read.ok() || !*read) return Error{"Venta no encontrada"};
  auto ride = db::read_stored_document(c, "", db::DocumentOwner::Sale, db::StoredDocument::Ride, sale_local_id);
  if (!ride.ok()) return Error{"Venta no encontrada"};
  return SriSale{std::move(**read), std::move(*ride)};
}

// The sale's cloud id and number, read again just before the download.
Result<sales::SaleRemoteDocRow> read_sri_remote_doc(db::Database& db, std::string_view sale_local_id) {
  auto guard = db.lock();
  auto read = sales::read_sale_remote_doc(guard.conn(), sale_local_id);
  if (!read.ok()) return db::db_error("Error leyendo venta", read.error());
  if (!*read) return Error{"Venta no encontrada"};
  return std::move(**read);
}

// The sale's document number, when it still has one (a failed read counts
// as none).
std::optional<std::string> read_sri_doc_name(db::Database& db, std::string_view sale_local_id) {
  auto read = read_sri_remote_doc(db, sale_local_id);
  return read.ok() ? read->doc_name : std::nullopt;
}

// What a download needs from the database, copied out so that the request can run after the lock
// is released.
struct CloudDownloadAccess {
  std::string token;
  std::string base_url;
};

// An error from either read, or from the session requirement, ends the call before any request is
// built.
Result<CloudDownloadAccess> cloud_download_access(db::Database& db) {
  auto guard = db.lock();
  std::string token = TRY(ride::require_cloud_session_for_download(TRY(auth::read_cloud_access_token(guard.conn()))));
  return CloudDownloadAccess{std::move(token), TRY(cloud::read_cloud_base_url(guard.conn()))};
}

// GET of the document's download path; the body as received.
cloud::HttpResult download_sri_document(const CloudDownloadAccess& access, SriDocumentKind kind,
                                        std::int64_t remote_id) {
  cloud::HttpRequest request;
  request.method = cloud::Method::Get;
  request.url = fmt::format("{}/{}/{}", access.base_url,
                            kind == SriDocumentKind::Xml ? "Download_Invoice_XML_SRI" : "Download_Invoice_SRI",
                            remote_id);
  request.headers.push_back({"Accept", "*/*"});
  request.bearer = cloud::BearerToken{access.token, access.base_url};
  return cloud::shared_http_client().send(request);
}

std::string_view sri_kind_label(SriDocumentKind kind) { return kind == SriDocumentKind::Xml ? "XML" : "PDF"; }
std::string_view sri_kind_extension(SriDocumentKind kind) { return kind == SriDocumentKind::Xml ? "xml" : "pdf"; }

// Written new to the private temporary folder and handed to the opener.
Result<void> write_and_open_sri_file(std::string_view label, SriDocumentKind kind, std::string_view bytes) {
  auto path = a4::temp_document_path(label, sri_kind_extension(kind));
  if (!path.ok()) return Error{"Error guardando el documento: " + path.error().message};
  auto written = a4::write_new_private_file(*path, bytes);
  if (!written.ok()) return Error{"Error guardando el documento: " + written.error().message};
  auto opened = platform::open_external(path->string());
  if (!opened.ok()) return Error{"Error abriendo el documento: " + opened.error().message};
  return success();
}

// Takes the XML as plain text but the RIDE as Base64, with or without a prefix before a comma. Raw
// PDF bytes must go to write_and_open_sri_file directly, as the download branch does.
Result<std::string> open_local_sri_document(std::string_view document, SriDocumentKind kind,
                                            const std::optional<std::string>& doc_name,
                                            std::string_view sale_local_id) {
  // A missing or blank number falls back to the sale's local id, so the file has a label in either
  // case.
  const std::string label = sri_text_present(doc_name) ? *doc_name : std::string(sale_local_id);
  std::string content;
  if (kind == SriDocumentKind::Xml) {
    content = std::string(document);
  } else {
    const std::string payload = ride_base64_payload(document);
    const auto bytes = text::base64_decode(payload);
    if (!bytes) return Error{"RIDE inválido: " + text::base64_fault(payload)};
    content.assign(bytes->begin(), bytes->end());
  }
  // Tested on the final content, since stored text can be non-blank and still carry nothing after
  // its comma.
  if (content.empty()) return Error{"El documento local está vacío."};
  TRY(write_and_open_sri_file(label, kind, content));
  return fmt::format("{} abierto correctamente", sri_kind_label(kind));
}

// The status check under the sale's fiscal lock; the text member asked for
// when it has one.
Result<std::optional<std::string>> status_check_text(const RequestCtx& ctx, db::Database& db,
                                                     std::string_view sale_local_id, const char* member) {
  const json::Json answer = TRY(invoice::check_invoice_status(ctx, db, std::string(sale_local_id)));
  return cloud::cloud_text_member(answer, member);
}

}  // namespace

// Sources in order: for "pdf", the weight-format RIDE; then the stored copy; for "pdf" again, a
// RIDE rendered and stored here; last, the cloud download. Once a source has given a document, a
// failure to decode, write or open it is returned and no later source is tried.
Result<std::string> download_sale_sri(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                      std::string sale_local_id, std::string kind_text) {
  TRY(sales::require_sale_in_view(ctx, db, sale_local_id));
  // Any text other than "xml" selects the RIDE, but rendering needs the exact "pdf": "PDF" would
  // get only a stored or downloaded copy.
  const SriDocumentKind kind = kind_text == "xml" ? SriDocumentKind::Xml : SriDocumentKind::Ride;
  // Only the exact "pdf" may render a RIDE here.
  const bool may_render = kind_text == "pdf";
  const auto renderer = ride::a4_engine_renderer(engine);
  if (may_render) {
    // Comes before the stored copy, so a sale that has a weight-format RIDE is shown in that
    // format even when another RIDE is stored. An empty result moves on to the stored copy.
    if (auto weight = ride::weight_ride_format_pdf(ctx, db, sale_local_id, renderer)) {
      return open_local_sri_document(*weight, kind, read_sri_doc_name(db, sale_local_id), sale_local_id);
    }
  }
  const SriSale stored = TRY(read_sri_sale(db, sale_local_id));
  const auto& document = kind == SriDocumentKind::Xml ? stored.row.xml_autorizado : stored.ride_pdf;
  if (sri_text_present(document)) {
    return open_local_sri_document(*document, kind, stored.row.doc_name, sale_local_id);
  }
  if (may_render) {
    // A failed rendering is dropped without a message because the cloud may still have the
    // document.
    if (auto made = ride::store_sale_ride_pdf(ctx, db, sale_local_id, renderer); made.ok()) {
      return open_local_sri_document(*made, kind, read_sri_doc_name(db, sale_local_id), sale_local_id);
    }
  }
  // Read afresh instead of taken from `stored`, so a cloud id or number saved since that read is
  // used.
  const sales::SaleRemoteDocRow current = TRY(read_sri_remote_doc(db, sale_local_id));
  if (!current.remote_id) return Error{"La venta aún no está sincronizada con la nube."};
  const CloudDownloadAccess access = TRY(cloud_download_access(db));
  const cloud::HttpResult sent = download_sri_document(access, kind, *current.remote_id);
  // The cloud is the last source here, so its failures are returned to the user instead of being
  // passed over.
  if (!sent.ok()) return Error{"Error de conexión con la nube: " + sent.failure().text};
  if (!sent->is_success()) {
    return Error{fmt::format("No se pudo descargar el documento (la nube respondió {}).", sent->status)};
  }
  const std::string label = current.doc_name.value_or(sale_local_id);
  // The body is written byte for byte, so an XML keeps the encoding it arrived in;
  // get_sale_xml_sri converts its download to UTF-8 because it returns text.
  TRY(write_and_open_sri_file(label, kind, sent->body));
  return fmt::format("{} descargado y abierto correctamente", sri_kind_label(kind));
}

// Tries the stored XML, then the cloud download when there is a cloud id, then a status check when
// there is an access key. A refusal from the cloud, such as a 404, leads on to the status check,
// but a connection error ends the call.
Result<SaleXmlDocument> get_sale_xml_sri(const RequestCtx& ctx, db::Database& db, std::string sale_local_id) {
  TRY(sales::require_sale_in_view(ctx, db, sale_local_id));
  const SriSale sale = TRY(read_sri_sale(db, sale_local_id));
  const std::string filename = sale.row.doc_name.value_or(sale_local_id) + ".xml";
  if (sri_text_present(sale.row.xml_autorizado)) return SaleXmlDocument{*sale.row.xml_autorizado, filename};
  if (sale.row.remote_id) {
    const CloudDownloadAccess access = TRY(cloud_download_access(db));
    const cloud::HttpResult sent = download_sri_document(access, SriDocumentKind::Xml, *sale.row.remote_id);
    if (!sent.ok()) return Error{"Error de conexión con la nube: " + sent.failure().text};
    // A successful answer is final: if its text cannot be read as UTF-8, that error is returned
    // and no status check follows.
    if (sent->is_success()) return SaleXmlDocument{TRY(sri_document_text(sent.value())), filename};
  }
  if (sale.row.clave_acceso) {
    const auto xml = TRY(status_check_text(ctx, db, sale_local_id, "xml_autorizado"));
    if (sri_text_present(xml)) return SaleXmlDocument{*xml, filename};
  }
  return Error{"No se pudo obtener el XML autorizado del SRI para este comprobante."};
}

// Here rendering comes last, unlike in download_sale_sri: the stored copy, the cloud and the
// status check are all asked first, and only the weight-format RIDE goes ahead of them. The answer
// is Base64 without any prefix up to a comma when it comes from the stored copy or the status
// check.
Result<SaleRidePdf> download_sale_pdf_sri_base64(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                                 std::string sale_local_id) {
  TRY(sales::require_sale_in_view(ctx, db, sale_local_id));
  const auto renderer = ride::a4_engine_renderer(engine);
  if (auto weight = ride::weight_ride_format_pdf(ctx, db, sale_local_id, renderer)) return SaleRidePdf{*weight};
  const SriSale sale = TRY(read_sri_sale(db, sale_local_id));
  if (sri_text_present(sale.ride_pdf)) return SaleRidePdf{ride_base64_payload(*sale.ride_pdf)};

  if (sale.row.remote_id) {
    // An error while reading the access ends the call, but after that a failed request, another
    // status or a body that does not start with "%PDF-" only leads on to the sources below.
    const CloudDownloadAccess access = TRY(cloud_download_access(db));
    const cloud::HttpResult sent = download_sri_document(access, SriDocumentKind::Ride, *sale.row.remote_id);
    // An error page served with a 2xx status is no RIDE: it is neither kept
    // nor answered, and the next source is tried.
    if (sent.ok() && sent->is_success() && sent->body.starts_with("%PDF-")) {
      std::string pdf = text::base64_encode(std::string_view(sent->body));
      // Locked only once the body has arrived and been encoded, so the database is not held during
      // the download.
      auto guard = db.lock();
      // Best effort: the kept copy only spares the next download.
      const auto kept =
          db::write_stored_document(guard.conn(), "Error guardando el RIDE descargado", db::DocumentOwner::Sale,
                                    db::StoredDocument::Ride, sale_local_id, pdf);
      if (!kept.ok()) log::warn(kSriDocumentsLog, "[sri-documentos] {}", kept.error().message);
      return SaleRidePdf{std::move(pdf)};
    }
  }
  if (sale.row.clave_acceso) {
    // Kept as a Result without TRY so that a failed check still leaves rendering to be tried; in
    // get_sale_xml_sri the check is the last source and its error is returned.
    auto ride_text = status_check_text(ctx, db, sale_local_id, "ride_pdf_base64");
    if (ride_text.ok() && sri_text_present(*ride_text)) return SaleRidePdf{ride_base64_payload(**ride_text)};
  }
  auto made = ride::store_sale_ride_pdf(ctx, db, sale_local_id, renderer);
  // With no source left, the renderer's own message is placed inside the answer; failures of the
  // earlier cloud request or status check are not mentioned.
  if (!made.ok()) {
    return Error{"No se pudo generar el PDF oficial del SRI (" + made.error().message +
                 "). Verifique que la factura esté autorizada."};
  }
  return SaleRidePdf{std::move(made).value()};
}

}  // namespace mq::sale_documents
