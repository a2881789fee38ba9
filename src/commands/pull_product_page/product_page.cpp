#include "commands/pull_product_page/pull_product_page.hpp"
#include "core/error_texts.hpp"

namespace mq::pull_product_page {

Result<ProductPageOutcome> apply_product_page(db::Conn&, const json::Json&, std::int64_t, std::int64_t,
                                              std::string_view, const cloud::SyncSession&) {
  return fixed_message_value(kPullStepMissingText);
}

}  // namespace mq::pull_product_page
