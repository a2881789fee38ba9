// A signed-in shop with a stored device id, for the cash-box commands: the
// money rows of a box period written straight into their tables, and a dump
// of every table a cash command may write. The boxes, the methods and the
// clock are the business fixture's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/business_fixture.hpp"

namespace mq::testing {

class CashFixture : public BusinessFixture {
 protected:
  void SetUp() override;

  // Money rows of a box period, written straight into their tables. A null
  // box or method is NULL; times are stored as given.
  void add_expense(const char* id, double amount, std::optional<std::int64_t> method, const char* metodo_pago,
                   const char* box, const char* created_at, const char* deleted_at = nullptr);
  void add_purchase_payment(const char* id, double amount, std::optional<std::int64_t> method, const char* box,
                            const char* created_at);
  void add_return(const char* id, double total, const char* box, const char* created_at, std::int64_t user,
                  const char* deleted_at = nullptr);
  // A refund payment of a return; its time is also its date.
  void add_refund(const char* id, const char* return_id, double amount, std::int64_t method, const char* box,
                  const char* created_at, const char* deleted_at = nullptr);
  void add_advance(const char* id, const char* kind, double amount, std::int64_t method, const char* box,
                   const char* created_at);
  void add_movement(const char* id, const char* box, const char* type, double amount, const char* created_at);

  // The cash tables and the outbox, for "nothing was written" checks.
  std::string cash_dump();
  // Makes every insert into the outbox fail.
  void break_outbox();
};

}  // namespace mq::testing
