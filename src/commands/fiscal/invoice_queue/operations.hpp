// The unit's command operations, for its binding table.
#pragma once

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::a4 {
class A4Engine;
}

namespace mq::db {
class Database;
}

namespace mq::invoice_queue {

// The pending documents by condition, and the ones the SRI is processing.
Result<json::Json> invoice_queue_count(const RequestCtx& ctx, db::Database& db);

// One pass of the queue: applies due stored answers (a document one of them
// settles is finished and counted as a fresh answer's would be), polls the
// documents the SRI is processing, emits the due pending ones, gives up on
// polls older than 60 days and sends the due automatic e-mails; answers
// {"authorized","failed","offline","processed"}. Documents go one at a time,
// without the database lock while their fiscal work runs; a missing
// connection stops the pass ("offline": true). Calls that arrive during a
// pass share the result of the one pass after it. The A4 engine renders the
// RIDE an e-mail needs in the weight format, or when none is kept.
Result<json::Json> process_invoice_queue(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine);

}  // namespace mq::invoice_queue
