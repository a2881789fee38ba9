/*
 * Answers the check of a sales page with the fixed text kPullStepMissingText, without reading page
 * or database.
 */
#include "commands/pull_sales_page/pull_sales_page.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_sales_page {

Result<SalesPageOutcome> check_sales_page(db::Conn&, const json::Json&, const std::optional<std::string>&,
                                          std::string_view) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_sales_page
