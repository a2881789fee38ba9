// A signed-in shop ready to sell: warehouse 2, a cash and a card method, the
// store-credit method; lots, deposits and the dumps a sale is checked with.
// The catalogue, the clients, the stored sales and the cart builder are the
// business fixture's.
#pragma once

#include <cstdint>
#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"

namespace mq::testing {

class SaleFixture : public CashFixture {
 protected:
  void SetUp() override;

  void add_lot(const char* local_id, std::int64_t product_id, const char* expiration, double qty);
  void add_deposit(const char* client_local_id, double amount);

  // Every table a sale creation may write, app_meta included.
  std::string sale_dump();
  double stock_of(std::int64_t product_id);
};

}  // namespace mq::testing
