// A signed-in shop through a day's business: the state the fault sweep's rows
// start from, built in stages (box, sale, purchase, expense) that the units'
// fixtures start their own tests at, and the helpers both write rows with:
// boxes, methods, a catalogue, clients, sales, suppliers, purchases and
// expenses written straight into their tables, and the request builders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {

class BusinessFixture : public ShopFixture {
 public:
  // Cashier 12's terminal "terminal-3", whose sales and payments the LAN
  // server takes under its session.
  static LanSessionContext terminal_session() {
    return {.device_id = "terminal-3", .user_id = 12, .empresa_id = kCompany};
  }

 protected:
  static constexpr const char* kDeviceId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  static constexpr std::int64_t kWarehouse = 2;
  static constexpr std::int64_t kCash = 31;
  static constexpr std::int64_t kCard = 32;
  static constexpr std::int64_t kStoreCredit = 39;
  static constexpr const char* kClock = "2025-03-01T14:05:09+00:00";

  // The stages, each over the ones before it.
  // Signed in, with a stored device id.
  void set_up_box_state();
  // Warehouse 2, a cash and a card method, the store-credit method.
  void set_up_sale_state();
  // The purchase permissions.
  void set_up_purchase_state();
  // The expense permissions, cash control off, the whole-second clock and
  // user 7 by name.
  void set_up_expense_state();
  // Every stage in turn: what the fault sweep's rows start from.
  void set_up_business_state();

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
  void add_client(const char* local_id, std::optional<std::int64_t> remote_id, const char* name, const char* dni,
                  int credit_available = 0);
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

  // A sale already stored, as creation, the pull and the fiscal answers leave
  // it: every column the list, the detail and the cancellation read; NULL
  // where an optional is empty.
  struct StoredSale {
    std::string local_id;
    std::string date = "2025-03-01T14:00:00+00:00";
    std::string created_at = "2025-03-01T14:00:00+00:00";
    double grand_total = 10;
    double paid_amount = 10;
    std::optional<double> retention_amount = 0.0;
    std::string payment_statut = "paid";
    std::string sri_state = "PENDIENTE";
    std::string sync_status = "local";
    std::string receipt_type = "00";
    std::int64_t user_id = kUser;
    std::int64_t empresa_id = kCompany;
    std::int64_t client_id = 0;
    std::optional<std::string> client_local_id = std::nullopt;
    std::optional<std::int64_t> remote_id = std::nullopt;
    std::optional<std::string> remote_ref = std::nullopt;
    std::optional<std::string> doc_name = std::nullopt;
    std::optional<std::string> clave_acceso = std::nullopt;
    std::optional<std::int64_t> sri_secuencial = std::nullopt;
    std::optional<std::int64_t> sri_secuencial_reserved = std::nullopt;
    std::optional<std::int64_t> sri_transmit_uncertain = std::nullopt;
    std::optional<std::int64_t> rucadicional_id = std::nullopt;
    std::optional<std::string> ride_pdf = std::nullopt;        // stored documents
    std::optional<std::string> xml_autorizado = std::nullopt;  // of the sale
    std::optional<std::string> origin = std::nullopt;
    std::optional<std::string> work_order_local_id = std::nullopt;
    std::optional<std::string> quotation_local_id = std::nullopt;
    std::optional<std::string> deleted_at = std::nullopt;
  };
  void store_sale(const StoredSale& sale);
  // A line of the sale in the product's unit unless one is given.
  void store_line(const std::string& sale_local_id, const std::string& line_local_id, std::int64_t product_id,
                  double quantity, std::optional<std::int64_t> sale_unit_id = std::nullopt,
                  const std::string& created_at = "2025-03-01T14:00:00+00:00");

  // SQL literals: quoted text, a number, or NULL.
  static std::string sql_value(const std::optional<std::string>& text);
  static std::string sql_value(const std::optional<std::int64_t>& number);
  static std::string sql_value(const std::optional<double>& number);
  // A text as written, in quotes, or NULL for a null pointer.
  static std::string sql_text(const char* value);

  struct StoredSupplier {
    std::string local_id;
    std::string name;
    std::optional<std::string> dni = std::nullopt;
    std::optional<std::int64_t> remote_id = std::nullopt;
    std::int64_t empresa_id = kCompany;
    std::optional<std::string> deleted_at = std::nullopt;
  };
  void store_supplier(const StoredSupplier& s);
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
  // The `request` of create_purchase into warehouse 2, its total as given.
  static json::Json purchase_request(const std::vector<json::Json>& lines, const std::vector<json::Json>& payments,
                                     double grand_total);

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
};

}  // namespace mq::testing
