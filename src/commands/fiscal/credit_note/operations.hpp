// The unit's command operations, for its binding tables.
#pragma once

#include <string>

#include "commands/fiscal/credit_note/credit_note.hpp"
#include "core/json/json.hpp"

namespace mq::credit_note {

// The page's command: the manual emission.
Result<json::Json> sign_credit_note(const RequestCtx& ctx, db::Database& db, std::string returnLocalId);

Result<json::Json> check_credit_note_status(const RequestCtx& ctx, db::Database& db, std::string returnLocalId);

// The return's stored documents {ride_pdf, xml_autorizado, doc_name,
// clave_acceso}, empty texts before the emission; whatever company or
// deletion mark it has. "Devolución no encontrada." when there is no such
// return; a failed read is "Error leyendo la devolución: …".
Result<json::Json> get_credit_note_docs(const RequestCtx& ctx, db::Database& db, std::string returnLocalId);

}  // namespace mq::credit_note
