/*
 * Answers a single sale as Failed, carrying kPullStepMissingText as its message; the connection is
 * not used.
 */
#include <string>

#include "commands/pull_sales_page/pull_sales_page.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_sales_page {

SingleSaleOutcome apply_single_sale(db::Conn&, const json::Json&, std::int64_t, std::string_view) {
  return {pull_sync::PulledSaleKind::Failed, std::string(kPullStepMissingText), {}};
}

}  // namespace mq::pull_sales_page
