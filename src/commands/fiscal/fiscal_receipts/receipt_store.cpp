// Fiscal answers kept before they are applied: the receipt is committed on
// its own, then applied in a savepoint of its own, so a failed application
// leaves the answer pending for local recovery instead of losing it (and
// inviting a second emission of a document the SRI may hold).
#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_table.hpp"
#include "core/command/session.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/log/log.hpp"
#include "core/text/integer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::fiscal_receipts {

namespace {

constexpr std::string_view kReceiptLogTarget = "app_lib::commands::fiscal_receipts";

// An unapplied row of fiscal_response_receipts, with its integer flags already turned into an enum
// and a bool.
struct StoredReceipt {
  std::string receipt_id;
  // Order of storage: a lower rowid of the same document has to be applied first.
  std::int64_t rowid = 0;
  std::int64_t empresa_id = 0;
  std::string document_table;
  std::string local_id;
  std::string device_id;
  // Empty when the column is NULL; applying such a receipt is refused as unreadable.
  std::optional<std::string> response_json;
  FiscalAnswerKind kind = FiscalAnswerKind::Status;
  std::optional<std::string> doc_name;
  std::string received_at;
  bool sync_required = false;
};

// The fiscal columns of the document as they stand before the answer.
struct FiscalColumns {
  std::optional<std::string> sri_state;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> numero_autorizacion;
  std::optional<std::string> fecha_autorizacion;
  std::optional<std::string> xml_autorizado;
  std::optional<std::string> ride_pdf;
  std::optional<std::string> doc_name;
  std::optional<std::int64_t> sri_secuencial;
};

// The stored columns of FiscalColumns; the documents are read apart.
struct FiscalRowColumns {
  std::optional<std::string> sri_state;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> numero_autorizacion;
  std::optional<std::string> fecha_autorizacion;
  std::optional<std::string> doc_name;
  std::optional<std::int64_t> sri_secuencial;
};
// The pointer parameter has no name and is not read: it carries the type, so each record struct
// gets its own overload.
constexpr auto json_record(const FiscalRowColumns*) { return json::record_of<FiscalRowColumns>("FiscalRowColumns"); }

// The column names here match the names the query selects, and the two flags stay integers until
// read_pending_receipt converts them.
struct PendingReceiptColumns {
  std::int64_t rowid = 0;
  std::int64_t empresa_id = 0;
  std::string document_table;
  std::string local_id;
  std::string device_id;
  std::optional<std::string> response_json;
  std::int64_t emission = 0;
  std::optional<std::string> doc_name;
  std::string received_at;
  std::int64_t sync_required = 0;
};
constexpr auto json_record(const PendingReceiptColumns*) {
  return json::record_of<PendingReceiptColumns>("PendingReceiptColumns");
}

// A receipt due for another application, and its document.
struct DueReceipt {
  std::string receipt_id;
  std::string document_table;
  std::string local_id;
};
constexpr auto json_record(const DueReceipt*) { return json::record_of<DueReceipt>("DueReceipt"); }

// What the fiscal update event carries of the document; a missing word is "".
struct SyncEventColumns {
  std::optional<std::int64_t> remote_id;
  std::string sri_state;
  std::string doc_name;
  std::optional<std::int64_t> sri_secuencial;
  std::string numero_autorizacion;
  std::string fecha_autorizacion;
  std::string infofactura;
  std::string clave_acceso;
  std::string receipt_type;
};
constexpr auto json_record(const SyncEventColumns*) { return json::record_of<SyncEventColumns>("SyncEventColumns"); }

Error persistence_error(const Error& cause) { return db::db_error(kFiscalPersistence, cause); }

// An applied receipt and an unknown id both give an empty optional, which the caller takes as
// nothing left to do. A database failure is an error instead, so it cannot be mistaken for a
// settled receipt.
Result<std::optional<StoredReceipt>> read_pending_receipt(db::Conn& c, std::string_view receipt_id) {
  auto st = c.prepare(
      "SELECT rowid AS rowid, empresa_id, document_table, local_id, device_id, response_json, emission, doc_name, "
      "received_at, sync_required FROM fiscal_response_receipts WHERE receipt_id = ?1 AND applied_at IS NULL");
  if (!st.ok()) return persistence_error(st.error());
  st->bind(1, receipt_id);
  auto row = st->step();
  if (!row.ok()) return persistence_error(row.error());
  if (!*row) return std::optional<StoredReceipt>{};
  auto stored = db::read_current_record<PendingReceiptColumns, db::ColumnKinds::Converted>(*st);
  if (!stored.ok()) return persistence_error(stored.error());
  StoredReceipt r;
  r.receipt_id = std::string(receipt_id);
  r.rowid = stored->rowid;
  r.empresa_id = stored->empresa_id;
  r.document_table = std::move(stored->document_table);
  r.local_id = std::move(stored->local_id);
  r.device_id = std::move(stored->device_id);
  r.response_json = std::move(stored->response_json);
  // Any value other than 0 counts as an emission answer.
  r.kind = stored->emission != 0 ? FiscalAnswerKind::Emission : FiscalAnswerKind::Status;
  r.doc_name = std::move(stored->doc_name);
  r.received_at = std::move(stored->received_at);
  r.sync_required = stored->sync_required != 0;
  return std::optional<StoredReceipt>{std::move(r)};
}

// Reads the document before the answer touches it; the later steps compare against this copy and
// take from it the values that must survive. A missing row is an error, so the receipt is not
// marked applied.
Result<FiscalColumns> read_fiscal_columns(db::Conn& c, FiscalTable table, const StoredReceipt& r) {
  auto st = c.prepare(fmt::format(
      "SELECT sri_state, clave_acceso, numero_autorizacion, fecha_autorizacion, doc_name, sri_secuencial "
      "FROM {} WHERE local_id = ?1 AND empresa_id = ?2",
      fiscal_table_sql(table)));
  if (!st.ok()) return persistence_error(st.error());
  st->bind(1, r.local_id).bind(2, r.empresa_id);
  auto row = st->step();
  if (!row.ok()) return persistence_error(row.error());
  if (!*row) return Error{"Documento fiscal no encontrado en la empresa activa."};
  auto stored = db::read_current_record<FiscalRowColumns, db::ColumnKinds::Converted>(*st);
  if (!stored.ok()) return persistence_error(stored.error());
  FiscalColumns doc;
  doc.sri_state = std::move(stored->sri_state);
  doc.clave_acceso = std::move(stored->clave_acceso);
  doc.numero_autorizacion = std::move(stored->numero_autorizacion);
  doc.fecha_autorizacion = std::move(stored->fecha_autorizacion);
  doc.doc_name = std::move(stored->doc_name);
  doc.sri_secuencial = stored->sri_secuencial;
  // The XML and the RIDE come from the stored documents, with the owner kind chosen by the table,
  // and complete the same struct.
  auto documents =
      TRY(db::read_stored_documents(c, kFiscalPersistence, stored_documents_owner(table), r.local_id));
  doc.xml_autorizado = std::move(documents.xml_autorizado);
  doc.ride_pdf = std::move(documents.ride_pdf);
  return doc;
}

// A string member, or nullopt when missing or of another type.
std::optional<std::string> answer_text(const json::Json& answer, std::string_view key) {
  auto it = answer.find(key);
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Missing, null and the text "true" all read as false; a JSON boolean true is required.
bool answer_flag(const json::Json& answer, std::string_view key) {
  auto it = answer.find(key);
  return it != answer.end() && it->is_boolean() && it->get<bool>();
}

// A JSON integer within 64 bits, or a text of digits with an optional sign.
std::optional<std::int64_t> answer_sequential(const json::Json& answer) {
  auto it = answer.find("secuencial");
  if (it == answer.end()) return std::nullopt;
  // The unsigned case comes first so that the range is checked before the cast:
  // 9223372036854775808, one above the largest signed value, gives none instead of a negative
  // number.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) return text::parse_int64(it->get_ref<const std::string&>());
  return std::nullopt;
}

bool is_blank(const std::optional<std::string>& value) {
  return !value || text::trim_unicode_space(*value).empty();
}

// Looks at the length alone, without trimming: a text of one space has text here and is blank for
// is_blank.
bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

// What the document becomes: its row in one update, then its documents.
struct FiscalUpdate {
  std::string sri_state;
  std::optional<std::string> clave_acceso, numero_autorizacion, fecha_autorizacion, xml_autorizado, ride_pdf,
      doc_name, infofactura;
  std::optional<std::int64_t> sri_secuencial;
};

// Each listed column is replaced, not merged, so the caller must put the stored value into the
// update for whatever has to survive. For invoices the same statement also sets receipt_type to
// '01'; credit notes get no such column.
Result<void> write_fiscal_update(db::Conn& c, FiscalTable table, const StoredReceipt& r, const FiscalUpdate& u) {
  const std::string sql = fmt::format(
      "UPDATE {} SET {}sri_state = ?3, clave_acceso = ?4, numero_autorizacion = ?5, fecha_autorizacion = ?6, "
      "doc_name = ?7, infofactura = ?8, updated_at = ?9, sri_secuencial = ?10 "
      "WHERE local_id = ?1 AND empresa_id = ?2",
      fiscal_table_sql(table), table == FiscalTable::Sales ? "receipt_type = '01', " : "");
  // updated_at takes the moment the answer was received, so a receipt applied by a later retry
  // still dates the document by its answer.
  TRY(db::execute(c, kFiscalPersistence, sql, r.local_id, r.empresa_id, u.sri_state, u.clave_acceso,
                  u.numero_autorizacion, u.fecha_autorizacion, u.doc_name, u.infofactura, r.received_at,
                  u.sri_secuencial));
  return db::write_stored_documents(c, kFiscalPersistence, stored_documents_owner(table), r.local_id,
                                    {u.xml_autorizado, u.ride_pdf});
}

// An annulled document keeps its state: only a missing XML or RIDE is filled.
Result<void> fill_terminal_document(db::Conn& c, FiscalTable table, const StoredReceipt& r, const FiscalColumns& doc,
                                    const json::Json& answer, std::string_view new_state) {
  // The stored text wins unless it is blank, and then the answer's text, if it has one, takes its
  // place. The state, key, authorisation, number and messages of the row are not written here.
  const auto xml = is_blank(doc.xml_autorizado) ? answer_text(answer, "xml_autorizado") : doc.xml_autorizado;
  const auto ride = is_blank(doc.ride_pdf) ? answer_text(answer, "ride_pdf_base64") : doc.ride_pdf;
  TRY(db::execute(c, kFiscalPersistence,
                  fmt::format("UPDATE {} SET updated_at = ?3 WHERE local_id = ?1 AND empresa_id = ?2",
                              fiscal_table_sql(table)),
                  r.local_id, r.empresa_id, r.received_at));
  TRY(db::write_stored_documents(c, kFiscalPersistence, stored_documents_owner(table), r.local_id, {xml, ride}));
  log::info(kReceiptLogTarget, "Respuesta fiscal '{}' ignorada porque el documento {}:{} ya está en estado terminal '{}'.",
            new_state, r.document_table, r.local_id, doc.sri_state.value_or(""));
  return success();
}

// The number the SRI holds must be the document's, or an emission answer
// waits for reconciliation rather than overwrite either.
Result<void> check_emission_number(const FiscalColumns& doc, const json::Json& answer) {
  // Each comparison needs both sides: a document without a number accepts the answer's, and an
  // answer without one passes. Establishment "001", point "002" and sequential 45 give the
  // expected name "001-002-000000045"; a document named "001-002-000000044" is then in conflict.
  // The error comes before any mark on the receipt, so the answer stays kept.
  const auto sequential = answer_sequential(answer);
  std::optional<std::string> expected_name;
  const auto estab = answer_text(answer, "establecimiento");
  const auto point = answer_text(answer, "pto_emision");
  if (has_text(estab) && has_text(point) && sequential) {
    expected_name = fmt::format("{}-{}-{:09d}", *estab, *point, *sequential);
  }
  if ((doc.sri_secuencial && sequential && *doc.sri_secuencial != *sequential) ||
      (has_text(doc.doc_name) && expected_name && *doc.doc_name != *expected_name)) {
    return Error{"Numeración fiscal local y recibida en conflicto; respuesta conservada para conciliación, sin reemitir."};
  }
  return success();
}

// An emission answer replaces the fiscal columns as a whole. The number is checked first, so a
// conflict stops the method before it writes.
Result<void> apply_emission_answer(db::Conn& c, FiscalTable table, const StoredReceipt& r, const FiscalColumns& doc,
                                   const json::Json& answer, const std::string& target, std::string messages) {
  TRY(check_emission_number(doc, answer));
  const auto sequential = answer_sequential(answer);
  const bool already = answer_flag(answer, "already");
  // A field the answer lacks normally becomes empty. When the answer carries the "already" flag,
  // the stored value stays instead, since such an answer may omit what the document holds.
  auto field = [&](std::string_view key, const std::optional<std::string>& stored) {
    auto value = answer_text(answer, key);
    return already && !value ? stored : value;
  };
  FiscalUpdate u;
  u.sri_state = target;
  // A returned document keeps the key it has, whatever the answer says or omits; without a stored
  // key the general rule for fields applies.
  u.clave_acceso = target == "DEVUELTA" && has_text(doc.clave_acceso) ? doc.clave_acceso
                                                                       : field("clave_acceso", doc.clave_acceso);
  u.numero_autorizacion = field("numero_autorizacion", doc.numero_autorizacion);
  u.fecha_autorizacion = field("fecha_autorizacion", doc.fecha_autorizacion);
  u.xml_autorizado = field("xml_autorizado", doc.xml_autorizado);
  u.ride_pdf = field("ride_pdf_base64", doc.ride_pdf);
  // The name the caller emitted under, kept with the receipt, goes before the one in the row.
  u.doc_name = r.doc_name ? r.doc_name : doc.doc_name;
  u.infofactura = std::move(messages);
  // The check above has made sure that the two numbers agree when both are known, so preferring
  // the stored one hides no difference.
  u.sri_secuencial = doc.sri_secuencial ? doc.sri_secuencial : sequential;
  return write_fiscal_update(c, table, r, u);
}

// Status answers fill what they carry and never take back a key.
Result<void> apply_status_answer(db::Conn& c, FiscalTable table, const StoredReceipt& r, const FiscalColumns& doc,
                                 const json::Json& answer, const std::string& target, std::string messages) {
  // Unlike an emission answer, a missing field here keeps the stored value without needing the
  // "already" flag.
  auto carried = [&](std::string_view key, const std::optional<std::string>& stored) {
    auto value = answer_text(answer, key);
    return value ? value : stored;
  };
  FiscalUpdate u;
  u.sri_state = target;
  // The stored key goes first, so the answer's key serves just a document that has none.
  u.clave_acceso = has_text(doc.clave_acceso) ? doc.clave_acceso : answer_text(answer, "clave_acceso");
  u.numero_autorizacion = carried("numero_autorizacion", doc.numero_autorizacion);
  u.fecha_autorizacion = carried("fecha_autorizacion", doc.fecha_autorizacion);
  u.xml_autorizado = carried("xml_autorizado", doc.xml_autorizado);
  // For a credit note a RIDE in a status answer is not taken; the stored one is written back.
  u.ride_pdf = table == FiscalTable::Sales ? carried("ride_pdf_base64", doc.ride_pdf) : doc.ride_pdf;
  // Name and sequential are written back as read, because a status answer does not number a
  // document.
  u.doc_name = doc.doc_name;
  u.infofactura = std::move(messages);
  u.sri_secuencial = doc.sri_secuencial;
  return write_fiscal_update(c, table, r, u);
}

// Expects both texts already trimmed and upper-cased. Over "AUTORIZADO" an answer of "PPR" is
// skipped, while a repeated "AUTORIZADO" passes, so it can still bring a missing XML or number.
// "DEVUELTA" and "NO AUTORIZADO" let no status answer through, not even an authorisation. An
// annulled state is not listed here, and the caller treats it apart.
bool status_update_skipped(const std::string& authorisation, const std::string& current) {
  if (!is_authorisation_evidence(authorisation)) return true;
  if (current == "DEVUELTA" || current == "NO AUTORIZADO") return true;
  return current == "AUTORIZADO" && authorisation != "AUTORIZADO";
}

// An answer that says the SRI holds the document without saying its fate:
// a reception refused only because the key is registered (the send was a
// repeat), or an authorisation with neither its number nor its XML. The
// status asked afterwards decides.
bool answer_leaves_doubt(const StoredReceipt& r, const FiscalColumns& doc, const json::Json& answer,
                         const std::string& new_state) {
  const bool emission = r.kind == FiscalAnswerKind::Emission;
  // For a returned emission the messages alone decide: the registered-key message means doubt, and
  // other refusals are applied as "DEVUELTA".
  if (emission && new_state == "DEVUELTA") return answer_says_key_registered(answer);
  if (new_state != "AUTORIZADO") return false;
  // Stored values count as evidence only where applying the answer would keep them. A plain
  // emission answer would overwrite them with nothing, so it must bring the number or the XML
  // itself.
  const bool keeps_stored = !emission || answer_flag(answer, "already");
  auto present = [&](std::string_view key, const std::optional<std::string>& stored) {
    return !is_blank(answer_text(answer, key)) || (keeps_stored && !is_blank(stored));
  };
  // One of the two is enough: an authorisation number without the XML leaves no doubt.
  return !present("numero_autorizacion", doc.numero_autorizacion) && !present("xml_autorizado", doc.xml_autorizado);
}

// Whether the answer settles whether the document reached the SRI, so the
// doubt about its transmission ends.
bool answer_proves_fate(const StoredReceipt& r, const json::Json& answer, const std::string& authorisation) {
  // An emission answer is judged by its evidence as a whole. A status answer proves the fate by a
  // final authorisation; an in-process word does so only when the answer says it recovered the
  // prior key.
  if (r.kind == FiscalAnswerKind::Emission) return classify_fiscal_response(answer);
  if (authorisation == "AUTORIZADO" || authorisation == "NO AUTORIZADO") return true;
  return answer_flag(answer, "recovered_prior_key") &&
         (authorisation == "PPR" || authorisation == "PROCESANDOSE" || authorisation == "EN PROCESO" ||
          authorisation == "PROCESANDO");
}


// The send reached the cloud but its answer does not settle the document:
// it stays as it was, in doubt, and its status decides. A key proven the
// document's own is kept so the status can be asked by it.
Result<void> keep_document_in_doubt(const RequestCtx&, db::Conn& c, FiscalTable table, const StoredReceipt& r,
                                    const std::optional<std::string>& own_key,
                                    std::optional<std::int64_t> given_sequential) {
  // The number the cloud gave the document is its own as well.
  TRY(db::execute(c, kFiscalPersistence,
                  fmt::format("UPDATE {} SET sri_transmit_uncertain = 1, "
                              "clave_acceso = COALESCE(NULLIF(TRIM(clave_acceso), ''), ?3), "
                              "doc_name = COALESCE(NULLIF(TRIM(doc_name), ''), ?4), "
                              "sri_secuencial = COALESCE(sri_secuencial, ?5) "
                              "WHERE local_id = ?1 AND empresa_id = ?2",
                              fiscal_table_sql(table)),
                  r.local_id, r.empresa_id, own_key, r.doc_name, given_sequential));
  // The attempt marker is found under a key made of the document kind and local id, so the kind
  // has to follow the table.
  const auto kind = table == FiscalTable::Sales ? fe_numbering::FiscalDocument::Invoice
                                                : fe_numbering::FiscalDocument::CreditNote;
  return fe_numbering::clear_invoice_attempt_marker(c, r.empresa_id,
                                                    fe_numbering::attempt_document_key(kind, r.local_id));
}

// What the document's own access key says, read from its row and issuer:
// each part is compared when it is known.
struct OwnKeyColumns {
  // None means the main issuer, the row of type 'sridata' in issuers_local; a value names a
  // 'rucadicional' issuer by its remote id.
  std::optional<std::int64_t> rucadicional_id;
  // The series codes come from the sale's row; a credit note's query gives NULL for both.
  std::optional<std::string> estab;
  std::optional<std::string> pto;
  // An invoice's query gives NULL here, and the issuer's configured environment is used in its
  // place.
  std::optional<std::int64_t> environment;  // the credit note's, as sent
};
constexpr auto json_record(const OwnKeyColumns*) { return json::record_of<OwnKeyColumns>("OwnKeyColumns"); }

// A "EEE-PPP-NNNNNNNNN" number's series codes.
std::optional<std::pair<std::string, std::string>> series_of_doc_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  const std::string_view n = text::trim_unicode_space(*name);
  // 3 + 1 + 3 + 1 + 9 characters make 17, with the dashes at positions 3 and 7:
  // "001-002-000000045" gives "001" and "002". The characters between the dashes are not checked
  // to be digits.
  if (n.size() != 17 || n[3] != '-' || n[7] != '-') return std::nullopt;
  return std::make_pair(std::string(n.substr(0, 3)), std::string(n.substr(4, 3)));
}

// Whether `key` is the document's own: its check digit holds and it equals
// the stored key, or, with none stored, it names the document's type,
// issuer RUC, environment, series and number as far as they are known.
Result<bool> is_own_access_key(db::Conn& c, FiscalTable table, const StoredReceipt& r, const FiscalColumns& doc,
                               const json::Json& answer, std::string_view key) {
  // This check comes first because it also establishes the 49 digits that the fixed positions read
  // below depend on.
  if (!access_key_check_digit_holds(key)) return false;
  // With a stored key, equality is the whole answer and the parts are not compared.
  if (!is_blank(doc.clave_acceso)) return key == text::trim_unicode_space(*doc.clave_acceso);
  const bool sales = table == FiscalTable::Sales;
  // Positions 8 and 9 of an access key hold the document type: "01" for an invoice, "04" for a
  // credit note.
  if (key.substr(8, 2) != (sales ? "01" : "04")) return false;
  // A credit note takes its issuer from the sale it returns, hence the join; the sale must belong
  // to the same company.
  const auto own = db::read_record<OwnKeyColumns, db::ColumnKinds::Converted>(
      c,
      sales ? "SELECT rucadicional_id, establecimiento_code AS estab, pto_emision_code AS pto, NULL AS environment "
              "FROM sales WHERE local_id = ?1 AND empresa_id = ?2"
            : "SELECT s.rucadicional_id AS rucadicional_id, NULL AS estab, NULL AS pto, "
              "d.sri_emission_env AS environment FROM sale_returns_local d JOIN sales s "
              "ON s.local_id = d.sale_local_id AND s.empresa_id = d.empresa_id "
              "WHERE d.local_id = ?1 AND d.empresa_id = ?2",
      {r.local_id, r.empresa_id});
  if (!own.ok()) return persistence_error(own.error());
  if (!*own) return Error{"Documento fiscal no encontrado en la empresa activa."};
  const OwnKeyColumns& row = **own;
  // The issuer's RUC fills positions 10 to 22 of the key. A missing issuer, or a stored RUC that
  // is not 13 characters long, skips this comparison instead of rejecting the key.
  const auto issuer_ruc = TRY(db::query_value<std::string>(
      c, kFiscalPersistence,
      "SELECT ruc FROM issuers_local WHERE (?1 IS NULL AND issuer_type = 'sridata') "
      "OR (remote_id = ?1 AND issuer_type = 'rucadicional') ORDER BY rowid LIMIT 1",
      row.rucadicional_id));
  if (issuer_ruc) {
    const std::string_view ruc = text::trim_unicode_space(*issuer_ruc);
    if (ruc.size() == 13 && key.substr(10, 13) != ruc) return false;
  }
  // A credit note sent with a recorded environment is compared with that one, so a later change of
  // the issuer's setting does not make its key foreign.
  const std::int64_t environment =
      row.environment ? *row.environment : TRY(fe_numbering::issuer_environment(c, row.rucadicional_id));
  // The environment is one digit, at position 23: production, 2, is compared as the character '2'.
  if (key[23] != static_cast<char>('0' + environment)) return false;
  // The document's own name goes first, then the name the receipt was emitted under, then the
  // codes of the sale. With none of them the series is not compared.
  auto series = series_of_doc_name(doc.doc_name);
  if (!series) series = series_of_doc_name(r.doc_name);
  if (!series && has_text(row.estab) && has_text(row.pto)) series = std::make_pair(*row.estab, *row.pto);
  if (series && (key.substr(24, 3) != series->first || key.substr(27, 3) != series->second)) return false;
  // Positions 30 to 38 hold the number padded to nine digits, so 45 must appear as "000000045".
  // The answer's number serves when the document has none, and with neither the key passes on the
  // parts already compared.
  const auto sequential = doc.sri_secuencial ? doc.sri_secuencial : answer_sequential(answer);
  return !sequential || key.substr(30, 9) == fmt::format("{:09d}", *sequential);
}

// The keys the answer names that are not the document's own: its
// `clave_acceso` and those of its authorised XML. Empty when it names none
// or only the document's own.
struct ForeignKeys {
  // Kept for the log and the marker; no decision is taken on it.
  std::string own;       // the stored key, "" without one
  std::string answered;  // the first key named that is not the document's
};
// Gathers the keys from both places an answer can name them, then tests them in order and stops at
// the first that does not belong. An answer that names no key gives an empty result and is applied
// as the document's own.
Result<std::optional<ForeignKeys>> foreign_answer_keys(db::Conn& c, FiscalTable table, const StoredReceipt& r,
                                                       const FiscalColumns& doc, const json::Json& answer) {
  std::vector<std::string> named;
  if (const auto key = answer_text(answer, "clave_acceso"); key && !is_blank(key)) {
    named.emplace_back(text::trim_unicode_space(*key));
  }
  if (const auto xml = answer_text(answer, "xml_autorizado")) {
    for (std::string& key : authorised_xml_access_keys(*xml)) named.push_back(std::move(key));
  }
  for (const std::string& key : named) {
    // Every key named must be the same one, and the document's.
    if (key != named.front() || !TRY(is_own_access_key(c, table, r, doc, answer, key))) {
      return std::optional<ForeignKeys>{ForeignKeys{doc.clave_acceso.value_or(""), key}};
    }
  }
  return std::optional<ForeignKeys>{};
}

// An answer about another document leaves this one where it was; it is
// logged with both keys and marked for the fiscal queue. A send that got it
// may still have reached the SRI: the document is in doubt, as after a send
// without answer.
Result<void> settle_foreign_answer(const RequestCtx& ctx, db::Conn& c, FiscalTable table, const StoredReceipt& r,
                                   const ForeignKeys& keys) {
  log::warn(kReceiptLogTarget,
            "Respuesta fiscal de otro documento no aplicada a {}:{}: clave propia '{}', clave recibida '{}'.",
            r.document_table, r.local_id, keys.own, keys.answered);
  // The value keeps both keys and the time of the answer. The marker's name has no receipt id, so
  // a later foreign answer for the same document replaces it.
  const json::Json marker{{"answered_key", keys.answered}, {"own_key", keys.own}, {"received_at", r.received_at}};
  TRY(write_queue_marker(c, unmatched_answer_key(r.empresa_id, table, r.local_id), json::write_value(marker),
                         r.received_at));
  if (r.kind == FiscalAnswerKind::Emission) {
    // The copy drops the emitted name, and no key or number is passed, so the update in
    // keep_document_in_doubt has nothing of this answer to fill the document with: it raises the
    // doubt and clears the attempt marker.
    StoredReceipt unnumbered = r;
    unnumbered.doc_name.reset();
    TRY(keep_document_in_doubt(ctx, c, table, unnumbered, std::nullopt, std::nullopt));
  }
  return success();
}

// Builds the event from the row as it stands after the update, not from the answer, so it has to
// run after the write and inside the same savepoint. Values the answer lacked but the document
// kept are thus sent too.
Result<void> queue_fiscal_sync_event(db::Conn& c, FiscalTable table, const StoredReceipt& r) {
  const bool sales = table == FiscalTable::Sales;
  auto st = c.prepare(fmt::format(
      "SELECT remote_id, sri_state, doc_name, sri_secuencial, numero_autorizacion, fecha_autorizacion, infofactura, "
      "clave_acceso, {} AS receipt_type FROM {} WHERE local_id = ?1 AND empresa_id = ?2",
      sales ? "receipt_type" : "NULL", fiscal_table_sql(table)));
  if (!st.ok()) return persistence_error(st.error());
  st->bind(1, r.local_id).bind(2, r.empresa_id);
  auto row = st->step();
  if (!row.ok()) return persistence_error(row.error());
  if (!*row) return Error{"Documento fiscal no encontrado en la empresa activa."};
  auto stored = db::read_current_record<SyncEventColumns, db::ColumnKinds::Converted>(*st);
  if (!stored.ok()) return persistence_error(stored.error());

  const auto optional_int = [](const std::optional<std::int64_t>& v) {
    return v ? json::Json(*v) : json::Json(nullptr);
  };
  json::Json payload = json::Json::object();
  // The same key goes out under two names.
  payload["access_password"] = stored->clave_acceso;
  payload["clave_acceso"] = stored->clave_acceso;
  payload["doc_name"] = stored->doc_name;
  payload["fecha_autorizacion"] = stored->fecha_autorizacion;
  payload["infofactura"] = stored->infofactura;
  payload["local_id"] = r.local_id;
  payload["numero_autorizacion"] = stored->numero_autorizacion;
  const std::string receipt_type = stored->receipt_type;
  // The type is added for invoices only, and only when it is one of these codes; otherwise the
  // payload has no such member.
  if (sales && (receipt_type == "00" || receipt_type == "01" || receipt_type == "02" || receipt_type == "03" ||
                receipt_type == "04")) {
    payload["receipt_type"] = receipt_type;
  }
  // An absent number is sent as an explicit null, unlike the texts, which become "".
  payload["remote_id"] = optional_int(stored->remote_id);
  payload["sri_secuencial"] = optional_int(stored->sri_secuencial);
  // The cloud knows the in-process state by its other name.
  const std::string state = stored->sri_state;
  payload["sri_state"] = state == "EN PROCESO" ? std::string("PROCESANDOSE") : state;

  sync_outbox::OutboxEvent event;
  event.empresa_id = r.empresa_id;
  event.type = sales ? "sale.sri_updated" : "sale_return.sri_updated";
  event.local_entity_id = r.local_id;
  event.occurred_at = r.received_at;
  // The receipt's id identifies the event, which ties the event to the one receipt that caused it;
  // the device id and the time are also the receipt's, not those of the moment of application.
  event.event_id = r.receipt_id;
  event.device_id = r.device_id;
  auto written = sync_outbox::write_outbox_event(c, event, payload);
  if (!written.ok()) return persistence_error(written.error());
  return success();
}

// Setting applied_at is what takes the receipt out of the pending queries. The answer's text is
// dropped and the row stays, with its hash. The mark belongs to the same savepoint as the changes
// to the document, so one is not kept without the other.
Result<void> mark_receipt_applied(db::Conn& c, std::string_view receipt_id) {
  TRY(db::execute(c, kFiscalPersistence,
                  "UPDATE fiscal_response_receipts SET applied_at = ?2, response_json = NULL, next_attempt_at = NULL "
                  "WHERE receipt_id = ?1",
                  receipt_id, time::now_rfc3339()));
  return success();
}

Result<void> commit_application(db::Tx& tx) {
  return tx.commit(kFiscalPersistence);
}

// An answer reporting the document absent at the SRI: what the recovery
// recorded of the last attempt decides. An absence that cannot be confirmed
// now settles the receipt and leaves the document as it is.
Result<void> apply_absence_answer(const RequestCtx& ctx, db::Conn& c, db::Tx& tx, FiscalTable table,
                                  const StoredReceipt& r, const json::Json& answer, const FiscalAbsencePath& absence) {
  auto evidence = absence.load_fiscal_attempt_evidence(ctx, c, table, r.local_id, answer);
  if (!evidence.ok()) {
    // Any other failure is passed on before the receipt is marked, so it stays pending for another
    // try.
    if (evidence.error().message != kNoConfirmedAbsence) return std::move(evidence).error();
    // The receipt is committed as settled although an error is returned: the caller learns that
    // nothing was confirmed, and the same answer is not tried again.
    TRY(mark_receipt_applied(c, r.receipt_id));
    TRY(commit_application(tx));
    return Error{std::string(kNoConfirmedAbsence)};
  }
  // The document is released before the receipt is marked; a failure here returns without the
  // commit.
  TRY(absence.apply_absent_fiscal_outcome(ctx, c, table, r.local_id, answer));
  TRY(mark_receipt_applied(c, r.receipt_id));
  return commit_application(tx);
}

}  // namespace

