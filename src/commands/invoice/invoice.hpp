// Electronic invoices of sales: the wording of fiscal refusals and the
// payloads the page parses, the emission date, the attempt record, and the
// request sent to the cloud e-invoicing service with its detail lines; the
// status check, the invoice e-mail and the automatic e-mail. The
// operations take the request's context, so a LAN terminal's request runs
// them on the server under its own session.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal_run/fiscal_run.hpp"
#include "commands/ride/ride.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
class Stmt;
}  // namespace mq::db

namespace mq::command {
class CommandTable;
}

namespace mq::a4 {
class A4Engine;
}

namespace mq::fiscal_run {
struct FiscalSession;
struct EmissionAttempt;
}  // namespace mq::fiscal_run

namespace mq::invoice {

// ---- Refusal wording and error payloads ------------------------------------

// The fixed message of a refused answer's body (the body read as JSON, null
// when it was not JSON): a number already used at the SRI (code 45), a
// document the SRI already holds or processes (code 43), an attempt still
// running; none otherwise.
std::optional<std::string> classify_sri_rejection(const json::Json& body);

// `code` is exactly `wanted`, or `searched` names it as an SRI message does:
// the code at a word start followed by optional blanks and a colon.
bool mentions_sri_code(std::string_view code, std::string_view searched, std::string_view wanted);

// {"error_code":"INVOICE_TRANSMIT_UNCERTAIN","message":…,"uncertain":true}.
std::string invoice_transmit_uncertain_payload(std::string_view message);

// The credit note's payload when the environment of its earlier send is unknown.
std::string fiscal_env_unknown_payload();

// {"error_code":code,"message":…}, the message chosen by the exact code:
// "DATE_TOO_OLD", "DATE_IN_FUTURE", else the unreadable-date sentence.
std::string date_error_payload(std::string_view code);

// A JSON object text with "date_frozen" and "has_key" set (compact, keys
// sorted); any other text is answered unchanged.
std::string annotate_date_error(std::string error_text, bool date_frozen, bool has_key);

// ---- The attempt record ---------------------------------------------------

// A sale's fiscal state as it was before a fiscal change; the emission keeps
// it as the state its outcome is judged against.
struct SaleFiscalIdentity {
  std::string sri_state;
  std::string date;
  std::optional<std::string> receipt_type;
  bool has_fiscal_trace = false;  // an answer of the SRI or the cloud touched it
  bool may_be_at_sri = false;     // a send may have reached the SRI unanswered
  bool cloud_sync_mode = false;   // the cloud numbers its documents
};

// Upserts the caller's company's attempt marker of the document (value and
// time: the attempt time). Error: "No se pudo conservar el intento de factura: …".
Result<void> save_invoice_attempt_marker(const RequestCtx& ctx, db::Conn& c, std::string_view document_key,
                                         std::string_view attempt_at);

// Whether the attempt keeps a reserved number reserved: the cloud numbers in
// its sync mode, so only there the reservation stays.
enum class ReservationOnAttempt { Release, Keep };

// Records the attempt before the request leaves, all or nothing: the marker,
// the sale as an invoice (CREADA → PENDIENTE) with the emission date and the
// attempt time, and outside the cloud's numbering its number as no longer
// only reserved. Works in a savepoint of its own.
Result<void> mark_invoice_attempt(const RequestCtx& ctx, db::Guard& g, std::string_view local_id,
                                  ReservationOnAttempt reservation, std::string_view emission_date,
                                  std::string_view attempt_at);

// The live sale of the caller's company. Any failure, a missing sale and a
// NULL state or date included: "No se pudo conservar el estado previo de la venta: …".
Result<SaleFiscalIdentity> read_sale_fiscal_identity(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

// An answer of the SRI or the cloud touched the document: one of its answer
// texts (access key, messages, authorisation number, date, XML) is not
// blank, or its state is one only such an answer writes.
bool shows_fiscal_trace(std::initializer_list<std::optional<std::string>> answer_texts, std::string_view sri_state);

// Maps the single row of the identity query (receipt_type, sri_state, date,
// clave_acceso, infofactura, numero_autorizacion, fecha_autorizacion,
// xml_autorizado, sri_transmit_uncertain, sri_secuencial,
// sri_secuencial_reserved), prepared and bound by the caller, which words its
// failures: a missing row (NotFound), a NULL state or date, a database error.
Result<SaleFiscalIdentity> read_sale_fiscal_identity_row(db::Stmt& st, bool attempt_marker, db::Conn& c);

// ---- The emission date -----------------------------------------------------

// The SRI holds the document and only a status check may follow: "RECIBIDA",
// "EN PROCESO" or "PROCESANDOSE", trimmed and upper-cased.
bool is_sri_in_flight_state(std::string_view state);

// The override as typed on the page: none when absent or blank; refused
// ("DATE_FROZEN_UNCERTAIN::…") whatever its value once the sale may be at the
// SRI; "today"/"now" as the current UTC time; a supported date text trimmed;
// anything else "INVALID_INVOICE_DATE::…".
Result<std::optional<std::string>> parse_override_date(std::optional<std::string_view> override_date,
                                                       bool may_be_at_sri);

// Whether a document's date is fixed (numbered, possibly at the SRI, or
// holding a key) or still gives way to now when unreadable.
enum class DateRule { NowIfUnreadable, Strict };

// The date the emission sends: the candidate when it passes the strict date
// rule; the current time when it is unreadable and the rule lets it;
// otherwise the date payload.
Result<std::string> effective_emission_date(db::Conn& c, std::string_view candidate, DateRule rule);

enum class EmissionDateVerdict { Proceed, AlreadyAuthorised };

struct EmissionDateCheck {
  EmissionDateVerdict verdict = EmissionDateVerdict::Proceed;
  SaleFiscalIdentity identity;  // the sale before this attempt
};

// Whether the sale may be emitted now and with which date: refusals (annulled,
// in flight at the SRI, a refused override, a refused date annotated with
// whether the date is frozen and a key exists) are errors; an authorised sale
// is answered AlreadyAuthorised. Reads only.
Result<EmissionDateCheck> resolve_invoice_emission_date(const RequestCtx& ctx, db::Conn& c, std::string_view local_id,
                                                        std::optional<std::string_view> override_date);

// {"already":true,"estado_autorizacion":"AUTORIZADO"}: nothing is sent.
json::Json already_authorised_answer();

// ---- The detail lines -----------------------------------------------------

// Quantities and unit prices sent to the SRI: six decimals, halves away from
// zero. Amounts go by the money rule (core/money).
double round_invoice_micros(double amount);

// The SRI rate code of a rate rounded to a whole percent: 5 "5", 8 "8",
// 12 "2", 13 "10", 14 "3", 15 "4", any other "0".
std::string_view sri_rate_code(double rate);

// Refuses a rate without an SRI code ("La tarifa IVA …% no tiene un código
// SRI conocido. …").
Result<void> require_sri_rate(double rate);

// Sums of the lines' cents.
struct InvoiceTaxGroup {
  std::int64_t base_cents = 0;
  std::int64_t tax_cents = 0;
};

// The `detalles` of the request and what its totals are made of, in cents:
// the sums of the amounts the lines send.
struct InvoiceDetails {
  std::vector<json::Json> detalles;
  std::int64_t base_cents = 0;
  std::int64_t discount_cents = 0;
  std::map<std::int64_t, InvoiceTaxGroup> tax_groups;  // by whole-percent rate
};

// One line of a document as the SRI reads it: the amounts before rounding,
// `base` after the discount and before tax.
struct SriDetailLine {
  std::string code;
  std::string name;
  double quantity = 0;
  double base = 0;
  double discount = 0;
  double rate = 0;
  double tax = 0;
};

// Adds the line's `detalles` entry (a blank code as "SIN_CODIGO", a blank
// name as the code or "Producto") and its share of the totals, its amounts
// by the money rule. An amount without cents, or a sum beyond them, is
// refused ("Importe del detalle fuera de rango.") and nothing is added.
Result<void> add_sri_detail(InvoiceDetails& details, const SriDetailLine& line);

// The request's `total_con_impuestos`: one entry per whole-percent rate.
json::Json collect_tax_totals(const std::map<std::int64_t, InvoiceTaxGroup>& groups);

// One detail per line of the sale, with its IVA from the top-down
// apportionment against `grand_total`. A line whose product matches two
// catalogue rows takes one (the remote id's first): a tax document never
// repeats a line. Refused: an unreadable line, a rate without an SRI code,
// an apportionment that does not fit, no line. Reads only.
Result<InvoiceDetails> build_invoice_details(db::Conn& c, std::string_view local_id, double grand_total);

// ---- The request ----------------------------------------------------------

// The sale row the emission reads (NULL texts of `doc_name`, `clave_acceso`
// read as "", a NULL mode as "ruc_selector").
struct InvoiceSaleRow {
  std::string local_id;
  std::string date;
  std::optional<std::string> receipt_type;
  double grand_total = 0;
  std::int64_t client_id = 0;
  std::string sri_state;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::string> client_local_id;
  std::optional<std::int64_t> rucadicional_id;
  std::string doc_name;
  std::optional<std::int64_t> warehouse_id;
  std::string invoice_emission_mode;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::string> dir_establecimiento;
  std::string clave_acceso;
};

// The live sale of the caller's company; "Venta no encontrada." for a
// missing sale or any failed read.
Result<InvoiceSaleRow> read_invoice_sale_row(const RequestCtx& ctx, db::Conn& c, std::string_view local_id);

// The issuer's profile as sent in local numbering: environment 1 and no
// texts when the issuer has no row. A database failure is an error: the
// environment decides where the document goes.
struct IssuerProfile {
  std::int64_t ambiente = 1;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::string> dir_matriz;
  std::optional<std::string> mandatory_accounting;
};
Result<IssuerProfile> load_issuer_profile(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

// The issuer's members of a request numbered here: `dir_matriz`,
// `nombre_comercial`, `obligado_contabilidad` and `regimen`.
void add_issuer_members(json::Json& body, const IssuerProfile& issuer);

// The RIMPE regime labels; another regime trimmed as stored; none when blank.
std::optional<std::string> sri_regimen_label(const std::optional<std::string>& tipo_sri);

// "001-002-000000123"; none without a number.
std::optional<std::string> format_doc_name(std::optional<std::int64_t> secuencial, std::string_view establecimiento,
                                           std::string_view pto_emision);

// The sale's number: the one it holds, else the series' next, reserved and
// written to the sale (it stays there whatever happens to the attempt).
Result<std::int64_t> prepare_invoice_numbering(const RequestCtx& ctx, db::Guard& g,
                                               std::optional<std::int64_t> sri_secuencial,
                                               std::optional<std::int64_t> rucadicional_id,
                                               std::string_view establecimiento, std::string_view pto_emision,
                                               std::string_view local_id, std::string_view attempt_at);

struct InvoiceSignRequest {
  json::Json body;
  std::optional<std::string> doc_name;
  std::string url;    // the base address without trailing "/" and "/invoice/sign"
  std::string token;  // the cloud access token
};

// The request of one attempt. Writes only the number a local series reserves
// (and a missing device id). Refused: the series, the numbering, the
// payments, the buyer, a final consumer above $50.00, no usable token.
Result<InvoiceSignRequest> build_invoice_sign_request(const RequestCtx& ctx, db::Guard& g, const InvoiceSaleRow& sale,
                                                      const InvoiceDetails& details, std::string_view emission_date,
                                                      std::string_view attempt_at);

// ---- The emission's checks ----------------------------------------------------

// E-invoicing is set up on this device (app_meta "fe_enabled" exactly "1") or
// for the company in the cloud (its global permissions'
// `electronic_billing_enabled` is true). Never fails.
bool is_electronic_invoicing_enabled(db::Conn& c);

// The environment of the sale's issuer (1 test, 2 production, or what the row
// stores); 1 when the row cannot be read. Never fails.
std::int64_t issuer_environment(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

// The RUC of the sale's issuer, "" without an issuer row.
Result<std::string> sale_issuer_ruc(db::Conn& c, std::string_view local_id);

// Refuses an identity-card number (exactly ten ASCII digits once trimmed).
Result<void> require_issuer_ruc(std::string_view ruc);

// ---- What a send without a usable answer leaves -------------------------------

// Whether a refusal of the cloud is definitive, so the number may be released.
bool classify_cloud_invoice_error(std::optional<std::uint16_t> status, std::string_view text, bool cloud_sync_mode);

// Records a transmission without a usable answer (`status` none: no HTTP
// answer, `text` then "CONNECT_FAILED" or ""; otherwise the answer's body),
// decides whether the number is released or the document marked uncertain,
// and words the outcome: the queued value without a status, an error with
// one. A credit note's prior identity carries only its trace, doubt and
// mode: it has no receipt type or date to put back, so its release only
// reserves its number again. Called holding the database lock, outside any
// transaction.
Result<json::Json> transmit_outcome(const RequestCtx& ctx, db::Guard& g, const fiscal_receipts::FiscalContext& fiscal,
                                    const SaleFiscalIdentity& prior, std::string_view local_id,
                                    std::optional<std::uint16_t> status, std::string_view text,
                                    fe_numbering::FiscalDocument document = fe_numbering::FiscalDocument::Invoice);

// Puts back the prior receipt type, state and date of a sale the cloud
// refused definitively (a 4xx whose body says "definitive": true) when
// nothing fiscal touched it; true when it did.
Result<bool> restore_sale_after_definitive_rejection(const RequestCtx& ctx, db::Conn& c,
                                                     const SaleFiscalIdentity& prior,
                                                     const fiscal_receipts::FiscalContext& fiscal,
                                                     std::string_view local_id, std::uint16_t status,
                                                     std::string_view body);

// The date would now be refused as an emission date for being unreadable.
bool emission_date_now_invalid(db::Conn& c, std::string_view date);

// "No se pudo restaurar el estado previo de la venta: " + the database error.
std::string restore_sale_error(std::string_view database_error);

// ---- The emission ---------------------------------------------------------------

// The entry shared by `sign_invoice` (Manual, with the page's override date)
// and the invoice queue pass (Automatic, no date).
Result<json::Json> sign_invoice_entry(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                      std::optional<std::string> override_date, fiscal_run::EmissionMode mode);

// The send of another document's recorded attempt (a credit note) under the
// invoice's send and outcome rules, on the document's own row: no automatic
// e-mail and no status check follow its answer.
Result<json::Json> send_document_emission(const RequestCtx& ctx, db::Database& db,
                                          fe_numbering::FiscalDocument document,
                                          const fiscal_receipts::FiscalContext& fiscal,
                                          const fiscal_run::FiscalSession& session, const SaleFiscalIdentity& prior,
                                          std::string_view local_id, InvoiceSignRequest request,
                                          json::Json recovery_snapshot, const fiscal_run::EmissionAttempt& attempt);

// The page's command.
Result<json::Json> sign_invoice(const RequestCtx& ctx, db::Database& db, std::string localUuid,
                                std::optional<std::string> overrideDate);

// ---- The follow-ups of an answer ---------------------------------------------

// The target of the unit's log lines.
inline constexpr std::string_view kInvoiceLogTarget = "app_lib::commands::invoice";

// After an authorisation: the buyer's automatic e-mail, at most once
// (`email_auto_sent`). Its failure is logged, never answered. Without a RIDE
// renderer (the emission, the status check) a company in the weight format
// leaves it to the queue, which renders that format's RIDE.
void maybe_auto_send_invoice_email(const RequestCtx& ctx, db::Database& db, std::string_view local_id);
void maybe_auto_send_invoice_email(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                   const ride::RidePdfRenderer& ride_renderer);

// The status check of an invoice or a credit note without the document's
// fiscal lock: asks the cloud under the document's access key, stores and
// applies the answer (the automatic e-mail only for an invoice). A document
// without access key answers what the recovery answers.
Result<json::Json> check_document_status_body(const RequestCtx& ctx, db::Database& db,
                                              fiscal_receipts::FiscalTable table, std::string_view local_id);

// The status check without the document's fiscal lock, for a caller that
// already holds it (the emission, 1.5 s after an answer still in process).
// A sale without access key answers what the recovery answers.
Result<json::Json> check_invoice_status_body(const RequestCtx& ctx, db::Database& db, std::string_view local_id);

// The page's command: the status check under the sale's fiscal lock, bound
// to the session that asked (also for the sale-document commands and the
// queue pass).
Result<json::Json> check_invoice_status(const RequestCtx& ctx, db::Database& db, std::string localUuid);

// ---- The invoice e-mail --------------------------------------------------------

// Passed to the cloud as the mail's delivery intent.
enum class InvoiceEmailIntent { Manual, Automatic };

struct InvoiceEmailOutcome {
  std::string message;
  bool delivery_delegated = false;  // the cloud took the delivery over
};

// The buyer's name and e-mail: by the local id when it is not blank, else
// (also when that finds nothing) by the cloud id when above 0; "Cliente"
// without an e-mail otherwise. A failed read counts as no row: the name
// only dresses the mail.
struct InvoiceClientContact {
  std::string name = "Cliente";
  std::optional<std::string> email;
};
InvoiceClientContact load_invoice_client_contact(db::Conn& c, std::int64_t client_id,
                                                 const std::optional<std::string>& client_local_id);

// The date text of the mail: up to 30 characters as stored; a longer RFC
// 3339 time as "YYYY-MM-DD HH:MM:SS" in its own offset; else its first 30
// characters.
std::string invoice_email_date(std::string_view stored_date);

// E-mails the authorised invoice with its RIDE and XML through the cloud.
// With a renderer the weight format's fresh RIDE is sent, and a missing RIDE
// is rendered and kept on the sale; without one only the stored RIDE is
// sent. Changes nothing else.
Result<InvoiceEmailOutcome> send_invoice_email_with_intent(const RequestCtx& ctx, db::Database& db,
                                                           std::string_view local_id,
                                                           const std::vector<std::string>& emails,
                                                           InvoiceEmailIntent intent,
                                                           const ride::RidePdfRenderer* ride_renderer);

// The page's command: intent "manual", the program's A4 engine as renderer;
// answers the cloud's message.
Result<std::string> send_invoice_email(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                       std::string saleLocalId, std::vector<std::string> emails);

void register_invoice(command::CommandTable& t);

}  // namespace mq::invoice
