// Electronic credit notes of sale returns. The invoice queue pass drives
// their emission and status checks through the two runs below.
#pragma once

#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
}

namespace mq::credit_note {

// The emission of the return's credit note; `automatic` for the queue pass.
Result<json::Json> run_credit_note_emission(const RequestCtx& ctx, db::Database& db, std::string_view local_id,
                                            bool automatic);

// The status check of the return's credit note.
Result<json::Json> run_credit_note_status_check(const RequestCtx& ctx, db::Database& db, std::string_view local_id);

}  // namespace mq::credit_note
