// A signed-in shop with a stored device id, for the cash-box commands: the
// cash control switch, boxes and their rows written straight into the
// tables, the clock, and a dump of every table a cash command may write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/catalog/products/shop_fixture.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

class CashFixture : public ShopFixture {
 protected:
  static constexpr const char* kDeviceId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

  void SetUp() override;

  void set_clock(const char* rfc3339);
  // `control_caja` of the settings row.
  void set_cash_control(int value);
  // A box row as the cash commands and the cloud write them.
  void insert_box(const std::string& local_id, std::int64_t user_id, const std::string& opened_at,
                  std::int64_t empresa_id = kCompany, int status = 0, const char* deleted_at = nullptr,
                  double opening_amount = 0, std::optional<std::int64_t> remote_id = std::nullopt);
  // Cash control on and the user's box open since eight: the money commands
  // stamp it on what they take in or pay out (the fault sweep runs them on
  // this too).
  void open_box(const char* local_id = "b1", double opening_amount = 0,
                std::optional<std::int64_t> remote_id = std::nullopt);

  static json::Json open_request(double opening_amount, std::int64_t warehouse_id,
                                 std::optional<std::int64_t> cash_management_id = std::nullopt);
  static json::Json movement_request(const char* type, double amount);

  // Money rows of a box period, written straight into their tables. A null
  // box or method is NULL; times are stored as given.
  struct PaymentRow {
    const char* id;
    const char* sale;
    std::int64_t method;
    double amount;
    const char* box;
    const char* created_at;
    std::int64_t user;
    const char* deleted_at = nullptr;
  };
  void add_method(std::int64_t id, const char* name, const char* tipo_pago, bool active = true);
  void add_sale(const char* id, std::int64_t user, const char* date, double total, const char* deleted_at = nullptr);
  void add_payment(const PaymentRow& row);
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
