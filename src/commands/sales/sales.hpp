// Sales: the request records, the local reference sequence, sale creation
// with its line checks, the row readers of stored sales and the cost
// functions of the reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sales/records.hpp"
#include "commands/sales/sale_payment.hpp"
#include "commands/sales/sale_rows.hpp"
#include "commands/sales/sale_views.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command {
class CommandTable;
}
namespace mq::startup {
class StartupSteps;
}

namespace mq::sales {

// ---- the sale reference: `sales.remote_ref` takes the next number of a
// local sequence (app_meta "next_sale_ref", the next number to hand out);
// references received from elsewhere raise it so none repeats ----

// The sent reference unchanged when it is usable (not blank, not starting
// with "#"); none when a new one must be allocated.
std::optional<std::string> usable_sale_ref(const std::optional<std::string>& ref);

// The next reference, zero-padded to five digits, already recorded as used.
// Runs on the caller's connection under its lock; writes one row.
Result<std::string> allocate_sale_ref(db::Conn& c, std::string_view now);

// Records that a numeric reference received from elsewhere is in use; never
// lowers the sequence. A reference that is not a run of digits changes nothing.
Result<void> advance_next_sale_ref(db::Conn& c, std::string_view ref, std::string_view now);

// ---- the catalogue checks of a sale line (the caller holds the lock) ----
// Missing rows fall back as each says; a database failure is an error with
// its Spanish context, since every answer decides what is sold or taken.

// Whether the product's type is a service; a product without a row is not.
Result<bool> product_is_service(db::Conn& c, std::int64_t product_id);

// The quantity in the product's own unit: multiplied by the sale unit's
// factor, or divided when its operator is "/". Unchanged without a sale unit,
// when it is the product's own unit, when the unit is missing or its factor
// is not above 0.
Result<double> unit_quantity_factor(db::Conn& c, std::int64_t product_id, std::optional<std::int64_t> sale_unit_id,
                                    double quantity);

struct ComboComponent {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::optional<std::int64_t> unit_id;
};
// A combo's components in row order; rows that cannot be read are left out.
Result<std::vector<ComboComponent>> combo_components(db::Conn& c, std::int64_t combo_product_id);

// `show_all_products` of the settings row: 1 switches the stock check off at
// the point of sale. 0 without a row or with NULL.
Result<std::int64_t> read_show_all_products(db::Conn& c);

// Whether the line may be sold: the product active and, unless skip_stock is
// 1, its stock (or each goods component's) in the warehouse. Product 0 is not
// checked. Answers the refusal sentence as the error.
Result<void> validate_sale_line_stock(db::Conn& c, std::int64_t warehouse_id, std::int64_t product_id,
                                      double quantity, std::optional<std::int64_t> sale_unit_id,
                                      const std::optional<std::string>& product_name, std::int64_t skip_stock);

// The page's check of a line as it enters the cart, with the settings'
// skip-stock value: null when it may be sold, else the refusal sentence.
Result<void> check_line_stock(db::Database& db, std::int64_t warehouse_id, std::int64_t product_id, double quantity,
                              std::optional<std::int64_t> sale_unit_id, std::optional<std::string> product_name);

// ---- the catalogue as the sale screen shows it (the caller holds the lock) ----

struct ProductPriceItem {
  std::int64_t remote_id = 0;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> unit_id;
  std::optional<std::string> unit_name;
  double price = 0;
  std::optional<double> pvp;
  std::optional<std::string> name;
  std::optional<double> min_amount;
  std::optional<double> max_amount;
  std::optional<std::string> operator_;
  std::optional<double> operator_value;
};

struct WarehouseStock {
  std::int64_t warehouse_id = 0;
  std::string warehouse_name;
  double qte = 0;
};

struct ProductInfo {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> codigo_aux;
  std::optional<std::string> description;
  std::optional<std::string> category_name;
  std::optional<std::string> brand_name;
  std::optional<std::string> type_product;
  std::optional<std::string> unit_name;
  double cost = 0;
  double unit_price = 0;
  double total_price = 0;
  double tax_percent = 0;
  std::string tax_method;
  double stock_qte = 0;
  std::optional<std::string> image_url;
  bool is_active = true;
  std::optional<std::string> sale_unit_name;
  std::optional<std::string> pricing_mode;
  bool prices_complete = false;
  std::vector<ProductPriceItem> prices;
  std::vector<WarehouseStock> stock_by_warehouse;
};

// The product card with its stock in `warehouse_id` and empty lists; none
// when no product has the id (deleted ones and other companies' included).
// An `is_active` that is not an integer shows as active.
Result<std::optional<ProductInfo>> read_product_card(db::Conn& c, std::int64_t product_id,
                                                     std::int64_t warehouse_id);

// What a price row without a usable unit shows instead: the product's unit
// name, else its sale unit name; `unit_id` only where the list stands the
// product's unit in for a price row without one.
struct PriceUnitFallback {
  std::optional<std::int64_t> unit_id;
  std::optional<std::string> unit_name;
  std::optional<std::string> sale_unit_name;
};
// The product's prices by id; unreadable rows left out.
Result<std::vector<ProductPriceItem>> read_product_prices(db::Conn& c, std::int64_t product_id,
                                                          const PriceUnitFallback& fallback);

// The product's stock in every warehouse that has a row for it and still
// exists, by warehouse name.
Result<std::vector<WarehouseStock>> read_stock_by_warehouse(db::Conn& c, std::int64_t product_id);

// A cancelled line's product as the restock reads it: its lot flag and type
// (0 and "" when NULL); none for an unknown product.
struct RestockLotFlag {
  std::int32_t sin_lote = 0;
  std::string type_product;
};
Result<std::optional<RestockLotFlag>> read_restock_lot_flag(db::Conn& c, std::int64_t product_id);

// The withholding tax codes by type then code (a NULL type first), NULL
// types and names as ""; unreadable rows left out.
Result<std::vector<TaxCode>> read_tax_codes(db::Conn& c);

// ---- sale creation ----

// The cart becomes a stored sale: the header, its lines with their stock and
// lots, its payments with store credit, the links of a billed work order or
// quotation and the `sale.created` event, all in one savepoint (inside the
// caller's transaction when there is one), the reference allocation
// included: a refusal or failure leaves nothing behind. The acting user is
// the request's, else the context's; the written rows carry the company of
// the session row. Answers the header as sent, with the reference and the
// fiscal route it was stored with.
Result<SaleItem> create_sale_on_conn(const RequestCtx& ctx, db::Guard& g, const CreateSaleRequest& request);
Result<SaleItem> create_sale(const RequestCtx& ctx, db::Database& db, CreateSaleRequest request);

// sale_is_service and sale_economic_cost, for the cost reports' SQL.
Result<void> register_sale_cost_functions(db::Conn& c);

void register_sales(command::CommandTable& t);
// Has every connection the program opens get the sale cost functions.
void register_sales_sql_functions(startup::StartupSteps& steps);

}  // namespace mq::sales
