// The fate of a number after a sequential conflict, and whether a document
// has left any fiscal trace.
#include <fmt/format.h>

#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_recovery/recovery_steps.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/stored_documents.hpp"

namespace mq::invoice_recovery {

namespace {

// Compared with the number of entries in the stored retirement log when the conflict answer is
// built: with two entries 2 < 3 still allows a retry, with three none is offered.
constexpr std::size_t kRetirementLimit = 3;
constexpr std::string_view kRecoveryLogTarget = "app_lib::commands::invoice_recovery";

// Both exits of check_fiscal_number_retirement build their text here, so the keys and the error
// code stay the same whether or not the log could be read.
std::string retirement_answer(bool can_retry, std::string_view message, bool uncertain) {
  return json::Json{{"can_retry", can_retry},
                    {"error_code", "SEQUENTIAL_CONFLICT"},
                    {"message", message},
                    {"uncertain", uncertain}}
      .dump();
}

// A description that is not an object, a missing key and a value that is not a string all give
// empty text; the type is tested before the value is taken.
std::string number_description_text(const json::Json& number, const char* key) {
  if (!number.is_object()) return {};
  auto found = number.find(key);
  return found != number.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The renumbering itself; its failure text goes to the warning only.
Result<bool> retire_number_used_elsewhere(const RequestCtx& ctx, db::Guard& g, FiscalTable table,
                                          std::string_view local_id, const json::Json& number) {
  // Without a whole number there is nothing to retire, so this is refused before any database
  // read.
  const auto secuencial = identity_secuencial(number);
  if (!secuencial) return Error{std::string(kCannotAskSri)};
  const std::optional<std::int64_t> ruc_id = identity_ruc_adicional(number);
  const auto series =
      TRY(fe_numbering::resolve_document_issuer(g.conn(), ruc_id, number_description_text(number, "establecimiento"),
                                                number_description_text(number, "pto_emision")));
  // Read and reset before the renumbering: a statement left open keeps a read
  // snapshot, and the write would then fail at once if another connection
  // (the error-log writer) committed meanwhile.
  std::optional<std::int64_t> environment;
  {
    // One statement serves both kinds of issuer. With ?1 NULL only the 'sridata' arm can match,
    // since remote_id = NULL is not true; with ?1 = 7 only the 'rucadicional' row whose remote_id
    // is 7 can.
    auto st = g.conn().prepare(
        "SELECT invoice_environment FROM issuers_local WHERE (?1 IS NULL AND issuer_type = 'sridata') "
        "OR (remote_id = ?1 AND issuer_type = 'rucadicional') LIMIT 1");
    if (!st.ok()) return std::move(st).error();
    st->bind(1, ruc_id);
    // A missing issuer row is an error of its own; a row without an environment passes on as none
    // and is refused by the check below.
    if (!TRY(st->step())) return db::no_rows_error();
    environment = st->opt_int64(0);
  }
  // The issuer's environment must be 1 or 2 and equal to that of the resolved series. An issuer
  // now in 2 with a series in 1 is refused, so no number is retired under the wrong environment.
  if (!environment || (*environment != 1 && *environment != 2) || *environment != series.ambiente) {
    return Error{std::string(kCannotAskSri)};
  }
  const auto kind = table == FiscalTable::Sales ? fe_numbering::FiscalDocument::Invoice
                                                : fe_numbering::FiscalDocument::CreditNote;
  // The conflicting number fills both sequence arguments. The caller's guard is handed on, so the
  // reads above and the renumbering run under the same lock.
  return fe_numbering::renumber_after_conflict(ctx, g, kind, series, local_id, *secuencial, *secuencial,
                                               time::to_rfc3339(time::now()),
                                               fe_numbering::RetiredNumber::UsedElsewhere);
}

// The document's retirement log as stored; none without one.
Result<std::optional<std::string>> read_document_retirements(const RequestCtx& ctx, db::Conn& c,
                                                             FiscalTable table, std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Company, table and local_id are all part of the key, so a sale and a return with the same
  // local_id keep separate logs.
  const std::string key = fmt::format("fiscal_number_retired:{}:{}:{}", empresa_id,
                                      fiscal_receipts::fiscal_table_sql(table), local_id);
  return db::query_value<std::string>(c, "Error leyendo los retiros del número fiscal",
                                      "SELECT value FROM app_meta WHERE key = ?1", key);
}

}  // namespace

// Passes the renumbering's own result through. Any failure, from an unreadable number to a failed
// write, comes back as the same support message, so the cause can only be told from the warning,
// which names the table and local_id.
Result<bool> retire_fiscal_number(const RequestCtx& ctx, db::Guard& g, FiscalTable table, std::string_view local_id,
                                  const json::Json& number) {
  auto retired = retire_number_used_elsewhere(ctx, g, table, local_id, number);
  if (retired.ok()) return *retired;
  log::warn(kRecoveryLogTarget, fmt::format("No se pudo retirar el número fiscal de {}/{}: {}",
                                            fiscal_receipts::fiscal_table_sql(table), local_id,
                                            retired.error().message));
  return Error{"No pudimos completar la recuperación. Conservamos el comprobante. Contacta a soporte."};
}

// Only reads: the renumbering is retire_fiscal_number's work. Each read that fails is turned into
// an answer without retry instead of an error.
std::string check_fiscal_number_retirement(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                           std::string_view local_id, bool uncertain) {
  auto log = read_document_retirements(ctx, c, table, local_id);
  // With the log unreadable the limit cannot be checked, so the retry is withheld; `uncertain` is
  // still reported as given.
  if (!log.ok()) {
    log::warn(kRecoveryLogTarget,
              fmt::format("No se pudo leer el límite de retiros fiscales: {}", log.error().message));
    return retirement_answer(false, "Otra computadora ya usó ese número. Contacta a soporte.", uncertain);
  }
  // No stored log means no retirement yet. A log that does not parse or is not an array counts as
  // having reached the limit.
  bool below_limit = true;
  if (*log) {
    auto parsed = json::parse(**log);
    below_limit = parsed.ok() && parsed->is_array() && parsed->size() < kRetirementLimit;
  }
  // A mode that cannot be read offers no retry.
  auto mode = fiscal_receipts::get_meta_value_fiscal(c, "sync_mode", "");
  // All four conditions must hold. A missing sync_mode reads as "" and does not block the retry;
  // "cloud" does.
  const bool can_retry = !uncertain && below_limit && mode.ok() && *mode != "cloud";
  // `uncertain` is tested first, so a document in doubt is told to check its status even when the
  // limit has also been reached.
  const std::string_view message =
      uncertain ? "Otra computadora ya usó ese número. Consulta el estado o contacta a soporte."
      : can_retry ? "Otra computadora ya usó ese número. Vuelve a intentarlo."
                  : "Otra computadora ya usó ese número. Contacta a soporte.";
  return retirement_answer(can_retry, message, uncertain);
}

// True only when the row carries no sign of the SRI and no receipt is pending. A document that is
// not found is an error, so it cannot be mistaken for one without trace.
Result<bool> document_has_no_fiscal_trace(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                          std::string_view local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::string_view table_name = fiscal_receipts::fiscal_table_sql(table);
  // COALESCE makes NULL and empty text count alike, and the state is trimmed and upper-cased
  // first: " autorizado " is a trace, a NULL state is not. The qualified local_id ties the stored
  // XML check to this same row.
  const auto clean = TRY(db::query_value<bool>(
      c, "Error leyendo el estado fiscal del comprobante",
      fmt::format("SELECT COALESCE(sri_transmit_uncertain,0)=0 AND COALESCE(clave_acceso,'')='' "
                  "AND COALESCE(numero_autorizacion,'')='' AND NOT {1} "
                  "AND COALESCE(fecha_autorizacion,'')='' AND COALESCE(infofactura,'')='' "
                  "AND UPPER(TRIM(COALESCE(sri_state,''))) NOT IN ('RECIBIDA','EN PROCESO','PROCESANDOSE','PPR',"
                  "'PROCESANDO','DEVUELTA','NO AUTORIZADO','AUTORIZADO','ANULADA','ANULADA NC') "
                  "FROM {0} WHERE local_id = ?1 AND empresa_id = ?2",
                  table_name,
                  db::stored_document_present_sql(fiscal_receipts::stored_documents_owner(table),
                                                  db::StoredDocument::AuthorisedXml,
                                                  fmt::format("{}.local_id", table_name))),
      local_id, empresa_id));
  if (!clean) return db::no_rows_error();
  // A trace on the row settles the question, so the pending receipts are looked up only for a
  // clean row.
  if (!*clean) return false;
  return !TRY(fiscal_receipts::has_pending_fiscal_receipt(ctx, c, table_name, local_id));
}

}  // namespace mq::invoice_recovery
