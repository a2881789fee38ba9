// Stored sales with returns and refund payments written straight into their
// tables, for the commands that read and pay returns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/selling/sales/sale_fixture.hpp"

namespace mq::testing {

class ReturnFixture : public SaleFixture {
 protected:
  // The page's user makes returns and removes their refunds, as an
  // administrator does.
  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"Sale_Returns_add", "Sale_Returns_delete"});
  }
  struct StoredReturn {
    std::string local_id;
    std::string sale_local_id;
    double grand_total = 100;
    double paid_amount = 0;
    std::int64_t warehouse_id = kWarehouse;
    std::int64_t empresa_id = kCompany;
    std::optional<std::string> deleted_at = std::nullopt;
  };
  void store_return(const StoredReturn& r);
  void store_return_line(const std::string& return_local_id, const std::string& line_local_id,
                         std::int64_t product_id, double quantity);
  struct StoredRefund {
    std::string local_id;
    std::string return_local_id;
    double amount = 0;
    std::string ref;
    std::string date = "2025-03-01T10:00:00+00:00";
    std::string created_at = "2025-03-01T10:00:00+00:00";
    std::int64_t empresa_id = kCompany;
    std::optional<std::string> deleted_at = std::nullopt;
  };
  void store_refund(const StoredRefund& p);

  // Every table a refund payment may write.
  std::string refund_dump() {
    return dump({"payment_sale_returns_local", "sale_returns_local", "sales", "sync_events",
                 "advance_transactions_local"});
  }
};

}  // namespace mq::testing
