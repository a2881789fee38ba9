// Reading open orders: the order cards of the open-order and kitchen lists,
// and one order with its full lines for the order screen. Nothing is
// written. Joined rows of company 0 serve every company, except for a
// PedidosYa order, which sees only its own company's rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/catalog/combos/combos.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::restaurant {

namespace {

// Expects the sales table under the alias s. Case and outer spaces are ignored, so ' PedidosYa '
// matches. The COALESCE keeps the result at 0 or 1: with a NULL origin the test would be NULL, and
// so would its NOT, which would drop the order from the lists.
constexpr std::string_view kPedidosYaOrder = "lower(trim(COALESCE(s.origin, ''))) = 'pedidosya'";

// `expr` when it holds text, else `otherwise`: a word stored as another kind
// of value reads as its default and never hides an order.
std::string text_or(const std::string& expr, std::string_view otherwise) {
  // Both arguments are pasted in as SQL, so a default word needs its own quotes, as in "'00'". An
  // integer 1 stored in receipt_type then reads as '00', and so does NULL, whose typeof is 'null'.
  return "CASE WHEN typeof(" + expr + ") = 'text' THEN " + expr + " ELSE " + std::string(otherwise) + " END";
}

// ?1 is the caller's company; `filter` picks the list, which `index` (the
// partial index of exactly that condition) walks.
std::string order_cards_sql(std::string_view filter, std::string_view index) {
  const std::string pya(kPedidosYaOrder);
  // The braces stand for the table alias that joined fills in.
  const std::string fallback = "(NOT " + pya + " AND {}.empresa_id IN (0, ?1))";
  // For "t" this gives (t.empresa_id = s.empresa_id OR (NOT ... AND t.empresa_id IN (0, ?1))). A
  // row of the order's own company is accepted for any order, and the second half adds the shared
  // and the caller's rows for orders that are not from PedidosYa.
  const auto joined = [&](std::string_view alias) {
    // Works on a copy, so that fallback keeps its braces for the next alias.
    std::string f = fallback;
    f.replace(f.find("{}"), 2, alias);
    std::string out = "(";
    out += alias;
    out += ".empresa_id = s.empresa_id OR " + f + ")";
    return out;
  };
  // The first name found wins: client by remote id, client by local id, the stored presentation of
  // a PedidosYa order, then the fixed word. A client_id of 0 skips the first lookup, so it cannot
  // match a client row whose remote_id is 0. Being subqueries, the lookups cannot multiply an
  // order's row. The json_valid test keeps malformed text away from json_extract, which would
  // raise an error and fail the whole list.
  const std::string client_name =
      "COALESCE((SELECT c.name FROM clients_local c WHERE s.client_id <> 0 AND c.remote_id = s.client_id AND " +
      joined("c") + " LIMIT 1), (SELECT c.name FROM clients_local c WHERE c.local_id = s.client_local_id AND " +
      joined("c") + " LIMIT 1), CASE WHEN " + pya +
      " THEN (SELECT json_extract(m.value, '$.client_name') FROM app_meta m WHERE m.key = 'order_presentation:' ||"
      " s.empresa_id || ':' || s.local_id AND json_valid(m.value)) END, 'CONSUMIDOR FINAL')";
  // INDEXED BY makes SQLite refuse the statement when the named index does not exist or cannot
  // serve the condition, so filter and index must change together with the schema. The left joins
  // keep an order that has no table. The space is reached through the table, so without a table
  // row there is no space name either.
  return "SELECT s.local_id AS sale_local_id, s.remote_ref AS remote_ref, t.name AS table_name,"
         " sp.name AS space_name, s.type_order AS type_order, " +
         text_or(client_name, "''") + " AS client_name,"
         " s.grand_total AS grand_total, s.restaurant_payment_flow AS restaurant_payment_flow,"
         " s.kitchen_status AS kitchen_status, s.is_cooking AS is_cooking, s.order_time AS order_time,"
         " s.created_at AS created_at, s.client_id AS client_id, s.client_local_id AS client_local_id,"
         " " + text_or("s.origin", "NULL") + " AS origin, s.remote_id AS remote_id, s.warehouse_id AS warehouse_id, " + pya +
         " AS own_company_only FROM sales s INDEXED BY " + std::string(index) +
         " LEFT JOIN tables_local t ON t.remote_id = s.table_id AND " + joined("t") +
         " LEFT JOIN spaces_local sp ON sp.remote_id = t.space_id AND " + joined("sp") +
         // "+": the company test must not take the company index, so that
         // the list walks the index of the open sales in its state.
         " WHERE (+s.empresa_id = ?1 OR (+s.empresa_id = 0 AND NOT " + pya + ")) AND s.deleted_at IS NULL AND " +
         std::string(filter) + " ORDER BY s.created_at ASC";
}

// ?1 the order, ?2 the caller's company, ?3 whether company 0 rows serve.
const std::string kCardLinesSql =
    "SELECT sd.local_id AS local_id, " + text_or("COALESCE(sd.product_name, p.name)", "'Producto'") +
    " AS product_name,"
    " sd.quantity AS quantity, sd.nota_res AS nota_res, sd.completed_res AS completed_res,"
    " sd.modifier_product AS modifier_product, p.impresora_logica_id AS logical_printer_id,"
    " lp.name AS logical_printer_name"
    " FROM sale_details sd"
    " LEFT JOIN products_local p ON p.remote_id = sd.product_id"
    "  AND (p.empresa_id = sd.empresa_id OR (?3 AND p.empresa_id IN (0, ?2)))"
    " LEFT JOIN logical_printers_local lp ON lp.remote_id = p.impresora_logica_id"
    "  AND (lp.empresa_id = sd.empresa_id OR (?3 AND lp.empresa_id IN (0, ?2)))"
    " WHERE sd.sale_local_id = ?1 AND (sd.empresa_id = ?2 OR (?3 AND sd.empresa_id = 0))"
    " ORDER BY sd.rowid";

// The card's columns: the card's own records, read with field tables of their
// own (the lines are read apart, the platform order is always null here). A
// lenient field takes only its own kind (a name only as text, a switch or an
// id only as an integer) and reads anything else as its default, so one odd
// stored value never hides an order.
struct CardLineColumns : ActiveOrderLine {};
constexpr auto json_record(const CardLineColumns*) {
  using R = CardLineColumns;
  return json::record_extending<R, ActiveOrderLine>("CardLineColumns", json::member<&R::completed_res>().as_lenient());
}

struct CardColumns : ActiveOrder {
  // A PedidosYa order sees only its own company's joined rows.
  bool own_company_only = false;
};
constexpr auto json_record(const CardColumns*) {
  using R = CardColumns;
  // The order_cards_sql query has no column for details or platform_order, so both are left out of
  // the reading. fetch_order_cards fills details afterwards from the second statement.
  return json::record_extending<R, ActiveOrder>(
      "CardColumns", json::member<&R::is_cooking>().as_lenient(), json::member<&R::client_id>().as_lenient(),
      json::member<&R::remote_id>().as_lenient(), json::member<&R::warehouse_id>().as_lenient(),
      json::member<&R::own_company_only>().as_lenient(), json::leaving_out<&R::details>(),
      json::leaving_out<&R::platform_order>());
}

// Works in two passes under one read guard: first all cards, then the lines of each card. A
// failure in either pass discards the list, so a caller never gets a partial one. It does not
// reject company 0 itself.
Result<std::vector<ActiveOrder>> fetch_order_cards(const RequestCtx& ctx, db::Database& db, std::string_view filter,
                                                   std::string_view index) {
  // The guard stays alive until the return, because the connection and both statements are used
  // through it.
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const auto failed = [](const Error& e) { return db::db_error("Error leyendo órdenes", e); };

  auto st = c.prepare(order_cards_sql(filter, index));
  if (!st.ok()) return failed(st.error());
  st->bind(1, empresa_id);
  // The columns are matched to the fields once, before the first step, and the mapping is used
  // again for each row.
  const auto card_columns = db::RecordColumns<CardColumns>::of(*st);
  if (!card_columns.ok()) return failed(card_columns.error());
  std::vector<ActiveOrder> cards;
  // Runs parallel to cards: entry i belongs to card i. The flag needs a place of its own because
  // ActiveOrder has no such field and the card loses it when stored.
  std::vector<bool> own_company_only;
  while (true) {
    const auto row = st->step();
    if (!row.ok()) return failed(row.error());
    if (!*row) break;
    auto card = card_columns->read(*st);
    if (!card.ok()) return failed(card.error());
    own_company_only.push_back(card->own_company_only);
    // The cast moves only the ActiveOrder part into the list and leaves the query-only flag
    // behind.
    cards.push_back(static_cast<ActiveOrder&&>(std::move(*card)));
  }

  // Every order is read before any line; the line statement comes back
  // from the connection's cache for each order.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    auto lines = c.prepare(kCardLinesSql);
    if (!lines.ok()) return failed(lines.error());
    // The third parameter is the flag reversed. A PedidosYa order has own_company_only true and
    // binds false, so only lines of the caller's company and products and printers of the line's
    // company are read. Another order binds true, and rows of company 0 serve as well.
    lines->bind(1, cards[i].sale_local_id).bind(2, empresa_id).bind(3, !own_company_only[i]);
    const auto line_columns = db::RecordColumns<CardLineColumns>::of(*lines);
    if (!line_columns.ok()) return failed(line_columns.error());
    while (true) {
      const auto row = lines->step();
      if (!row.ok()) return failed(row.error());
      if (!*row) break;
      auto line = line_columns->read(*lines);
      if (!line.ok()) return failed(line.error());
      cards[i].details.push_back(static_cast<ActiveOrderLine&&>(std::move(*line)));
    }
  }
  // No matching order gives an empty list, not an error. An order without lines stays in the list
  // with empty details.
  return cards;
}

