// Electronic credit notes of sale returns, emitted by analogy with the
// invoice: the page's command, and the two runs through which the invoice
// queue pass drives their emission and status checks.
#pragma once

#include <string>
#include <string_view>

#include "commands/fiscal_run/fiscal_run.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Stmt;
}  // namespace mq::db

namespace mq::command {
class CommandTable;
}

namespace mq::credit_note {

// The emission of the return's credit note; Automatic for the queue pass.
Result<json::Json> run_credit_note_emission(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                            fiscal_run::EmissionMode mode);

// The status check of the return's credit note under its fiscal lock: the
// SRI's answer is stored and applied to the return, and the page gets the
// answer's data with the return's `sri_state`. A note without access key
// answers what the recovery answers.
Result<json::Json> run_credit_note_status_check(const RequestCtx& ctx, db::Database& db, std::string_view local_id);

Result<json::Json> check_credit_note_status(const RequestCtx& ctx, db::Database& db, std::string returnLocalId);

// The return's stored documents {ride_pdf, xml_autorizado, doc_name,
// clave_acceso}, empty texts before the emission; whatever company or
// deletion mark it has. "Devolución no encontrada." when it cannot be read.
Result<json::Json> get_credit_note_docs(const RequestCtx& ctx, db::Database& db, std::string returnLocalId);

void register_credit_note(command::CommandTable& t);
// The page's command: the manual emission.
Result<json::Json> sign_credit_note(const RequestCtx& ctx, db::Database& db, std::string returnLocalId);

// What a return's credit note holds that decides how its emission may end.
struct CreditNoteFiscalIdentity {
  bool needs_check = false;       // a send may have reached the SRI unanswered
  bool has_fiscal_trace = false;  // an answer of the SRI or the cloud touched it
  bool cloud_mode = false;        // the cloud numbers its documents
};

// Maps the single row of the note's identity query (sri_transmit_uncertain,
// sri_secuencial, sri_secuencial_reserved, clave_acceso, sri_state,
// infofactura, numero_autorizacion, fecha_autorizacion, xml_autorizado),
// prepared and bound by the caller, which words its failures: a missing row
// (NotFound), a database error.
Result<CreditNoteFiscalIdentity> read_credit_note_fiscal_identity_row(db::Stmt& st, bool attempt_marker,
                                                                      db::Conn& c);

// The live return of the caller's company. Any failure, a missing return
// included: "No se pudo conservar el estado previo de la devolución: …".
Result<CreditNoteFiscalIdentity> read_credit_note_fiscal_identity(const RequestCtx& ctx, db::Conn& c,
                                                                  std::string_view local_id);

// The status check of the return's credit note.
Result<json::Json> run_credit_note_status_check(const RequestCtx& ctx, db::Database& db, std::string_view local_id);

// Binds `sign_credit_note`.
void register_credit_note_emission(command::CommandTable& t);

}  // namespace mq::credit_note
