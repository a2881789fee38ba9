// Electronic credit notes of sale returns, built as the invoice is and keyed
// by their `sale_returns_local` row. The invoice queue pass drives their
// emission and status checks through the two runs below.
#pragma once

#include <string>
#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
}

namespace mq::command {
class CommandTable;
}

namespace mq::credit_note {

// The emission of the return's credit note; `automatic` for the queue pass.
Result<json::Json> run_credit_note_emission(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                            bool automatic);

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

}  // namespace mq::credit_note
