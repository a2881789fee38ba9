/*
 * Answers the product window's claim, pending read, delta check and stock revision with the fixed
 * text kPullStepMissingText. No argument is read, so no claim is stored or cleared.
 */
#include "commands/pull_sync/pull_sync.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_sync {

// The failure differs from an empty optional, which is a success without a claim; callers must
// test the Result before the optional inside it.
Result<std::optional<PullAttemptClaim>> claim_pull_attempt(db::Conn&, const cloud::SyncSession&, std::int64_t,
                                                           bool) {
  return fixed_message_value(kPullStepMissingText);
}

Result<void> clear_pull_attempt(db::Conn&, const cloud::SyncSession&) {
  return fixed_message_value(kPullStepMissingText);
}

Result<std::optional<Pending>> read_pending_product_pull(db::Conn&, std::string_view, std::int64_t) {
  return fixed_message_value(kPullStepMissingText);
}

Result<std::optional<CheckedProductDelta>> check_product_delta(const json::Json&, const std::optional<Pending>&,
                                                               const std::optional<std::string>&, std::int64_t,
                                                               std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

Result<std::int64_t> read_channel_stock_revision(db::Conn&) { return fixed_message_value(kPullStepMissingText); }

}  // namespace mq::pull_sync
