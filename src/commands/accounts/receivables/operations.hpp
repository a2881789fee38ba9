// The receivables screen commands, for the unit's binding table. The page
// bodies take the connection whose lock the caller holds, for the LAN road
// too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/accounts/receivables/records.hpp"
#include "commands/selling/sales/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::receivables {

struct ReceivablesQuery {
  std::string search;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
  std::string sort_by;
  std::string sort_order;
};

// One page of the session company's open receivables; none without a company.
// perPage is bounded to 1 through 100, page raised to 1. A failed count
// answers total 0.
Result<ReceivablesPage> receivables_page_on(const RequestCtx& ctx, db::Conn& c, const ReceivablesQuery& query);

Result<ReceivablesPage> get_receivables(const RequestCtx& ctx, db::Database& db, std::string search,
                                        std::int32_t page, std::int32_t per_page, std::string sort_by,
                                        std::string sort_order);
Result<std::vector<ReceivableRow>> get_receivables_by_client(const RequestCtx& ctx, db::Database& db,
                                                             std::optional<std::int64_t> client_id,
                                                             std::optional<std::string> client_local_id);

// The sale's live payments, newest first, each with what may still be
// corrected on it.
Result<std::vector<sales::SaleDetailPayment>> get_sale_payments(const RequestCtx& ctx, db::Database& db,
                                                                std::string sale_local_id);

// One payment on a sale that owes: the row, the store credit it uses, the
// sale's paid amount and state, and its `payment.created` event, all or
// nothing.
Result<ReceivablePaymentResult> register_receivable_payment(const RequestCtx& ctx, db::Database& db,
                                                            ReceivablePaymentRequest request);
// A grouped collection under one group id, all or nothing: a payment that
// fails leaves none of the list recorded.
Result<std::vector<ReceivablePaymentResult>> register_batch_payments(const RequestCtx& ctx, db::Database& db,
                                                                     BatchPaymentRequest request);

// A payment reminder of the sale to the number, by WhatsApp through the
// cloud; answers the cloud's confirmation.
Result<std::string> send_receivable_reminder_whatsapp(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                                      std::string number, std::string message);

}  // namespace mq::receivables