// Checks come first, then the answer is sorted into one outcome: absent at the SRI, about another
// document, in doubt, or applied. Each outcome that settles the receipt marks it and commits last;
// a return before that leaves the savepoint uncommitted, so the document and the receipt stay as
// they were.
Result<void> apply_fiscal_response_receipt(const RequestCtx& ctx, db::Guard& g, std::string_view receipt_id,
                                           const FiscalAbsencePath& absence) {
  auto opened = g.savepoint("fiscal_receipt_apply");
  if (!opened.ok()) return persistence_error(opened.error());
  db::Tx tx = std::move(opened).value();
  db::Conn& c = g.conn();

  const auto found = TRY(read_pending_receipt(c, receipt_id));
  // Makes a repeated call harmless: nothing has been written, so there is nothing to commit.
  if (!found) return success();
  const StoredReceipt& r = *found;
  const std::int64_t session_empresa = TRY(read_current_empresa_id(ctx, c));
  if (r.empresa_id != session_empresa) return Error{"Respuesta fiscal de otra empresa."};
  // With receipts 4 and 9 of one document pending, 9 is refused until 4 is applied; otherwise the
  // older answer would later overwrite the newer one.
  const bool older_pending = TRY(db::query_exists(
      c, kFiscalPersistence,
      "SELECT 1 FROM fiscal_response_receipts WHERE empresa_id = ?1 AND document_table = ?2 AND local_id = ?3 "
      "AND applied_at IS NULL AND rowid < ?4",
      r.empresa_id, r.document_table, r.local_id, r.rowid));
  if (older_pending) return Error{"Hay una respuesta fiscal anterior pendiente de recuperación local."};
  TRY(ensure_fiscal_document_exists(c, r.document_table, r.local_id, r.empresa_id));
  // The optional is read without a test because the existence check just above refuses a table
  // name outside the mapping; the order of these two lines matters.
  const FiscalTable table = *fiscal_table_named(r.document_table);

  // A NULL answer is turned into an error here so that it shares the refusal of unreadable text
  // and of JSON that is not an object.
  auto parsed = r.response_json ? json::parse(*r.response_json) : Result<json::Json>(Error{""});
  if (!parsed.ok() || !parsed->is_object()) return Error{"Respuesta fiscal guardada ilegible."};
  const json::Json answer = std::move(parsed).value();
  // Decided before the state is worked out or the keys are compared, because the absence path has
  // its own evidence.
  if (answer_flag(answer, "recovery_absent")) return apply_absence_answer(ctx, c, tx, table, r, answer, absence);

  const bool emission = r.kind == FiscalAnswerKind::Emission;
  const auto authorisation_text = answer_text(answer, "estado_autorizacion");
  const std::string new_state =
      normalize_sri_state(emission ? answer_text(answer, "estado_recepcion").value_or("") : std::string(),
                          authorisation_text ? std::optional<std::string_view>(*authorisation_text) : std::nullopt);
  const FiscalColumns doc = TRY(read_fiscal_columns(c, table, r));
  // Must come before the writes below: an answer about another document may not change the state,
  // number or documents of this one.
  if (const auto foreign = TRY(foreign_answer_keys(c, table, r, doc, answer))) {
    TRY(settle_foreign_answer(ctx, c, table, r, *foreign));
    TRY(mark_receipt_applied(c, r.receipt_id));
    return commit_application(tx);
  }
  // The answer is accepted as this document's, so an earlier mismatch no longer holds. The delete
  // is part of the savepoint and is undone if a later step fails.
  TRY(db::execute(c, kFiscalPersistence, "DELETE FROM app_meta WHERE key = ?1",
                  unmatched_answer_key(r.empresa_id, table, r.local_id)));
  const std::string current = doc.sri_state.value_or("");
  // An annulled document that gets "AUTORIZADO" is terminal: the target stays its current state,
  // and only its missing documents can be filled.
  const bool terminal = is_annulled_sri_state(current) && !is_annulled_sri_state(new_state);
  const std::string target = terminal ? current : new_state;
  // The target state serves as the text when the answer has no messages.
  std::string messages = join_sri_messages(answer, target);
  const std::string authorisation = folded_sri_text(authorisation_text.value_or(""));
  // Only status answers can be skipped; an emission answer goes on to the number check or, on an
  // annulled document, to the filling of its documents.
  const bool skipped = !emission && status_update_skipped(authorisation, folded_sri_text(current));

  // Terminal and skipped answers are left out, since they would not change the state and so raise
  // no new doubt.
  if (!terminal && !skipped && answer_leaves_doubt(r, doc, answer, new_state)) {
    log::info(kReceiptLogTarget, "Respuesta fiscal '{}' sin efecto en {}:{}: el documento sigue en duda ({}).",
              new_state, r.document_table, r.local_id, messages);
    // A doubtful status answer changes nothing in the document and is merely settled. A doubtful
    // emission raises the doubt and may fill in the key and number, so the number is checked for
    // conflict first.
    if (emission) {
      TRY(check_emission_number(doc, answer));
      // A key present here has already passed foreign_answer_keys, which is what allows it to be
      // stored as the document's own.
      const auto key = answer_text(answer, "clave_acceso");
      TRY(keep_document_in_doubt(ctx, c, table, r,
                                 is_blank(key) ? std::nullopt
                                               : std::optional<std::string>(text::trim_unicode_space(*key)),
                                 answer_sequential(answer)));
    }
    TRY(mark_receipt_applied(c, r.receipt_id));
    return commit_application(tx);
  }

  // Turns false when the row's fiscal columns were rewritten; the queue reset and the outbox event
  // below depend on it.
  bool unchanged = true;
  // Tested before the terminal case, so a status answer without usable authorisation does not even
  // fill the documents of an annulled one.
  if (skipped) {
    // The document already holds a later or final word.
  } else if (terminal) {
    TRY(fill_terminal_document(c, table, r, doc, answer, new_state));
  } else if (emission) {
    TRY(apply_emission_answer(c, table, r, doc, answer, target, std::move(messages)));
    unchanged = false;
  } else {
    TRY(apply_status_answer(c, table, r, doc, answer, target, std::move(messages)));
    unchanged = false;
  }

  // "PENDIENTE" settles nothing, so the queue keeps its markers and its next attempt; the other
  // targets, "EN PROCESO" included, end the queue's part.
  if (!unchanged && target != "PENDIENTE") {
    TRY(reset_fiscal_queue_markers(ctx, c, table, r.local_id));
  }
  // Runs for skipped and terminal answers as well: even when the state stays, the answer can show
  // that the document reached the SRI, and then the doubt and the attempt marker go.
  if (answer_proves_fate(r, answer, authorisation)) {
    TRY(db::execute(c, kFiscalPersistence,
                    fmt::format("UPDATE {} SET sri_transmit_uncertain = 0 WHERE local_id = ?1 AND empresa_id = ?2",
                                fiscal_table_sql(table)),
                    r.local_id, r.empresa_id));
    const auto kind = table == FiscalTable::Sales ? fe_numbering::FiscalDocument::Invoice
                                                  : fe_numbering::FiscalDocument::CreditNote;
    TRY(fe_numbering::clear_invoice_attempt_marker(c, r.empresa_id,
                                                   fe_numbering::attempt_document_key(kind, r.local_id)));
  }
  // Comes after the row is final, because the event is read back from it. Skipped and terminal
  // answers send none.
  if (!unchanged && r.sync_required) {
    TRY(queue_fiscal_sync_event(c, table, r));
  }
  TRY(mark_receipt_applied(c, r.receipt_id));
  return commit_application(tx);
}

