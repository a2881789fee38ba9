// The identity snapshot and attempt evidence an absence record is checked
// against, and the release of a document the SRI does not hold.
#include <fmt/format.h>

#include <cmath>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "commands/selling/clients/clients.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::invoice_recovery {

namespace {

// Both forms expose the same aliases, d for the document and s for the sale. For an invoice the
// two are the same row; a credit note takes its client and series from the sale it returns. Both
// sides are tied to one empresa_id, so a local id of another company cannot join.
std::string_view document_join(FiscalTable t) {
  return t == FiscalTable::Sales
             ? "sales d JOIN sales s ON s.local_id = d.local_id AND s.empresa_id = d.empresa_id"
             : "sale_returns_local d JOIN sales s ON s.local_id = d.sale_local_id AND s.empresa_id = d.empresa_id";
}

Error no_document_row() { return db::no_rows_error(); }

json::Json opt_json(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(nullptr); }
json::Json opt_json(const std::optional<std::int64_t>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

// A JSON string equal to a present value, or a non-string with the value absent.
bool matches_recorded(const json::Json& record, const char* key, const std::optional<std::string>& actual) {
  // A missing key, a null and a number all count as no recorded text, which matches an absent
  // column and nothing else.
  auto found = record.find(key);
  const bool is_text = found != record.end() && found->is_string();
  if (!actual) return !is_text;
  return is_text && found->get_ref<const std::string&>() == *actual;
}

// Blank text counts as nothing held, so a column of spaces does not block a release.
bool holds_text(const std::optional<std::string>& v) { return v && !text::trim_unicode_space(*v).empty(); }

struct CurrentContentColumns {
  double grand_total = 0;
  std::int64_t client_id = 0;  // 0 when none is stored
  std::optional<std::string> client_local_id;
};
constexpr auto json_record(const CurrentContentColumns*) {
  return json::record_of<CurrentContentColumns>("CurrentContentColumns");
}

struct IdentityColumns {
  std::string date;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::string> doc_name;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::int64_t> rucadicional_id;
};
constexpr auto json_record(const IdentityColumns*) { return json::record_of<IdentityColumns>("IdentityColumns"); }

struct AttemptColumns {
  std::optional<std::string> sri_last_attempt_at;
  std::optional<std::string> clave_acceso;
  std::optional<std::string> numero_autorizacion;
  std::string sri_state;
  // Computed by the query in load_fiscal_attempt_evidence, not a stored column.
  bool authorisation_recorded = false;
};
constexpr auto json_record(const AttemptColumns*) { return json::record_of<AttemptColumns>("AttemptColumns"); }


}  // namespace

// Reads the amount and buyer as they stand now. They become the "content" part of
// load_recovery_identity, so a change of total or of the buyer's identification makes an earlier
// snapshot differ.
Result<json::Json> load_current_content(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                        std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto st = c.prepare(fmt::format("SELECT d.grand_total AS grand_total, s.client_id AS client_id, "
                                  "s.client_local_id AS client_local_id FROM {} "
                                  "WHERE d.local_id = ?1 AND d.empresa_id = ?2",
                                  document_join(table)));
  if (!st.ok()) return std::move(st).error();
  st->bind(1, local_id).bind(2, empresa_id);
  if (!TRY(st->step())) return no_document_row();
  const auto row = TRY((db::read_current_record<CurrentContentColumns, db::ColumnKinds::Converted>(*st)));
  const double total = row.grand_total;
  const std::int64_t client_id = row.client_id;
  const std::optional<std::string>& client_local_id = row.client_local_id;
  // A total that is infinite, not a number or below zero cannot stand for the document's content,
  // so the question is refused instead of comparing a meaningless text.
  if (!std::isfinite(total) || total < 0) return Error{std::string(kCannotAskSri)};
  const auto buyer = TRY(clients::load_client_identity(c, client_id, client_local_id, empresa_id));
  // A buyer without identification is written as null, not as empty text. Stored records are
  // compared with this value, so the choice must stay the same.
  return json::Json{{"total", money::format_money(total)},
                    {"buyer", buyer.identificacion.empty() ? json::Json(nullptr) : json::Json(buyer.identificacion)}};
}

// Gathers what identifies the document into one JSON value that can be compared whole.
// recover_document_status takes it before asking the cloud and again before deciding, and an
// absence record carries it as "identity"; any difference between two readings means the document
// changed in between.
Result<json::Json> load_recovery_identity(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                          std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  json::Json fields = json::Json::array();
  {
    auto st = c.prepare(fmt::format("SELECT d.date AS date, d.sri_secuencial AS sri_secuencial, d.doc_name AS doc_name, "
                                    "s.establecimiento_code AS establecimiento_code, "
                                    "s.pto_emision_code AS pto_emision_code, s.rucadicional_id AS rucadicional_id FROM {} "
                                    "WHERE d.local_id = ?1 AND d.empresa_id = ?2",
                                    document_join(table)));
    if (!st.ok()) return std::move(st).error();
    st->bind(1, local_id).bind(2, empresa_id);
    if (!TRY(st->step())) return no_document_row();
    const auto row = TRY((db::read_current_record<IdentityColumns, db::ColumnKinds::Converted>(*st)));
    // The values carry no names, so their position is their meaning. Adding, removing or
    // reordering one makes the identity of every record already stored differ from a fresh
    // reading, and load_fiscal_attempt_evidence then refuses that record.
    fields = json::Json::array({row.date, opt_json(row.sri_secuencial), opt_json(row.doc_name),
                                opt_json(row.establecimiento_code), opt_json(row.pto_emision_code),
                                opt_json(row.rucadicional_id)});
  }
  // The recovery identity noted for this document takes part as raw text; with no such row the
  // snapshot is null. Noting or rewriting one later therefore also changes the result.
  const auto stored = TRY(db::query_value<std::string>(c, "Error leyendo la identificación fiscal del comprobante",
                                                       "SELECT value FROM app_meta WHERE key = ?1",
                                                       recovery_identity_key(empresa_id, table, local_id)));
  json::Json content = TRY(load_current_content(ctx, c, table, local_id));
  return json::Json{{"content", std::move(content)}, {"fields", std::move(fields)}, {"snapshot", opt_json(stored)}};
}

// Decides whether an absence record still holds for the document. It first reads the present
// state, then compares the record with it and refuses at the first mismatch; success carries no
// value. It runs before the record is stored and again inside release_absent_document, so the
// rules apply to the state at each of those moments.
Result<void> load_fiscal_attempt_evidence(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                          std::string_view local_id, const json::Json& record) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  std::optional<std::string> last_attempt, clave, numero, xml;
  std::string state;
  bool authorisation_recorded = false;
  {
    // NULLIF and TRIM turn blank text into NULL, so the flag is set when either column holds real
    // text: a fecha_autorizacion of spaces with a filled infofactura still counts as an
    // authorisation.
    auto st = c.prepare(fmt::format(
        "SELECT sri_last_attempt_at, clave_acceso, numero_autorizacion, COALESCE(sri_state,'') AS sri_state, "
        "COALESCE(NULLIF(TRIM(fecha_autorizacion),''), NULLIF(TRIM(infofactura),'')) IS NOT NULL "
        "AS authorisation_recorded "
        "FROM {} WHERE local_id = ?1 AND empresa_id = ?2",
        fiscal_receipts::fiscal_table_sql(table)));
    if (!st.ok()) return std::move(st).error();
    st->bind(1, local_id).bind(2, empresa_id);
    if (!TRY(st->step())) return no_document_row();
    auto row = TRY((db::read_current_record<AttemptColumns, db::ColumnKinds::Converted>(*st)));
    last_attempt = std::move(row.sri_last_attempt_at);
    clave = std::move(row.clave_acceso);
    numero = std::move(row.numero_autorizacion);
    state = std::move(row.sri_state);
    authorisation_recorded = row.authorisation_recorded;
  }
  xml = TRY(db::read_stored_document(c, "Error leyendo el XML autorizado", fiscal_receipts::stored_documents_owner(table),
                                     db::StoredDocument::AuthorisedXml, local_id));
  // The second trace of an attempt, kept in app_meta apart from the document's row. The key uses
  // attempt_marker_id, as prepare_status_question does; both must build it alike or the comparison
  // below fails.
  const auto marker = TRY(db::query_value<std::string>(
      c, "Error leyendo el intento de envío", "SELECT value FROM app_meta WHERE key = ?1",
      fmt::format("fiscal_invoice_attempt:{}:{}", empresa_id, attempt_marker_id(table, local_id))));
  // Failed checks below share this one error, so the caller learns that the record was refused but
  // not which rule refused it. Database errors keep their own message.
  const Error refused{std::string(kCannotAskSri)};
  if (!record.is_object()) return refused;
  auto checked = record.find("checked_at");
  if (checked == record.end() || !checked->is_string()) return refused;
  const auto checked_at = time::parse_rfc3339(checked->get_ref<const std::string&>());
  if (!checked_at) return refused;
  // Read afresh, so an edit to the document after the record was made is seen here.
  const json::Json identity = TRY(load_recovery_identity(ctx, c, table, local_id));
  auto recorded_identity = record.find("identity");
  // A stored answer comes back with its keys sorted: compare as JSON values.
  if (recorded_identity == record.end() || !same_json_value(*recorded_identity, identity)) return refused;
  // An attempt made since the record was written changes the column or the marker, and the absence
  // found earlier says nothing about that newer attempt.
  if (!matches_recorded(record, "last_attempt", last_attempt)) return refused;
  if (!matches_recorded(record, "durable_attempt", marker)) return refused;
  // The day is counted up to checked_at, not up to now. A check made 23 hours after the last
  // attempt stays too early however long the record waits before it is applied.
  if (!aged_past_attempts(last_attempt, marker, *checked_at)) return refused;
  // An access key, an authorisation number, a stored authorised XML or authorisation data each
  // suggests that the SRI holds the document, so one of them is enough to refuse.
  if (authorisation_recorded || holds_text(clave) || holds_text(numero) || holds_text(xml)) return refused;
  // These are compared with the folded state, so an entry must be spelled the way folded_sri_text
  // returns it or it will never match. An empty state, which the query gives for NULL, is not in
  // the list and passes.
  static constexpr std::string_view kSettledStates[] = {"PPR",        "ANULADA",    "RECIBIDA",
                                                        "EN PROCESO", "PROCESANDO", "AUTORIZADO",
                                                        "ANULADA NC", "PROCESANDOSE", "NO AUTORIZADO"};
  const std::string folded = fiscal_receipts::folded_sri_text(state);
  for (std::string_view settled : kSettledStates) {
    if (folded == settled) return refused;
  }
  return success();
}

