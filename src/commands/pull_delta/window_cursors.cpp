#include "commands/pull_delta/pull_delta.hpp"
#include "commands/pull_sync/pull_sync.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_delta {

Result<PullCursors> read_pull_cursors(db::Conn&) { return fixed_message_value(kPullStepMissingText); }

Result<void> schedule_product_retry_clock(const pull_sync::PullAttemptClaim&, db::Conn&, const cloud::SyncSession&,
                                          std::int64_t) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_delta