// A line of the order screen; the amounts and words it can do without read
// as their defaults when stored oddly.
struct OrderLineColumns {
  // This and the next two amounts are not lenient: the SELECT turns NULL into 0 before they are
  // read. A column added here must also be named in the SELECT of load_restaurant_order.
  double discount_net = 0;
  double discount_distributed = 0;
  double individual_discount_on_subtotal = 0;
  std::optional<std::string> combo_selections_json;
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> parent_remote_id;
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  double quantity = 0;
  double unit_price = 0;
  // Read as none when stored as other than a number, and taken as 0.
  std::optional<double> tax_percent;
  // Can be a plain string because the SELECT passes it through text_or, which replaces NULL or a
  // value of another kind with '1'.
  std::string tax_method;
  std::optional<std::int64_t> tax_id;
  std::optional<double> discount;
  // Guarded by text_or in the same way, with '2' as the default.
  std::string discount_method;
  std::optional<std::int64_t> sale_unit_id;
  std::optional<std::string> type_product;
  std::optional<std::string> nota_res;
  bool completed_res = false;
  // Two cases end as 0 by different ways: the SELECT turns NULL into 0, while stored text reads as
  // none and becomes 0 in order_line_of.
  std::optional<double> total_price;
};
constexpr auto json_record(const OrderLineColumns*) {
  using R = OrderLineColumns;
  // A field not named here is read strictly. If such a read fails, load_restaurant_order returns
  // an error for the whole order instead of skipping the line.
  return json::record_of<R>("OrderLineColumns", json::member<&R::tax_percent>().as_lenient(),
                            json::member<&R::discount>().as_lenient(), json::member<&R::completed_res>().as_lenient(),
                            json::member<&R::total_price>().as_lenient());
}

