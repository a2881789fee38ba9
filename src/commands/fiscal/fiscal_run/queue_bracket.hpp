// The invoice queue's bracket of one automatic attempt, inside the unit: the
// emission run opens and closes it while it holds the document's fiscal lock.
// Every operation answers a database failure with the engine's own text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/fiscal/fiscal_run/fiscal_run.hpp"

namespace mq::fiscal_run {

// The row as it was before an attempt was counted; finish restores it.
struct FiscalQueueSnapshot {
  std::int64_t attempts = 0;
  std::optional<std::string> first_attempt_at;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> infofactura;
};

// Due: no recent attempt and a readable next-attempt time not after now.
Result<bool> next_fiscal_queue_due(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                   std::string_view local_id);

// A retry 30 minutes ahead unless one is scheduled in the future or the
// document is stopped, has 10 attempts or left "PENDIENTE".
Result<void> schedule_fiscal_retry(const RequestCtx& ctx, db::Conn& c, FiscalTable table,
                                   std::string_view local_id);

// Counts the attempt with its back-off (none after the tenth, which stops
// the document), all or nothing.
Result<FiscalQueueSnapshot> begin_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, FiscalTable table,
                                                       std::string_view local_id);

// Undoes the count when the attempt did not reach the service, failed for
// want of a connection or was refused for good (which stops the document);
// clears the queue state once the document left "PENDIENTE". All or nothing.
Result<void> finish_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, FiscalTable table,
                                         std::string_view local_id, const FiscalQueueSnapshot& snapshot,
                                         const Result<json::Json>& result, bool request_sent);

}  // namespace mq::fiscal_run
