// Fields every sale record from the cloud shares, pulled sale or order.
#include "commands/selling/sales/sales.hpp"
#include "core/json/member_read.hpp"

namespace mq::sales {
namespace {

// Picks the date and the six amounts to keep from a pulled record; an amount member_number gives
// no value for counts as 0.
bool has_midnight_time(std::string_view date) {
  return date.find(" 00:00:00") != std::string_view::npos || date.find("T00:00:00") != std::string_view::npos;
}

}  // namespace

std::string pulled_sale_date(std::string_view pulled, const std::optional<std::string>& stored) {
  // A pulled " 00:00:00" against a stored " 14:30:00" keeps the whole stored text, its day
  // included; without a stored date the pulled one stands.
  if (has_midnight_time(pulled) && stored && !has_midnight_time(*stored)) return *stored;
  return std::string(pulled);
}

PulledSaleTotals read_pulled_sale_totals(const json::Json& record) {
  const auto amount = [&](const char* key) { return json::member_number(record, key).value_or(0); };
  return {amount("sub_total"), amount("tax_net"),  amount("grand_total"),
          amount("tax_rate"),  amount("discount"), amount("shipping")};
}

}  // namespace mq::sales