// Takes over the strings of r, which must not be used afterwards. The combo selections are the
// only part that can fail; the rest is copying, moving and filling in zeros.
Result<RestaurantOrderLineInfo> order_line_of(OrderLineColumns&& r) {
  RestaurantOrderLineInfo l;
  l.discount_net = r.discount_net;
  l.discount_distributed = r.discount_distributed;
  l.individual_discount_on_subtotal = r.individual_discount_on_subtotal;
  const auto choices = TRY(combos::parse_combo_selections(r.combo_selections_json));
  // Follows whether the parse gave a value at all, not how many choices it holds. Without a value,
  // variantSelections keeps its default.
  l.has_combo_groups = choices.has_value();
  if (choices) l.variantSelections = *choices;
  l.remote_id = r.remote_id;
  l.parent_remote_id = r.parent_remote_id;
  l.local_id = std::move(r.local_id);
  l.product_id = r.product_id;
  l.product_name = std::move(r.product_name);
  l.product_code = std::move(r.product_code);
  l.quantity = r.quantity;
  l.unit_price = r.unit_price;
  l.tax_percent = r.tax_percent.value_or(0.0);
  l.tax_method = std::move(r.tax_method);
  l.tax_id = r.tax_id;
  l.discount = r.discount.value_or(0.0);
  l.discount_method = std::move(r.discount_method);
  l.sale_unit_id = r.sale_unit_id;
  l.type_product = std::move(r.type_product);
  l.nota_res = std::move(r.nota_res);
  l.completed_res = r.completed_res;
  l.total_price = r.total_price.value_or(0.0);
  return l;
}

