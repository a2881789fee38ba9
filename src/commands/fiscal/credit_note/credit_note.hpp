// Electronic credit notes of sale returns, emitted by analogy with the
// invoice: the two runs through which the invoice queue pass drives their
// emission and status checks, and the unit's commands.
//
// An emission checks the return and its authorised invoice, takes the number
// from the credit-note counter and records the attempt; the send, its
// outcome rules and the status check are the invoice's, run on the return's
// row.
#pragma once

#include <string_view>

#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
}

namespace mq::command {
class CommandTable;
}

namespace mq::fiscal_run {
enum class EmissionMode;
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

void register_credit_note(command::CommandTable& t);

}  // namespace mq::credit_note
