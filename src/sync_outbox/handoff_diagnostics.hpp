// What a sales-channel hand-over tells the cloud and the page about the
// outbox events it still waits for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
}

namespace mq::sync_outbox {

// {"operations": [{event_id, event_type, status, error_code}...], "total",
// "truncated"} for the listed events the cloud has not accepted, in list
// order, at most 40 operations. A row that is gone shows as status
// "missing", type "unknown". The code of an operation comes from its own
// error message, else from the company's last push error. Only reads.
Result<json::Json> build_handoff_diagnostics(db::Conn& c, std::int64_t empresa_id,
                                             const std::vector<std::string>& event_ids);

// One line per operation: its label, " · ", the first eight characters of
// its id, ": " and the text of its code.
std::vector<std::string> format_pending_operation_lines(const json::Json& diagnostics);

// "<total> operaciones pendientes de sincronizar. " and the first four lines;
// for a total of 0, the sentence that the cloud has not confirmed yet.
std::string handoff_pending_message(const json::Json& diagnostics);

}  // namespace mq::sync_outbox