// The order's own row; the words and amounts it can do without read as
// their defaults when stored oddly.
struct OrderHeaderColumns {
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::optional<std::int64_t> table_id;
  std::optional<std::string> type_order;
  // Never NULL by the time it is read: text_or in the header SELECT puts '00' in its place.
  // payment_statut is covered likewise with 'unpaid'.
  std::string receipt_type;
  std::optional<std::string> notes;
  // The amounts read as none when stored as other than a number, and are
  // taken as 0.
  std::optional<double> discount;
  std::optional<std::string> restaurant_payment_flow;
  std::string payment_statut;
  std::optional<double> grand_total;
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> delivery_platform_id;
  std::optional<double> shipping;
  std::optional<std::string> origin;
  // Not a column of sales: it is the result of the EXISTS test on sync_events.
  bool cloud_created = false;
};
constexpr auto json_record(const OrderHeaderColumns*) {
  using R = OrderHeaderColumns;
  return json::record_of<R>("OrderHeaderColumns", json::member<&R::discount>().as_lenient(),
                            json::member<&R::grand_total>().as_lenient(), json::member<&R::remote_id>().as_lenient(),
                            json::member<&R::delivery_platform_id>().as_lenient(),
                            json::member<&R::shipping>().as_lenient(), json::member<&R::cloud_created>().as_lenient());
}

// Finds the row by local id alone, without a company test, so the caller must have passed
// require_order_in_view first.
Result<RestaurantOrderInfo> read_order_header(const RequestCtx& ctx, db::Conn& c, const std::string& sale_local_id) {
  // The computed columns need their AS names, since the record is read by column name.
  // cloud_created is 1 when a 'sale.created' event for this order is recorded under the caller's
  // company, and 0 otherwise.
  auto st = TRY(c.prepare(
      "SELECT warehouse_id, client_id, table_id, type_order, " + text_or("receipt_type", "'00'") +
      " AS receipt_type, notes, discount, restaurant_payment_flow, " + text_or("payment_statut", "'unpaid'") +
      " AS payment_statut, grand_total, remote_id, delivery_platform_id, COALESCE(shipping, 0) AS shipping, origin,"
      " EXISTS(SELECT 1 FROM sync_events e WHERE e.empresa_id = ?2 AND e.local_entity_id = s.local_id"
      " AND e.type = 'sale.created') AS cloud_created"
      " FROM sales s WHERE local_id = ?1 AND deleted_at IS NULL"));
  // The company serves only the EXISTS test; it does not narrow the search for the order.
  st.bind(1, sale_local_id).bind(2, TRY(read_current_empresa_id(ctx, c)));
  const auto columns = TRY(db::RecordColumns<OrderHeaderColumns>::of(st));
  // Must go out unchanged, because load_restaurant_order recognises a missing order by this
  // error's message. A deleted order ends here too.
  if (!TRY(st.step())) return db::no_rows_error();
  auto r = TRY(columns.read(st));
  RestaurantOrderInfo o;
  // Taken from the argument, as the SELECT does not return the id.
  o.sale_local_id = sale_local_id;
  o.warehouse_id = r.warehouse_id;
  o.client_id = r.client_id;
  o.table_id = r.table_id;
  o.type_order = std::move(r.type_order);
  o.receipt_type = std::move(r.receipt_type);
  o.notes = std::move(r.notes);
  o.discount = r.discount.value_or(0.0);
  o.restaurant_payment_flow = std::move(r.restaurant_payment_flow);
  o.payment_statut = std::move(r.payment_statut);
  o.grand_total = r.grand_total.value_or(0.0);
  o.remote_id = r.remote_id;
  o.delivery_platform_id = r.delivery_platform_id;
  o.shipping = r.shipping.value_or(0.0);
  o.origin = std::move(r.origin);
  o.cloud_created = r.cloud_created;
  return o;
}

}  // namespace

Result<std::vector<ActiveOrder>> fetch_active_orders(const RequestCtx& ctx, db::Database& db) {
  {
    // The guard ends with this block, before fetch_order_cards takes its own, so this call never
    // holds two at once.
    auto g = TRY(db.read());
    // Only the failure matters here: without an active company the list is refused instead of
    // being read for company 0.
    TRY(order_company(ctx, g.conn()));
  }
  // The state words must stay the same as in kOpenOrder below, or a listed order could miss the
  // quick check in require_order_in_view.
  return fetch_order_cards(ctx, db, "s.statut IN ('Ordenado', 'pendiente')", "idx_sales_open_orders");
}

// Goes by kitchen status alone, so an order whose statut is no longer open still shows while its
// kitchen status is pending or preparing. Unlike fetch_active_orders, it makes no separate check
// for an active company.
Result<std::vector<ActiveOrder>> fetch_kitchen_orders(const RequestCtx& ctx, db::Database& db) {
  return fetch_order_cards(ctx, db, "s.kitchen_status IN ('pending', 'preparing')", "idx_sales_kitchen_orders");
}

