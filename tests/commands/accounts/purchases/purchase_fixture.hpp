// A signed-in shop that buys: warehouse 2, the cash, card and store-credit
// methods, the purchase permissions; supplier deposits, payments of a
// purchase request, the dump of a purchase write and refused writes. The
// suppliers, stored purchases and the purchase request are the business
// fixture's.
#pragma once

#include <cstdint>
#include <string>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

class PurchaseFixture : public SaleFixture {
 protected:
  void SetUp() override;

  void add_supplier_deposit(const std::string& supplier_local_id, double amount);
  static json::Json purchase_payment(std::int64_t method, double amount);

  // Every table a purchase write may change.
  std::string purchase_dump();
  // Makes every insert into the table fail with "escritura rechazada".
  void refuse_inserts_into(const std::string& table);
  void refuse_updates_of(const std::string& table);
};

}  // namespace mq::testing
