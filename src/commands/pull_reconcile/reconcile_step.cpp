/*
 * Answers reconcile_products with the fixed text kPullStepMissingText; token, database, client and
 * session stay unused, so nothing is requested or written.
 */
#include "commands/pull_reconcile/pull_reconcile.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_reconcile {

Result<void> reconcile_products(const std::string&, const std::string&, db::Database&, const cloud::HttpClient&,
                                const cloud::SyncSession&) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_reconcile