Result<std::string> store_fiscal_response_receipt(const RequestCtx& ctx, db::Guard& g, const FiscalContext& fiscal,
                                                  const json::Json& answer, FiscalAnswerKind kind,
                                                  std::optional<std::string> doc_name,
                                                  const FiscalAbsencePath& absence) {
  db::Conn& c = g.conn();
  // The company and the file are compared before the insert, so an answer is not stored under
  // another company or in another database.
  TRY(ensure_fiscal_profile_unchanged(ctx, fiscal, c));
  // Inside an open transaction the insert below would become durable only with the outer commit,
  // and a rollback there would lose the answer.
  if (c.in_transaction()) return Error{"La recepción fiscal requiere una confirmación local independiente."};
  const auto table = fiscal_table_named(fiscal.document_table);
  if (!table) return Error{"Tipo de documento fiscal inválido."};

  // Serialised once, so the stored text and its hash are made from the same bytes.
  const std::string response_json = json::write_value(answer);
  const std::string receipt_id = sync_outbox::new_local_id();
  // With no transaction open this statement commits by itself, and the receipt is on disk before
  // the application starts. The emitted name and the need for an outbox event are kept with it, so
  // a later retry can work from the row alone.
  TRY(db::execute(c, kFiscalPersistence,
                  "INSERT INTO fiscal_response_receipts (receipt_id, empresa_id, document_table, local_id, device_id, "
                  "response_json, response_hash, emission, doc_name, received_at, sync_required) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                  receipt_id, fiscal.empresa_id, fiscal.document_table, fiscal.local_id, fiscal.device_id,
                  response_json, crypto::sha256_hex(response_json), static_cast<std::int64_t>(kind), doc_name,
                  time::now_rfc3339(), fiscal.sync_required));

  // Goes through the same path as a retry, reading the receipt back by its id instead of using the
  // answer in memory.
  auto applied = apply_fiscal_response_receipt(ctx, g, receipt_id, absence);
  // The application's own message is kept at the end of the text; the part before it tells the
  // caller not to emit again.
  if (!applied.ok()) {
    return Error{fmt::format("Respuesta fiscal guardada para recuperación local (no reemitir): {}",
                             applied.error().message)};
  }
  // Read after the application, because a skipped, foreign or doubtful answer leaves a state other
  // than the one it names. A NULL state is answered as "".
  const auto state = TRY(db::query_value<std::string>(
      c, kFiscalPersistence,
      fmt::format("SELECT sri_state FROM {} WHERE local_id = ?1 AND empresa_id = ?2", fiscal_table_sql(*table)),
      fiscal.local_id, fiscal.empresa_id));
  return state.value_or("");
}

