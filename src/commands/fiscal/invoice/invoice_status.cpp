// The status check of an electronic invoice or credit note: the cloud is
// asked what the SRI says under the document's access key, the answer is
// stored durably and applied, and the page gets the answer's data with the
// document's resulting state. A document without access key goes to the
// recovery instead. The database lock is taken for short steps only, never
// across the cloud call.
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/failure_text.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "commands/fiscal/invoice/operations.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/db/database.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "db/queries/row_read.hpp"

namespace mq::invoice {

namespace {

// The texts that name the document: the page and the log tell a sale from a return.
struct StatusWords {
  // Appears in the log lines only; the page sees the not_found and without_key texts.
  std::string_view command;
  std::string_view document;
  std::string_view not_found;
  std::string_view without_key;
  std::string_view key_sql;  // the access key and the issuer's additional RUC
  // Yields a single truth value, read as an integer: 1 when the key is missing or empty.
  std::string_view empty_key_sql;
};

// Both key queries must select the key first and the issuer second, since prepare_status_request
// reads them by position. The credit note's query joins the sale within the same company, so a
// return whose sale row is absent yields no row and is reported as not found.
StatusWords status_words(fiscal_receipts::FiscalTable table) {
  if (table == fiscal_receipts::FiscalTable::Sales) {
    return {"check_invoice_status", "venta", "Venta no encontrada.",
            "Esta venta aún no tiene clave de acceso. Emítela primero con 'Facturar'.",
            "SELECT COALESCE(clave_acceso, ''), rucadicional_id FROM sales "
            "WHERE local_id = ?1 AND deleted_at IS NULL",
            "SELECT COALESCE(clave_acceso,'')='' FROM sales WHERE local_id=?1"};
  }
  // A credit note is issued by its sale's issuer.
  return {"check_credit_note_status", "devolución", "Devolución no encontrada.",
          "Esta devolución aún no tiene clave de acceso. Emite la nota de crédito primero.",
          "SELECT COALESCE(d.clave_acceso, ''), s.rucadicional_id FROM sale_returns_local d "
          "JOIN sales s ON s.local_id = d.sale_local_id AND s.empresa_id = d.empresa_id "
          "WHERE d.local_id = ?1 AND d.deleted_at IS NULL",
          "SELECT COALESCE(clave_acceso,'')='' FROM sale_returns_local WHERE local_id=?1"};
}

// What the cloud is asked, read under one lock hold.
struct StatusRequest {
  std::string url;
  // Kept beside the full url because the bearer token is handed over together with the base
  // address.
  std::string base_url;
  std::string token;
  json::Json body;
};

// Gathers everything the request needs while the caller holds the lock, so that the cloud call can
// run without it. The result owns its strings and does not refer to the connection.
Result<StatusRequest> prepare_status_request(const RequestCtx& ctx, db::Conn& c,
                                             const fiscal_receipts::FiscalContext& fiscal, const StatusWords& words,
                                             std::string_view local_id) {
  // The lock was free since the context was loaded, so the context is checked again before
  // anything is read under it.
  TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, c));
  auto st = c.prepare(words.key_sql);
  if (!st.ok()) return Error{std::string(words.not_found)};
  st->bind(1, local_id);
  auto row = st->step();
  // A failed step and a missing row give the page the same text.
  if (!row.ok() || !*row) return Error{std::string(words.not_found)};
  const std::string key = st->text(0);
  const std::optional<std::int64_t> rucadicional_id = st->opt_int64(1);
  // The caller's SQL test sends only a missing or empty key to the recovery. A key made of spaces
  // passes that test and is stopped here with the without_key text.
  if (text::trim_unicode_space(key).empty()) return Error{std::string(words.without_key)};
  const auto key_environment = fiscal_receipts::access_key_environment(key);
  // The environment the key itself tells has priority. The issuer is queried only when the key
  // tells none, and only then can that query's error end the request.
  const std::int64_t ambiente =
      key_environment ? static_cast<std::int64_t>(*key_environment) : TRY(issuer_environment(c, rucadicional_id));
  StatusRequest request;
  const std::string device_id = TRY(cloud::current_device_id(c));
  request.base_url = TRY(cloud::resolve_cloud_base_url(c));
  const auto token = TRY(auth::read_cloud_access_token(c));
  if (!token) {
    return Error{"No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet."};
  }
  request.token = *token;
  request.url = cloud::cloud_url(request.base_url, "/invoice/status");
  request.body = json::Json{{"ambiente", ambiente}, {"clave_acceso", key}, {"device_id", device_id}};
  return request;
}

}  // namespace

