// A signed-in shop with sales that owe and their clients, written straight
// into the tables, for the receivables commands.
#pragma once

#include <cstdint>
#include <string>

#include "commands/cash/cash_register/cash_fixture.hpp"

namespace mq::testing {

class ReceivablesFixture : public CashFixture {
 protected:
  struct OwingSaleRow {
    const char* id;
    double total = 100;
    double paid = 0;
    double retention = 0;
    const char* state = "unpaid";
    std::int64_t client_id = 0;
    const char* client_local_id = nullptr;
    const char* remote_ref = nullptr;
    const char* date = "2025-02-01T10:00:00+00:00";
    std::int64_t empresa_id = kCompany;
    const char* created_at = "2025-02-01T10:00:00+00:00";
  };
  void add_owing_sale(const OwingSaleRow& row);
  void add_client(const char* local_id, std::int64_t remote_id, const char* name, const char* dni,
                  const char* phone = nullptr, std::int64_t empresa_id = kCompany, const char* dni_kind = "05");
  // The tables a payment writes, for "nothing was written" checks.
  std::string payment_dump();
};

}  // namespace mq::testing
