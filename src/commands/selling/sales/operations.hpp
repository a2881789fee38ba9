// What the files of the sales unit share and no other unit calls: the
// reference sequence, the catalogue checks of a sale line, sale creation,
// and the unit's topic headers (rows, views, later payments).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/selling/sales/sale_payment.hpp"
#include "commands/selling/sales/sale_rows.hpp"
#include "commands/selling/sales/sale_views.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command {
struct LanCall;
}

namespace mq::sales {


// ---- the catalogue checks of a sale line (the caller holds the lock) ----
// Missing rows fall back as each says; a database failure is an error with
// its Spanish context, since every answer decides what is sold or taken.

// Whether the product's type is a service; a product without a row is not.
Result<bool> product_is_service(db::Conn& c, std::int64_t product_id);

struct ComboComponent {
  std::int64_t product_id = 0;
  double quantity = 0;
  std::optional<std::int64_t> unit_id;
};
// A combo's components in row order; rows that cannot be read are left out.
Result<std::vector<ComboComponent>> combo_components(db::Conn& c, std::int64_t combo_product_id);

// What a new sale reads of a line's product, in one look for all lines: its
// type, whether it may be sold, the company's catalogue cost, its lot flag,
// its stock in the selling warehouse and the catalogue's reference price in
// the line's sale unit. The line's checks, cost, stock take and reference
// price all read it from here.
struct LineProduct {
  std::string type_product;  // '' when absent or NULL
  bool sellable = false;     // present, active and not deleted
  // The company's live product; none otherwise.
  std::optional<sale_line_cost::CatalogueCost> catalogue;
  std::optional<std::int64_t> no_lots;
  // None without a stock row in the warehouse.
  std::optional<double> warehouse_qte;
  // Above 0 when there is one.
  std::optional<double> catalogue_pvp;
};
// A line as its product is read: the product and the line's sale unit.
struct LineKey {
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
};
// Every line's product in one statement, in the lines' order; none for a
// line whose product reads as more than one row.
Result<std::vector<std::optional<LineProduct>>> read_line_products(db::Conn& c, std::int64_t empresa_id,
                                                                   std::int64_t warehouse_id,
                                                                   const std::vector<LineKey>& lines);
// A line read_line_products left unread refuses with this.
inline constexpr std::string_view kUnreadLineProduct = "Error leyendo catálogo: el producto no se pudo leer";

// validate_sale_line_stock of a line whose product was read with
// read_line_products; the stock of a combo's components is read here.
Result<void> validate_read_line_stock(db::Conn& c, std::int64_t warehouse_id, std::int64_t product_id,
                                      const LineProduct& product, const std::optional<std::string>& product_name,
                                      std::int64_t skip_stock, const StockNeeds& needs, const StockNeeds& held);

// add_stock_needs of a line whose product type was read.
Result<void> add_stock_needs_of_type(db::Conn& c, StockNeeds& needs, std::int64_t product_id,
                                     std::string_view type_product, std::optional<std::int64_t> sale_unit_id,
                                     double quantity);

// The page's check of a line as it enters the cart, with the settings'
// skip-stock value, beside what the request company's open orders in the
// warehouse hold: null when it may be sold, else the refusal sentence.
Result<void> check_line_stock(const RequestCtx& ctx, db::Database& db, std::int64_t warehouse_id,
                              std::int64_t product_id, double quantity, std::optional<std::int64_t> sale_unit_id,
                              std::optional<std::string> product_name);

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

// ---- the steps a paired terminal runs (lan.cpp) ----

// The sale of a terminal: the lock, the creation and its answer as a JSON
// value. Runs on the LAN request's own thread, never on the page's workers.
Result<json::Json> lan_create_sale_task(db::Database& db, const RequestCtx& ctx, const CreateSaleRequest& request);
Result<json::Json> lan_create_sale(const command::LanCall& call);
Result<json::Json> lan_delete_sales(const command::LanCall& call);
Result<json::Json> lan_add_sale_payment(const command::LanCall& call);
Result<json::Json> lan_get_sales(const command::LanCall& call);
Result<json::Json> lan_get_sale_detail(const command::LanCall& call);

}  // namespace mq::sales
