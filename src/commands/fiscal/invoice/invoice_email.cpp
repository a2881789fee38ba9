// The e-mail of an authorised invoice: the desktop checks the sale, gathers
// its RIDE and authorised XML and posts them to the cloud, which composes
// and delivers the mail. The database lock is taken twice, briefly, and
// never across a rendering or the cloud call.
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::invoice {

namespace {

// The sale's own columns; its documents are stored apart.
struct InvoiceEmailSaleColumns {
  // A sale never sent has no state; an empty optional is unequal to any text, so the "AUTORIZADO"
  // test of the sender refuses it as well.
  std::optional<std::string> sri_state;
  std::optional<std::string> doc_name;
  std::optional<std::string> numero_autorizacion;
  double grand_total = 0;
  std::string date;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
};
// The parameter is unnamed and unused: its type alone selects this description for the columns
// struct.
constexpr auto json_record(const InvoiceEmailSaleColumns*) {
  return json::record_of<InvoiceEmailSaleColumns>("InvoiceEmailSaleColumns");
}

// Built as an aggregate in read_invoice_email_sale: the base's columns first, then the two
// documents in this order. Both documents have the same type, so swapping these members would
// still compile and would exchange PDF and XML.
struct InvoiceEmailSale : InvoiceEmailSaleColumns {
  std::optional<std::string> ride_pdf;
  std::optional<std::string> xml_autorizado;
};

// Reads the columns and then the stored documents over the same connection. The caller holds the
// lock across both, so the documents belong to the state that was read with them.
Result<InvoiceEmailSale> read_invoice_email_sale(db::Conn& c, std::string_view local_id) {
  constexpr std::string_view kSaleUnread = "Error leyendo la venta";
  auto st = c.prepare(
      "SELECT sri_state, doc_name, numero_autorizacion, grand_total, date, client_id, client_local_id "
      "FROM sales WHERE local_id = ?1 AND deleted_at IS NULL");
  if (!st.ok()) return db::db_error(kSaleUnread, st.error());
  st->bind(1, local_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kSaleUnread, row.error());
  // A deleted sale ends here too, because the query filters on deleted_at. Only this case has the
  // NotFound kind; failed reads go through db_error with the shared context text.
  if (!*row) return Error{"Venta no encontrada.", ErrorKind::NotFound};
  auto row_sale = db::read_current_record<InvoiceEmailSaleColumns, db::ColumnKinds::Converted>(*st);
  if (!row_sale.ok()) return db::db_error(kSaleUnread, row_sale.error());
  auto documents = TRY(db::read_stored_documents(c, kSaleUnread, db::DocumentOwner::Sale, local_id));
  return InvoiceEmailSale{std::move(row_sale).value(), std::move(documents.ride_pdf),
                          std::move(documents.xml_autorizado)};
}

// The RIDE to attach: the weight format's fresh one, else the stored one,
// else (with a renderer) one rendered now and kept on the sale.
Result<std::string> choose_invoice_ride(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                        const std::optional<std::string>& stored,
                                        const ride::RidePdfRenderer* ride_renderer) {
  std::optional<std::string> candidate;
  // Only an empty result lets the stored RIDE take over. A result that is present but blank is not
  // replaced by the stored one; it falls to the rendering below.
  if (ride_renderer != nullptr) candidate = ride::weight_ride_format_pdf(ctx, db, local_id, *ride_renderer);
  if (!candidate) candidate = stored;
  if (!text::is_blank_text(candidate)) return *candidate;
  if (ride_renderer != nullptr) {
    // Runs with no guard held, since the renderer path gets the database itself. The caller has
    // closed its first lock scope by now.
    auto rendered = ride::store_sale_ride_pdf(ctx, db, local_id, *ride_renderer);
    if (!rendered.ok()) {
      // The answer stays the one the page knows; the log keeps why.
      log::warn(kInvoiceLogTarget, "RIDE de la venta {} no disponible: {}", local_id, rendered.error().message);
    } else if (!text::is_blank_text(*rendered)) {
      // A rendering that succeeds but yields blank text is not returned; it ends in the same error
      // as a sale without any RIDE.
      return std::move(rendered).value();
    }
  }
  return Error{"El comprobante autorizado aún no tiene el RIDE (PDF) disponible localmente."};
}

// True when a row was found and taken into `contact`.
Result<bool> read_client_contact(db::Conn& c, std::string_view sql, const auto& id, InvoiceClientContact& contact) {
  constexpr std::string_view kContext = "Error leyendo el cliente de la factura";
  auto st = c.prepare(sql);
  if (!st.ok()) return db::db_error(kContext, st.error());
  // The id is a template parameter, so one body binds the text local id and the 64-bit cloud id
  // alike.
  st->bind(1, id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // The contact is left untouched when nothing is found, so its default name is still there for
  // the next lookup or the final answer.
  if (!*row) return false;
  // Read by position: a query passed in must select the name first and the e-mail second.
  contact.name = st->text(0);
  contact.email = st->opt_text(1);
  return true;
}

}  // namespace

// A failed query leaves through TRY, while a mere miss goes on to the next id. With local id "abc"
// unknown and client_id 7, the second query looks for remote_id 7; with client_id 0 it is skipped
// and the name stays "Cliente".
Result<InvoiceClientContact> load_invoice_client_contact(db::Conn& c, std::int64_t client_id,
                                                         const std::optional<std::string>& client_local_id) {
  InvoiceClientContact contact;
  if (!text::is_blank_text(client_local_id) &&
      TRY(read_client_contact(c, "SELECT name, email FROM clients_local WHERE local_id = ?1 LIMIT 1",
                              *client_local_id, contact))) {
    return contact;
  }
  if (client_id > 0) {
    // Whether a row was found does not matter here: without one the contact keeps its defaults,
    // which is the answer wanted.
    TRY(read_client_contact(c, "SELECT name, email FROM clients_local WHERE remote_id = ?1 LIMIT 1", client_id,
                            contact));
  }
  return contact;
}

std::string invoice_email_date(std::string_view stored_date) {
  // The text is short enough when cutting it to 30 characters removes nothing, which the equal
  // byte sizes show. "2024-05-01 10:20:30" has 19 characters and is returned as it is.
  if (text::first_chars(stored_date, 30).size() == stored_date.size()) return std::string(stored_date);
  // The wall-clock fields as written are the time in the text's own offset.
  // A longer text in the plain "YYYY-MM-DD HH:MM:SS" form cannot exist, so
  // that reading is not tried.
  if (time::parse_rfc3339(stored_date)) {
    // "2024-05-01T10:20:30.123456789-05:00" has 35 characters and becomes "2024-05-01 10:20:30";
    // fraction and offset are dropped, not converted. The text is longer than 30 characters here,
    // so both substr positions exist.
    return std::string(stored_date.substr(0, 10)) + " " + std::string(stored_date.substr(11, 8));
  }
  return std::string(text::first_chars(stored_date, 30));
}

// The checks run from cheap to costly: recipients before the database is touched, state and
// authorisation number before a RIDE may be rendered, the token before the body is built. Every
// early return happens before the request is sent.
Result<InvoiceEmailOutcome> send_invoice_email_with_intent(const RequestCtx& ctx, db::Database& db,
                                                           std::string_view local_id,
                                                           const std::vector<std::string>& emails,
                                                           InvoiceEmailIntent intent,
                                                           const ride::RidePdfRenderer* ride_renderer) {
  json::Json recipients = json::Json::array();
  for (const std::string& email : emails) {
    // The view points into the list's own string, so a copy goes into the array. A list such as
    // {"", "  "} leaves the array empty and is refused below without taking the lock.
    const std::string_view trimmed = text::trim_unicode_space(email);
    if (!trimmed.empty()) recipients.push_back(std::string(trimmed));
  }
  if (recipients.empty()) return Error{"Ingrese al menos un correo."};

  InvoiceEmailSale sale;
  {
    // The guard must be gone before choose_invoice_ride, which works on the database itself and
    // may render. The sale is therefore copied out of this scope; a TRY that returns early
    // releases the guard as well.
    auto g = db.lock();
    sale = TRY(read_invoice_email_sale(g.conn(), local_id));
  }
  if (sale.sri_state != "AUTORIZADO") {
    return Error{"Solo se puede enviar por correo una factura electrónica AUTORIZADA."};
  }
  // A missing number counts as blank. The body below dereferences this optional without another
  // test and relies on this check.
  if (text::is_blank_text(sale.numero_autorizacion)) {
    return Error{"La factura no tiene número de autorización del SRI registrado localmente."};
  }
  const std::string ride = TRY(choose_invoice_ride(ctx, db, local_id, sale.ride_pdf, ride_renderer));
  // A RIDE kept as a data URL loses its prefix: "data:application/pdf;base64,JVBE" becomes "JVBE".
  // Text without a comma is sent whole. The base64 alphabet has no comma, so the cut cannot fall
  // inside the content.
  const std::size_t comma = ride.find(',');
  const std::string pdf_base64 = comma == std::string::npos ? ride : ride.substr(comma + 1);
  // The XML is stored as plain text and encoded here, unlike the PDF. It is not required: without
  // one the mail still goes out, with null in its place.
  const json::Json xml_base64 =
      text::is_blank_text(sale.xml_autorizado) ? json::Json(nullptr) : json::Json(text::base64_encode(*sale.xml_autorizado));

  std::string client_name;
  std::string device_id;
  std::string base_url;
  std::optional<std::string> token;
  {
    auto g = db.lock();
    // Only the name is used. The mail goes to the addresses the caller gave, not to the one stored
    // with the client.
    client_name = TRY(load_invoice_client_contact(g.conn(), sale.client_id, sale.client_local_id)).name;
    device_id = TRY(cloud::current_device_id(g.conn()));
    base_url = TRY(cloud::resolve_cloud_base_url(g.conn()));
    token = TRY(auth::read_cloud_access_token(g.conn()));
  }
  // An empty token means that none is stored; a failed read has already returned above.
  if (!token) return Error{"No hay conexión con la nube. Esta acción requiere internet."};

  const json::Json body{{"client_name", client_name},
                        {"date", invoice_email_date(sale.date)},
                        {"delivery_intent", intent == InvoiceEmailIntent::Automatic ? "automatic" : "manual"},
                        {"device_id", device_id},
                        {"doc_name", sale.doc_name ? json::Json(*sale.doc_name) : json::Json(nullptr)},
                        {"doc_number", *sale.numero_autorizacion},
                        {"emails", recipients},
                        {"grand_total", sale.grand_total},
                        {"pdf_base64", pdf_base64},
                        {"xml_base64", xml_base64}};
  cloud::HttpRequest http = invoice_recovery::invoice_recovery_request(cloud::cloud_url(base_url, "/invoice/send-email"));
  http.headers.push_back(cloud::Header{"Content-Type", "application/json"});
  http.body = json::write_value(body);
  http.bearer = cloud::BearerToken{*token, base_url};
  auto answer = cloud::shared_http_client().send(http);
  // No answer at all and a refusal by the cloud are told apart: the first is worded as a lost
  // connection, the second from the status and body of the answer.
  if (!answer.ok()) {
    return Error{"Sin conexión para enviar el correo: " + redact::redact_text(answer.failure().text)};
  }
  if (!answer->is_success()) return Error{cloud::cloud_error_message(answer->status, answer->body)};

  return read_invoice_email_answer(answer->body);
}

// The view check comes first, so a sale outside the caller's view is neither read nor rendered.
// The renderer is a local passed by pointer and lives only until this call returns.
Result<std::string> send_invoice_email(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                       std::string saleLocalId, std::vector<std::string> emails) {
  TRY(sales::require_sale_in_view(ctx, db, saleLocalId));
  const ride::RidePdfRenderer renderer = ride::a4_engine_renderer(engine);
  auto outcome =
      TRY(send_invoice_email_with_intent(ctx, db, saleLocalId, emails, InvoiceEmailIntent::Manual, &renderer));
  return std::move(outcome.message);
}

}  // namespace mq::invoice
