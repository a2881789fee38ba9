/*
 * Answers success to an adoption call without using any of its arguments, the database included.
 */
#include "commands/sales_channels/sales_channels.hpp"

namespace mq::sales_channels {

Result<void> adopt_sales_channels(const RequestCtx&, db::Database&, const json::Json&, std::string_view,
                                  std::string_view) {
  return success();
}

}  // namespace mq::sales_channels
