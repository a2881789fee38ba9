#include "commands/returns/returnable.hpp"

#include <algorithm>

#include "core/db/query.hpp"

namespace mq::returns {

Result<double> returned_quantity(db::Conn& c, std::string_view sale_local_id, std::int64_t product_id) {
  auto sum = TRY(db::query_value<double>(c, kReturnReadError,
                                         "SELECT COALESCE(SUM(srd.quantity), 0) FROM sale_return_details_local srd "
                                         "JOIN sale_returns_local sr ON sr.local_id = srd.sale_return_local_id "
                                         "WHERE sr.sale_local_id = ?1 AND srd.product_id = ?2",
                                         sale_local_id, product_id));
  return sum.value_or(0.0);
}

Result<double> sold_quantity(db::Conn& c, std::string_view sale_detail_local_id, std::string_view sale_local_id,
                             std::int64_t product_id) {
  auto sold = TRY(db::query_value<double>(
      c, kReturnReadError,
      "SELECT quantity FROM sale_details WHERE local_id = ?1 AND sale_local_id = ?2 AND product_id = ?3",
      sale_detail_local_id, sale_local_id, product_id));
  return sold.value_or(0.0);
}

double returnable_quantity(double sold, double already_returned) {
  return std::max(0.0, sold - already_returned);
}

bool fits_returnable(double quantity, double sold, double already_returned) {
  return quantity <= returnable_quantity(sold, already_returned);
}

}  // namespace mq::returns
