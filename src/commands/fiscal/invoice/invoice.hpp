// Electronic invoices of sales: the emission, the status check and the
// automatic e-mail after an authorisation, which the invoice queue pass
// runs, and the pieces of the emission the credit note's emission is made
// of (the send and its outcome rules on the return's row, the attempt
// marker, the emission date, the tax totals, the issuer's members). The
// operations take the request's context, so a LAN terminal's request runs
// them on the server under its own session. The records these take are in
// commands/fiscal/invoice/records.hpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal/ride/ride.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::command {
class CommandTable;
}

namespace mq::fiscal_receipts {
enum class FiscalTable;
struct FiscalContext;
}  // namespace mq::fiscal_receipts

namespace mq::sri_lines {
struct SriTaxGroup;
}

namespace mq::fiscal_run {
enum class EmissionMode;
struct EmissionAttempt;
struct FiscalSession;
}  // namespace mq::fiscal_run

namespace mq::invoice {

struct CreditNoteFiscalIdentity;
struct InvoiceSignRequest;
struct IssuerProfile;
struct SaleFiscalIdentity;

// The target of the unit's log lines.
inline constexpr std::string_view kInvoiceLogTarget = "app_lib::commands::invoice";

// ---- The emission and the status check ---------------------------------------

// The entry shared by `sign_invoice` (Manual, with the page's override date)
// and the invoice queue pass (Automatic, no date).
Result<json::Json> sign_invoice_entry(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                      std::optional<std::string> override_date, fiscal_run::EmissionMode mode);

// The send of another document's recorded attempt (a credit note, on
// SaleReturns) under the invoice's send and outcome rules, on the document's
// own row: no automatic e-mail and no status check follow its answer.
Result<json::Json> send_document_emission(const RequestCtx& ctx, db::Database& db, fiscal_receipts::FiscalTable table,
                                          const fiscal_receipts::FiscalContext& fiscal,
                                          const fiscal_run::FiscalSession& session, const SaleFiscalIdentity& prior,
                                          std::string_view local_id, InvoiceSignRequest request,
                                          json::Json recovery_snapshot, const fiscal_run::EmissionAttempt& attempt);

// The status check of an invoice or a credit note without the document's
// fiscal lock: asks the cloud under the document's access key, stores and
// applies the answer (the automatic e-mail only for an invoice). A document
// without access key answers what the recovery answers.
Result<json::Json> check_document_status_body(const RequestCtx& ctx, db::Database& db,
                                              fiscal_receipts::FiscalTable table, std::string_view local_id);

// The status check under the sale's fiscal lock, bound to the session that
// asked (the sale-document commands and the queue pass, which check every
// sale of the shop).
Result<json::Json> check_invoice_status(const RequestCtx& ctx, db::Database& db, std::string localUuid);
// The page's and the terminals' command: the same once the sales unit lets
// the caller see the sale.
Result<json::Json> check_sale_invoice_status(const RequestCtx& ctx, db::Database& db, std::string localUuid);

// After an authorisation: the buyer's automatic e-mail, at most once
// (`email_auto_sent`), its RIDE made by `ride_renderer` in the weight format.
// Its failure is logged, never answered.
void maybe_auto_send_invoice_email(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                   const ride::RidePdfRenderer& ride_renderer);

// E-invoicing is set up on this device (app_meta "fe_enabled" exactly "1") or
// for the company in the cloud (its global permissions'
// `electronic_billing_enabled` is true). Settings that cannot be read are an
// error, never "off": signing would answer "not configured" for a full disk.
Result<bool> is_electronic_invoicing_enabled(db::Conn& c);

// ---- The pieces of a credit note's emission ------------------------------------

// The credit note's payload when the environment of its earlier send is unknown.
std::string fiscal_env_unknown_payload();

// Upserts the caller's company's attempt marker of the document (value and
// time: the attempt time). Error: "No se pudo conservar el intento de factura: …".
Result<void> save_invoice_attempt_marker(const RequestCtx& ctx, db::Conn& c, std::string_view document_key,
                                         std::string_view attempt_at);

// The live return of the caller's company. Any failure, a missing return
// included: "No se pudo conservar el estado previo de la devolución: …".
Result<CreditNoteFiscalIdentity> read_credit_note_fiscal_identity(const RequestCtx& ctx, db::Conn& c,
                                                                  std::string_view local_id);

// The SRI holds the document and only a status check may follow: "RECIBIDA",
// "EN PROCESO" or "PROCESANDOSE", trimmed and upper-cased.
bool is_sri_in_flight_state(std::string_view state);

// Whether a document's date is fixed (numbered, possibly at the SRI, or
// holding a key) or still gives way to now when unreadable.
enum class DateRule { NowIfUnreadable, Strict };

// The date the emission sends: the candidate when it passes the strict date
// rule; the current time when it is unreadable and the rule lets it;
// otherwise the date payload.
Result<std::string> effective_emission_date(db::Conn& c, std::string_view candidate, DateRule rule);

// {"already":true,"estado_autorizacion":"AUTORIZADO"}: nothing is sent.
json::Json already_authorised_answer();

// The request's `total_con_impuestos`: one entry per whole-percent rate.
json::Json collect_tax_totals(const std::map<std::int64_t, sri_lines::SriTaxGroup>& groups);

// The issuer's profile as sent in local numbering. A database failure is an
// error: the environment decides where the document goes.
Result<IssuerProfile> load_issuer_profile(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

// The issuer's members of a request numbered here: `dir_matriz`,
// `nombre_comercial`, `obligado_contabilidad` and `regimen`.
void add_issuer_members(json::Json& body, const IssuerProfile& issuer);

// "001-002-000000123"; none without a number.
std::optional<std::string> format_doc_name(std::optional<std::int64_t> secuencial, std::string_view establecimiento,
                                           std::string_view pto_emision);

void register_invoice(command::CommandTable& t);

}  // namespace mq::invoice
