// A signed-in shop ready to sell: warehouse 2, a cash and a card method, the
// store-credit method, a catalogue written straight into the tables, and a
// cart builder whose defaults make a valid cash sale of the lines given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/cash/cash_register/cash_fixture.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

class SaleFixture : public CashFixture {
 public:
  // Cashier 12's terminal "terminal-3", whose sales and payments the LAN
  // server takes under its session.
  static LanSessionContext terminal_session() {
    return {.device_id = "terminal-3", .user_id = 12, .empresa_id = kCompany};
  }

 protected:
  static constexpr std::int64_t kWarehouse = 2;
  static constexpr std::int64_t kCash = 31;
  static constexpr std::int64_t kCard = 32;
  static constexpr std::int64_t kStoreCredit = 39;

  void SetUp() override;

  struct ProductRow {
    std::int64_t id;
    const char* name;
    const char* type = "1";
    std::optional<std::int64_t> unit_id = std::nullopt;
    double cost = 0;
    std::optional<double> stock = std::nullopt;  // none: no stock row
    int sin_lote = 1;
    int is_active = 1;
  };
  void add_product(const ProductRow& p);
  void add_unit(std::int64_t id, const char* op, double value);
  void add_lot(const char* local_id, std::int64_t product_id, const char* expiration, double qty);
  void add_client(const char* local_id, std::optional<std::int64_t> remote_id, const char* name, const char* dni,
                  int credit_available = 0);
  void add_deposit(const char* client_local_id, double amount);
  // A live work order of warehouse 2; billed when it names a sale.
  void add_work_order(const char* local_id, const char* sale_local_id = nullptr);

  // One cart line of `quantity` at `price` each, no tax, no discount.
  static json::Json line(const char* local_id, std::int64_t product_id, double quantity, double price);
  // A payment of `amount` with the method.
  static json::Json payment(const char* local_id, std::int64_t method, double amount, double change = 0);
  // The `request` of create_sale: a "00" sale of the lines, its total their
  // sum, paid with the payments given.
  static json::Json sale_request(const char* local_id, const std::vector<json::Json>& lines,
                                 const std::vector<json::Json>& payments);
  static double lines_total(const json::Json& request);

  // Every table a sale creation may write, app_meta included.
  std::string sale_dump();
  double stock_of(std::int64_t product_id);
};

}  // namespace mq::testing
