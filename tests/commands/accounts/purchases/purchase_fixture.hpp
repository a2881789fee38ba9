// A signed-in shop that buys: warehouse 2, the cash, card and store-credit
// methods, the purchase permissions, suppliers and stored purchases written
// straight into their tables, and a purchase request builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/sales/stored_sale_fixture.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

class PurchaseFixture : public StoredSaleFixture {
 protected:
  void SetUp() override;

  struct StoredSupplier {
    std::string local_id;
    std::string name;
    std::optional<std::string> dni = std::nullopt;
    std::optional<std::int64_t> remote_id = std::nullopt;
    std::int64_t empresa_id = kCompany;
    std::optional<std::string> deleted_at = std::nullopt;
  };
  void store_supplier(const StoredSupplier& s);
  void add_supplier_deposit(const std::string& supplier_local_id, double amount);
  // Units 12 ("*" 12) and 4 ("/" 4); products 10 and 11 (no lots) and 12
  // (lots), each with unit 1 and cost 1.
  void add_purchase_catalogue();

  struct StoredPurchase {
    std::string local_id;
    std::optional<std::string> supplier_local_id = std::nullopt;
    std::optional<std::string> invoice_number = std::nullopt;
    std::string date = "2025-03-01";
    std::string created_at = "2025-03-01T10:00:00+00:00";
    double grand_total = 100;
    double paid_amount = 0;
    std::string payment_statut = "unpaid";
    std::int64_t empresa_id = kCompany;
    std::int64_t warehouse_id = kWarehouse;
    std::optional<std::string> due_date = std::nullopt;
    std::optional<std::string> deleted_at = std::nullopt;
  };
  void store_purchase(const StoredPurchase& p);

  // One goods line of a product: quantity at cost, no tax.
  static json::Json purchase_line(std::int64_t product_id, double quantity, double cost);
  static json::Json purchase_payment(std::int64_t method, double amount);
  // The `request` of create_purchase into warehouse 2, its total as given.
  static json::Json purchase_request(const std::vector<json::Json>& lines, const std::vector<json::Json>& payments,
                                     double grand_total);

  // Every table a purchase write may change.
  std::string purchase_dump();
  // Makes every insert into the table fail with "escritura rechazada".
  void refuse_inserts_into(const std::string& table);
  void refuse_updates_of(const std::string& table);
};

}  // namespace mq::testing