// Makes the document free to be sent again: its uncertainty flag, attempt count, next attempt and
// queue markers go. The number in sri_secuencial is not touched, so the document keeps it.
Result<void> release_absent_document(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                     std::string_view local_id, const json::Json& record) {
  // Must come before the clearing: the check reads the attempt marker and the columns as they were
  // when the record was made.
  TRY(load_fiscal_attempt_evidence(ctx, c, table, local_id, record));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Outside cloud mode the update also marks the number as reserved. In cloud mode that column is
  // left as it is.
  const bool cloud = TRY(fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "")) == "cloud";
  // A savepoint of its own inside the caller's transaction.
  auto savepoint = TRY(db::savepoint_in(c, "fiscal_absent_release"));
  TRY(db::execute(c, "No se pudo liberar el comprobante",
                  fmt::format("UPDATE {} SET sri_transmit_uncertain = 0, sri_attempts = 0, sri_next_attempt_at = NULL"
                              "{} WHERE local_id = ?1 AND empresa_id = ?2",
                              fiscal_receipts::fiscal_table_sql(table), cloud ? "" : ", sri_secuencial_reserved = 1"),
                  local_id, empresa_id));
  // Each key is built from company, table and local id, so the markers of other documents stay.
  // Deleting a key that does not exist is no error.
  for (const std::string& marker : {fiscal_receipts::queue_phase_key(empresa_id, table, local_id),
                                    fiscal_receipts::auto_stop_key(empresa_id, table, local_id),
                                    fiscal_receipts::queue_seed_key(empresa_id, table, local_id)}) {
    TRY(db::execute(c, "No se pudo liberar el comprobante", "DELETE FROM app_meta WHERE key = ?1", marker));
  }
  TRY(fe_numbering::clear_invoice_attempt_marker(c, empresa_id, attempt_marker_id(table, local_id)));
  // An error in a step above returns before this commit, so the row and its markers are not
  // committed half cleared.
  TRY(savepoint.commit("Error guardando la recuperación del comprobante"));
  return success();
}

namespace {

// Hands the two functions above to the receipt code, which knows them through the
// FiscalAbsencePath interface. It holds no state, so one shared instance serves all callers.
class RecoveryAbsencePath final : public fiscal_receipts::FiscalAbsencePath {
 public:
  Result<void> load_fiscal_attempt_evidence(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                            std::string_view local_id, const json::Json& answer) const override {
    // The namespace is needed: the bare name would find this member first and call itself without
    // end.
    return invoice_recovery::load_fiscal_attempt_evidence(ctx, c, table, local_id, answer);
  }
  Result<void> apply_absent_fiscal_outcome(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                           std::string_view local_id, const json::Json& answer) const override {
    return release_absent_document(ctx, c, table, local_id, answer);
  }
};

}  // namespace

// The instance is created on first use and lives until the program ends, so callers may keep the
// reference.
const fiscal_receipts::FiscalAbsencePath& recovery_absence_path() {
  static const RecoveryAbsencePath path;
  return path;
}

}  // namespace mq::invoice_recovery