// Decides in two steps. An order that belongs in the open or the kitchen list is accepted by one
// query; anything else, such as a closed order, is left to the general rule for sales.
Result<void> require_order_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  // Built once, on the first call. It repeats the company rule of order_cards_sql: the caller's
  // own orders, plus those of company 0 unless they come from PedidosYa.
  static const std::string kOpenOrder =
      "SELECT 1 FROM sales s WHERE s.local_id = ?1 AND s.deleted_at IS NULL AND (s.empresa_id = ?2 OR "
      "(s.empresa_id = 0 AND NOT " + std::string(kPedidosYaOrder) + ")) AND (s.statut IN ('Ordenado', 'pendiente') "
      "OR s.kitchen_status IN ('pending', 'preparing'))";
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (TRY(db::query_exists(c, "Error leyendo la orden", kOpenOrder, std::string(sale_local_id), empresa_id))) {
    return {};
  }
  auto seen = sales::require_sale_in_view(ctx, c, sale_local_id);
  // Only the wording changes, from sale to order. The NotFound kind is kept for callers that test
  // it, and other errors pass through as they are.
  if (!seen.ok() && seen.error().kind == ErrorKind::NotFound) return Error{"Orden no encontrada", ErrorKind::NotFound};
  return seen;
}

// A line has no rule of its own: the SELECT finds the sale it belongs to, and
// require_order_in_view decides for that sale.
Result<void> require_order_line_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view detail_local_id) {
  return command::decide_by_parent(ctx, c, detail_local_id, "Error leyendo detalle",
                                   "SELECT sale_local_id FROM sale_details WHERE local_id = ?1", require_order_in_view);
}

Result<RestaurantOrderInfo> load_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                                  std::string sale_local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // The session is checked first, then the view, and only then is anything read. The header and
  // line queries filter by the order's id alone and rely on this order of steps.
  TRY(order_company(ctx, c));
  TRY(require_order_in_view(ctx, c, sale_local_id));
  auto header = read_order_header(ctx, c, sale_local_id);
  if (!header.ok()) {
    // The missing row is told apart by comparing message texts, so read_order_header must not wrap
    // that error. Any other failure is reported as a read error.
    if (header.error().message == db::no_rows_error().message) return Error{"Orden no encontrada"};
    return db::db_error("Error leyendo la orden", header.error());
  }
  RestaurantOrderInfo order = std::move(*header);

  // Unlike the cards, the lines take product_name as stored, with no fallback to the product
  // table. Ordering by rowid gives the lines the same sequence as on the cards.
  auto st = c.prepare(
      "SELECT COALESCE(discount_net,0) AS discount_net, COALESCE(discount_distributed,0) AS discount_distributed,"
      " COALESCE(individual_discount_on_subtotal,0) AS individual_discount_on_subtotal, combo_selections_json, remote_id, parent_remote_id, local_id, product_id, product_name, product_code,"
      " quantity, unit_price, tax_percent, " + text_or("tax_method", "'1'") + " AS tax_method, tax_id, discount, " +
      text_or("discount_method", "'2'") + " AS discount_method, sale_unit_id,"
      " type_product, nota_res, completed_res, COALESCE(total_price, 0) AS total_price"
      " FROM sale_details WHERE sale_local_id = ?1 ORDER BY rowid");
  if (!st.ok()) return db::db_error("Error leyendo los platos de la orden", st.error());
  st->bind(1, sale_local_id);
  const auto line_columns = db::RecordColumns<OrderLineColumns>::of(*st);
  if (!line_columns.ok()) return db::db_error("Error leyendo los platos de la orden", line_columns.error());
  while (true) {
    const auto row = st->step();
    if (!row.ok()) return db::db_error("Error leyendo los platos de la orden", row.error());
    if (!*row) break;
    auto columns = line_columns->read(*st);
    if (!columns.ok()) return Error{"Error leyendo selecciones de combo: " + columns.error().message};
    auto line = order_line_of(std::move(*columns));
    if (!line.ok()) return Error{"Error leyendo selecciones de combo: " + line.error().message};
    order.details.push_back(std::move(*line));
  }

  // An order without an origin compares unequal here, so it skips the lookup.
  if (order.origin == std::optional<std::string>("pedidosya")) {
    const json::Json presentation =
        TRY(read_order_presentation(c, TRY(read_current_empresa_id(ctx, c)), sale_local_id));
    // The presentation is JSON null when nothing readable is stored. In that case, or when the
    // note is absent or not a string, customer_note keeps its default and the order still loads.
    if (presentation.is_object()) {
      const auto note = presentation.find("customer_note");
      if (note != presentation.end() && note->is_string()) order.customer_note = note->get<std::string>();
    }
  }
  return order;
}

}  // namespace mq::restaurant
