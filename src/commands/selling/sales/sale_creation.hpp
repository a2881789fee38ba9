// The steps of a sale's creation after its header row exists, shared by the
// files of the creation only: the lines with their stock and lots, the
// payments with store credit, and the `sale.created` event. Each runs on the
// connection of the creation's savepoint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/selling/sales/records.hpp"
#include "core/result.hpp"

namespace mq::sales {

// What every step writes with: the stored sale and the operation's time.
struct SaleWrite {
  std::string_view sale_local_id;
  std::int64_t empresa_id = 0;
  std::int64_t warehouse_id = 0;
  std::int64_t acting_user = 0;
  std::string_view now;
  bool bills_work_order = false;
};

struct LineProduct;

// Stores each line with its resolved cost (given back in `details`), takes
// its stock and lots unless the sale bills a work order, then records the
// sale's reference savings. `products` are the lines' products as read
// before anything of the sale was written.
Result<void> write_sale_lines(db::Conn& c, const SaleWrite& w, std::vector<SaleDetailItem>& details,
                              const std::vector<LineProduct>& products,
                              const std::vector<sale_line_cost::LineCost>& costs);

// Stores the payments in order, consuming store credit. The sale's row holds
// their amount and state from its insert (new_sale_paid_state).
Result<void> write_sale_payments(db::Conn& c, const SaleWrite& w, const SaleItem& sale,
                                 const std::vector<PaymentItem>& payments, const cash_register::OpenBoxIds& box);

struct SaleEvent {
  std::string_view event_id;
  std::string_view device_id;
};
// The `sale.created` payload as stored and hashed: the header, the lines with
// their discount as an amount, the payments with their change as
// `change_amount`, the acting user and the box they were taken in.
std::string sale_created_payload_text(const SaleWrite& w, const SaleEvent& event, const SaleItem& stored_sale,
                                      const std::vector<SaleDetailItem>& details,
                                      const std::vector<PaymentItem>& payments,
                                      const cash_register::OpenBoxIds& box);
// The `sale.created` outbox row of the stored sale.
Result<void> write_sale_created_event(db::Conn& c, const SaleWrite& w, const SaleEvent& event,
                                      const SaleItem& stored_sale, const std::vector<SaleDetailItem>& details,
                                      const std::vector<PaymentItem>& payments,
                                      const cash_register::OpenBoxIds& box);

}  // namespace mq::sales