// Works in separate lock holds: load the context and apply pending answers, test for a key, build
// the request, and after the cloud call store the answer. The same context goes through all of
// them, so later holds still refer to the document as loaded at the start.
Result<json::Json> check_document_status_body(const RequestCtx& ctx, db::Database& db,
                                              fiscal_receipts::FiscalTable table, std::string_view local_id) {
  const StatusWords words = status_words(table);
  fiscal_receipts::FiscalContext fiscal;
  {
    auto g = db.lock();
    fiscal =
        TRY(fiscal_receipts::load_fiscal_context(ctx, g.conn(), fiscal_receipts::fiscal_table_sql(table), local_id));
    // Answers stored earlier are applied before the key test and the request below, which thus see
    // the document as those answers leave it. It takes the guard itself, not just the connection.
    TRY(fiscal_receipts::apply_pending_fiscal_receipts(ctx, g, fiscal, invoice_recovery::recovery_absence_path()));
  }
  log::info(kInvoiceLogTarget, "{}: {} local_id={}", words.command, words.document, local_id);
  // Called between two lock scopes because it is given the database. Nothing is decided on its
  // outcome here: if there is still no token, prepare_status_request returns the connection error.
  auth::ensure_cloud_token(db, auth::TokenRenewal::WhenMissing);

  // Carried out of the scope so that the recovery, which is given the database, starts after the
  // guard is released.
  bool without_key = false;
  {
    auto g = db.lock();
    TRY(fiscal_receipts::check_fiscal_context(ctx, fiscal, g.conn()));
    auto st = g.conn().prepare(words.empty_key_sql);
    if (!st.ok()) return std::move(st).error();
    st->bind(1, local_id);
    const bool found = TRY(st->step());
    // The row can be gone by now, as the lock was released after the context was loaded.
    if (!found) return db::no_rows_error();
    without_key = st->int64(0) != 0;
  }
  if (without_key) {
    return invoice_recovery::recover_document_status(ctx, db, table, local_id);
  }

  StatusRequest request;
  {
    auto g = db.lock();
    request = TRY(prepare_status_request(ctx, g.conn(), fiscal, words, local_id));
  }

  cloud::HttpRequest http = invoice_recovery::invoice_recovery_request(request.url);
  http.headers.push_back(cloud::Header{"Content-Type", "application/json"});
  http.body = json::write_value(request.body);
  http.bearer = cloud::BearerToken{request.token, request.base_url};
  // No guard is alive here; a slow cloud does not hold up other users of the database.
  auto answer = cloud::shared_http_client().send(http);
  // The client's description may quote the address or a header: masked
  // before the page or the log sees it.
  if (!answer.ok()) {
    return Error{"Sin conexión para consultar el estado: " + redact::redact_text(answer.failure().text)};
  }
  if (!answer->is_success()) {
    // The log gets at most 300 characters of the body, masked; the page gets the text made from
    // status and body.
    log::error(kInvoiceLogTarget, "{}: error {} — {}", words.command, answer->status,
               redact::redact_text(text::first_chars(answer->body, 300)));
    return Error{cloud::cloud_error_message(answer->status, answer->body)};
  }
  // An answer that does not parse as a status answer returns here, before anything is stored or
  // applied.
  json::Json parsed =
      TRY(fiscal_receipts::parse_fiscal_response(answer->body, fiscal_receipts::FiscalAnswerKind::Status));
  json::Json data = parsed["data"];

  std::string state;
  {
    auto g = db.lock();
    // The state used from here on is the one that results from applying the answer, not a member
    // read from the answer. The page's own members are added to the data only after this call.
    state = TRY(fiscal_receipts::store_fiscal_response_receipt(ctx, g, fiscal, data,
                                                               fiscal_receipts::FiscalAnswerKind::Status,
                                                               std::nullopt, invoice_recovery::recovery_absence_path()));
  }
  // Must come before "infofactura" is overwritten below, so that the messages are joined from the
  // data as the cloud sent it.
  const std::string messages = fiscal_receipts::join_sri_messages(data, state);
  log::info(kInvoiceLogTarget, "{}: {} {} → {}", words.command, words.document, local_id, state);
  // A credit note has no automatic e-mail.
  if (table == fiscal_receipts::FiscalTable::Sales && state == "AUTORIZADO") {
    // Runs after the guard's scope, since it takes the database. It returns nothing, so the
    // outcome of the mail cannot change the status answer.
    maybe_auto_send_invoice_email(ctx, db, local_id);
  }

  // These three replace members of the same name that the cloud may have sent; its other members
  // reach the page unchanged.
  data["sri_state"] = state;
  data["estado_recepcion"] = "—";
  data["infofactura"] = messages;
  return data;
}

Result<json::Json> check_invoice_status_body(const RequestCtx& ctx, db::Database& db, std::string_view local_id) {
  return check_document_status_body(ctx, db, fiscal_receipts::FiscalTable::Sales, local_id);
}

// Adds the view check for the page; the check itself goes through the run below.
Result<json::Json> check_sale_invoice_status(const RequestCtx& ctx, db::Database& db, std::string localUuid) {
  TRY(sales::require_sale_in_view(ctx, db, localUuid));
  return check_invoice_status(ctx, db, std::move(localUuid));
}

// Goes through fiscal_run, unlike check_invoice_status_body, which is for callers already holding
// the document's fiscal lock. The lambda refers to the parameters and must not outlive this call.
Result<json::Json> check_invoice_status(const RequestCtx& ctx, db::Database& db, std::string localUuid) {
  return fiscal_run::run_invoice_status_check(
      ctx, db, localUuid, [&]() -> fiscal_run::FiscalOutcome { return check_invoice_status_body(ctx, db, localUuid); });
}

}  // namespace mq::invoice