Result<std::vector<AppliedAnswer>> retry_fiscal_receipts(const RequestCtx& ctx, db::Guard& g,
                                                         const FiscalAbsencePath& absence) {
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const time::TimePoint now = time::now();
  const std::string now_text = time::to_rfc3339(now);
  // A receipt that fails in a pass begun at 10:00:00 is due again at 10:05:00. The time is fixed
  // at the start, so all failures of one pass share it.
  const std::string later_text = time::to_rfc3339(now + std::chrono::seconds(300));
  // The oldest pending receipt of each document only: a newer one would be
  // refused while an older one waits.
  auto due = db::read_records<DueReceipt, db::ColumnKinds::Converted>(
      c,
      "SELECT r.receipt_id AS receipt_id, r.document_table AS document_table, r.local_id AS local_id "
      "FROM fiscal_response_receipts r WHERE r.empresa_id = ?1 AND r.applied_at IS NULL "
      "AND (r.next_attempt_at IS NULL OR r.next_attempt_at <= ?2) AND NOT EXISTS (SELECT 1 FROM "
      "fiscal_response_receipts o WHERE o.empresa_id = r.empresa_id AND o.document_table = r.document_table "
      "AND o.local_id = r.local_id AND o.applied_at IS NULL AND o.rowid < r.rowid) ORDER BY r.rowid LIMIT 20",
      {empresa_id, now_text});
  if (!due.ok()) return persistence_error(due.error());
  std::vector<AppliedAnswer> applied;
  for (const DueReceipt& receipt : *due) {
    // Each receipt has its own savepoint, so a failure undoes that one and the loop continues.
    // Success also covers answers that were settled without changing the document.
    if (apply_fiscal_response_receipt(ctx, g, receipt.receipt_id, absence).ok()) {
      const auto table = fiscal_table_named(receipt.document_table);
      if (!table) continue;
      // A database failure here ends the pass with an error, though the receipts applied so far
      // stay applied.
      const auto state = TRY(db::query_value<std::string>(
          c, kFiscalPersistence,
          fmt::format("SELECT COALESCE(sri_state, '') FROM {} WHERE local_id = ?1 AND empresa_id = ?2",
                      fiscal_table_sql(*table)),
          receipt.local_id, empresa_id));
      // Holds the state as stored now, which can differ from what the answer said; a document
      // whose row is gone is left out.
      if (state) applied.push_back({*table, receipt.local_id, *state});
      continue;
    }
    // The condition on applied_at spares a receipt that was settled although its application
    // returned an error, as with an absence that could not be confirmed: it gets no new attempt.
    TRY(db::execute(c, kFiscalPersistence,
                    "UPDATE fiscal_response_receipts SET attempts = attempts + 1, next_attempt_at = ?2 "
                    "WHERE receipt_id = ?1 AND applied_at IS NULL",
                    receipt.receipt_id, later_text));
    log::warn(kReceiptLogTarget,
              "Resultado fiscal conservado; recuperación local diferida por fallo de persistencia.");
  }
  return applied;
}

}  // namespace mq::fiscal_receipts
