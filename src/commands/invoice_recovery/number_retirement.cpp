// The fate of a number after a sequential conflict, and whether a document
// has left any fiscal trace.
#include <fmt/format.h>

#include "commands/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/invoice_queue/invoice_queue.hpp"
#include "commands/invoice_recovery/invoice_recovery.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"

namespace mq::invoice_recovery {

namespace {

// Compared with the number of entries in the stored retirement log: arrays of 0, 1 or 2 entries
// leave a retry possible, a third entry ends it.
constexpr std::size_t kRetirementLimit = 3;
constexpr std::string_view kRecoveryLogTarget = "app_lib::commands::invoice_recovery";

std::string retirement_answer(bool can_retry, std::string_view message, bool uncertain) {
  return json::Json{{"can_retry", can_retry},
                    {"error_code", "SEQUENTIAL_CONFLICT"},
                    {"message", message},
                    {"uncertain", uncertain}}
      .dump();
}

// The result is formatted straight into SQL text, so it comes from one of two enumerators and
// never from the caller's string. Any name but exactly "sales" means the returns table.
std::string_view retirement_table_name(std::string_view document_table) {
  return fiscal_receipts::fiscal_table_sql(document_table == "sales" ? fiscal_receipts::FiscalTable::Sales
                                                                     : fiscal_receipts::FiscalTable::SaleReturns);
}

}  // namespace

// Only reads: the log in app_meta, then the sync mode. Each read that fails is turned into an
// answer without retry, which is how the function keeps its promise never to fail.
std::string check_fiscal_number_retirement(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                           std::string_view local_id, bool uncertain) {
  const std::string key = fmt::format("fiscal_number_retired:{}:{}:{}", current_empresa_id(ctx, c),
                                      retirement_table_name(document_table), local_id);
  // The key has to be built from the same company, table and local_id as the stored log; with no
  // row under it the document counts as never retired and below_limit stays true.
  auto log = db::query_value<std::string>(c, "", "SELECT value FROM app_meta WHERE key = ?1", key);
  if (!log.ok()) {
    log::warn(kRecoveryLogTarget,
              fmt::format("No se pudo leer el límite de retiros fiscales: {}", log.error().message));
    return retirement_answer(false, "Otra computadora ya usó ese número. Contacta a soporte.", uncertain);
  }
  bool below_limit = true;
  if (*log) {
    // A log that does not parse, or is not an array, counts as used up rather than empty, so a
    // damaged value cannot reopen the retries.
    auto parsed = json::parse(**log);
    below_limit = parsed.ok() && parsed->is_array() && parsed->size() < kRetirementLimit;
  }
  // A mode that cannot be read offers no retry.
  auto mode = invoice_queue::get_meta_value_fiscal(c, "sync_mode", "");
  // mode.ok() must stay ahead of *mode, which has no value after a failed read. Doubt rules out a
  // retry whatever the log and mode say.
  const bool can_retry = !uncertain && below_limit && mode.ok() && *mode != "cloud";
  const std::string_view message =
      uncertain ? "Otra computadora ya usó ese número. Consulta el estado o contacta a soporte."
      : can_retry ? "Otra computadora ya usó ese número. Vuelve a intentarlo."
                  : "Otra computadora ya usó ese número. Contacta a soporte.";
  return retirement_answer(can_retry, message, uncertain);
}

Result<bool> document_has_no_fiscal_trace(const RequestCtx& ctx, db::Conn& c, std::string_view document_table,
                                          std::string_view local_id) {
  const std::int64_t empresa_id = current_empresa_id(ctx, c);
  const std::string_view table = retirement_table_name(document_table);
  // COALESCE makes NULL and empty text equal, since a NULL comparison would otherwise make the
  // whole condition NULL. The state is trimmed and upper-cased first, so " autorizado " still
  // counts as a trace.
  const auto clean = TRY(db::query_value<bool>(
      c, "",
      fmt::format("SELECT COALESCE(sri_transmit_uncertain,0)=0 AND COALESCE(clave_acceso,'')='' "
                  "AND COALESCE(numero_autorizacion,'')='' AND COALESCE(xml_autorizado,'')='' "
                  "AND COALESCE(fecha_autorizacion,'')='' AND COALESCE(infofactura,'')='' "
                  "AND UPPER(TRIM(COALESCE(sri_state,''))) NOT IN ('RECIBIDA','EN PROCESO','PROCESANDOSE','PPR',"
                  "'PROCESANDO','DEVUELTA','NO AUTORIZADO','AUTORIZADO','ANULADA','ANULADA NC') "
                  "FROM {} WHERE local_id = ?1 AND empresa_id = ?2",
                  table),
      local_id, empresa_id));
  // No row, which includes a document of another company, is an error and not "no trace".
  if (!clean) return Error{"Query returned no rows", ErrorKind::NotFound};
  if (!*clean) return false;
  return !TRY(fiscal_receipts::has_pending_fiscal_receipt(ctx, c, table, local_id));
}

}  // namespace mq::invoice_recovery
