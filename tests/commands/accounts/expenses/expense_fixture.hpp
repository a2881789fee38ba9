// A signed-in shop that spends: warehouse 2, the expense permissions, user 7
// by name, a whole-second clock, expenses written straight into their table
// and the dumps that show nothing else moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/accounts/purchases/purchase_fixture.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

class ExpenseFixture : public PurchaseFixture {
 protected:
  static constexpr const char* kClock = "2025-03-01T14:05:09+00:00";
  void SetUp() override;

  // The `request` of create_expense: 20 for " Pago de luz " in warehouse 2
  // under category -3, the overrides merged over it.
  static json::Json expense_request(const json::Json& overrides = json::Json::object());

  struct StoredExpense {
    std::string local_id;
    std::optional<std::string> ref = std::nullopt;
    std::string details = "Compra de hielo";
    std::int64_t empresa_id = kCompany;
    std::int64_t user_id = kUser;
    std::optional<std::int64_t> remote_id = std::nullopt;
    std::string created_at = "2025-03-01T10:00:00+00:00";
    std::optional<std::string> deleted_at = std::nullopt;
    std::int64_t warehouse_id = kWarehouse;
    std::optional<std::int64_t> expense_category_id = std::nullopt;
  };
  void store_expense(const StoredExpense& e);
  std::string expense_dump();
};

}  // namespace mq::testing
