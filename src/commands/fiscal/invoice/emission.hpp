// The stages of one invoice emission inside the unit: the wording of fiscal
// refusals, the attempt record and the fiscal identity of a document, the
// emission date, the checks under the fiscal lock, then the send and what
// its answer leaves on the sale.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_run/fiscal_run.hpp"
#include "commands/fiscal/invoice/invoice.hpp"
#include "commands/fiscal/invoice/records.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::db {
class Stmt;
}

namespace mq::invoice {

using fiscal_receipts::FiscalTable;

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

// {"error_code":code,"message":…}, the message chosen by the exact code:
// "DATE_TOO_OLD", "DATE_IN_FUTURE", else the unreadable-date sentence.
std::string date_error_payload(std::string_view code);

// A JSON object text with "date_frozen" and "has_key" set (compact, keys
// sorted); any other text is answered unchanged.
std::string annotate_date_error(std::string error_text, bool date_frozen, bool has_key);

// ---- The attempt record and the fiscal identity of a document -------------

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

// The fiscal columns a sale and a return share, as stored (NULL as none).
struct DocumentFiscalColumns {
  std::optional<std::string> sri_state;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> infofactura;
  std::optional<std::string> numero_autorizacion;
  std::optional<std::string> fecha_autorizacion;
  // Not a column of the row: read from the stored documents after it.
  std::optional<std::string> xml_autorizado;
  std::optional<std::int64_t> sri_transmit_uncertain;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::int64_t> sri_secuencial_reserved;
};
constexpr auto json_record(const DocumentFiscalColumns*) {
  using R = DocumentFiscalColumns;
  return json::record_of<R>("DocumentFiscalColumns", json::leaving_out<&R::xml_autorizado>());
}

// A sale's: the shared ones, its receipt type and its date.
struct SaleFiscalColumns : DocumentFiscalColumns {
  std::optional<std::string> receipt_type;
  std::optional<std::string> date;
};
constexpr auto json_record(const SaleFiscalColumns*) {
  using R = SaleFiscalColumns;
  return json::record_extending<R, DocumentFiscalColumns>("SaleFiscalColumns",
                                                          json::before<&R::sri_state>(json::member<&R::receipt_type>()),
                                                          json::before<&R::sri_state>(json::member<&R::date>()));
}

// The identity of a sale from its fiscal columns; a NULL state or date is
// refused.
Result<SaleFiscalIdentity> sale_fiscal_identity_of(const SaleFiscalColumns& row, bool attempt_marker, db::Conn& c);

// The identity of a return's credit note from its fiscal columns.
Result<CreditNoteFiscalIdentity> credit_note_fiscal_identity_of(const DocumentFiscalColumns& row,
                                                                bool attempt_marker, db::Conn& c);

// ---- The emission date -----------------------------------------------------

// The override as typed on the page: none when absent or blank; refused
// ("DATE_FROZEN_UNCERTAIN::…") whatever its value once the sale may be at the
// SRI; "today"/"now" as the current UTC time; a supported date text trimmed;
// anything else "INVALID_INVOICE_DATE::…".
Result<std::optional<std::string>> parse_override_date(std::optional<std::string_view> override_date,
                                                       bool may_be_at_sri);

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

// ---- The emission's checks ----------------------------------------------------

// The environment of the sale's issuer (1 test, 2 production, or what the row
// stores); 1 without a row. It is sent to the cloud: a failed read is an
// error.
Result<std::int64_t> issuer_environment(db::Conn& c, std::optional<std::int64_t> rucadicional_id);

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
                                    FiscalTable table = FiscalTable::Sales);

// Puts back the prior receipt type, state and date of a sale the cloud
// refused definitively (a 4xx whose body says "definitive": true) when
// nothing fiscal touched it; true when it did.
Result<bool> restore_sale_after_definitive_rejection(const RequestCtx& ctx, db::Conn& c,
                                                     const SaleFiscalIdentity& prior,
                                                     const fiscal_receipts::FiscalContext& fiscal,
                                                     std::string_view local_id, std::uint16_t status,
                                                     std::string_view body);

// The date would now be refused as an emission date for being unreadable; a
// failed read of the company zone is an error.
Result<bool> emission_date_now_invalid(db::Conn& c, std::string_view date);

// "No se pudo restaurar el estado previo de la venta: " + the database error.
std::string restore_sale_error(std::string_view database_error);

// ---- The stages of one emission -----------------------------------------------

struct PreparedEmission {
  fiscal_receipts::FiscalContext fiscal;
  EmissionDateCheck check;
};

// Applies the sale's stored unapplied answers, checks its date and makes its
// fiscal context. Called holding the database lock.
Result<PreparedEmission> prepare_invoice_emission(const RequestCtx& ctx, db::Guard& g, std::string_view local_id,
                                                  std::optional<std::string_view> override_date);

// The emission step the fiscal run calls, at most twice per emission.
Result<json::Json> emit_invoice(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                const fiscal_run::EmissionAttempt& attempt);

// Everything the send needs, fixed before it leaves.
struct SentEmission {
  fiscal_receipts::FiscalContext fiscal;
  fiscal_run::FiscalSession session;
  SaleFiscalIdentity prior;  // the sale before this attempt wrote anything
  std::string local_id;
  InvoiceSignRequest request;
  json::Json recovery_snapshot;  // read back after the attempt record
  FiscalTable table = FiscalTable::Sales;
};

// Posts the recorded attempt and settles the document by what comes back.
// Holds the database lock only for the short steps, never across the send.
// Only an invoice is followed by its automatic e-mail and, while the SRI
// still processes it, by its status check.
Result<json::Json> send_invoice_emission(const RequestCtx& ctx, db::Database& db, const SentEmission& sent,
                                         const fiscal_run::EmissionAttempt& attempt);

// A member of an answer when it is a string.
inline std::optional<std::string_view> string_member(const json::Json& body, std::string_view key) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

// The class of problem support should hear of that an emission answer shows:
// "SIGNATURE_ERROR", "SEQUENTIAL_ERROR", "ACCESS_KEY_ERROR" or
// "INVALID_SRI_RESPONSE"; none for transient failures and everything else.
std::optional<std::string> support_error_class(std::uint16_t status, std::string_view body);

// Files the class of the answer as an automatic problem report, when the
// database is free this moment and the emission's context still holds. Never
// fails, never waits for the database, never changes the emission. The
// caller must not hold the database lock.
void classify_support_error(const RequestCtx& ctx, db::Database& db, const fiscal_receipts::FiscalContext& fiscal,
                            std::uint16_t status, std::string_view body);

}  // namespace mq::invoice
