// Reading open orders: the order cards of the open-order and kitchen lists,
// and one order with its full lines for the order screen. Nothing is
// written. Joined rows of company 0 serve every company, except for a
// PedidosYa order, which sees only its own company's rows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/combos/combos.hpp"
#include "commands/restaurant/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_read.hpp"

namespace mq::restaurant {

namespace {

// It reads alias s, so a query using it must name sales s. Case and outer spaces are ignored: '
// PedidosYa ' matches. A null origin becomes '' and the test is false, not null; otherwise NOT of
// it would also be null and an order without origin would lose its company 0 rows.
constexpr std::string_view kPedidosYaOrder = "lower(trim(COALESCE(s.origin, ''))) = 'pedidosya'";

// ?1 is the caller's company; `filter` picks the list.
std::string order_cards_sql(std::string_view filter) {
  // The filter is pasted into the statement as SQL text, so it must be a fixed condition on alias
  // s, as both callers pass, and never a value from the page.
  const std::string pya(kPedidosYaOrder);
  const std::string fallback = "(NOT " + pya + " AND {}.empresa_id IN (0, ?1))";
  // Builds the company test of one joined table. For alias t it gives "(t.empresa_id =
  // s.empresa_id OR (NOT <PedidosYa> AND t.empresa_id IN (0, ?1)))": the sale's own company always
  // matches, the wider choice only for ordinary orders.
  const auto joined = [&](std::string_view alias) {
    std::string f = fallback;
    f.replace(f.find("{}"), 2, alias);
    std::string out = "(";
    out += alias;
    out += ".empresa_id = s.empresa_id OR " + f + ")";
    return out;
  };
  // The column order is a contract: read_card takes 0 to 16 by position and fetch_order_cards
  // takes 17, the PedidosYa test. The client name is the first hit of four: the client by remote
  // id (client_id 0 means none), the client by local id, the name kept in app_meta for a PedidosYa
  // order, then 'CONSUMIDOR FINAL'. A new column belongs at the end, or the readers must move with
  // it.
  return "SELECT s.local_id, s.remote_ref, t.name, sp.name, s.type_order,"
         " COALESCE((SELECT c.name FROM clients_local c WHERE s.client_id <> 0 AND c.remote_id = s.client_id AND " +
         joined("c") + " LIMIT 1), (SELECT c.name FROM clients_local c WHERE c.local_id = s.client_local_id AND " +
         joined("c") + " LIMIT 1), CASE WHEN " + pya +
         " THEN (SELECT json_extract(m.value, '$.client_name') FROM app_meta m WHERE m.key = 'order_presentation:' ||"
         " s.empresa_id || ':' || s.local_id AND json_valid(m.value)) END, 'CONSUMIDOR FINAL'),"
         " s.grand_total, s.restaurant_payment_flow, s.kitchen_status, s.is_cooking, s.order_time, s.created_at,"
         " s.client_id, s.client_local_id, s.origin, s.remote_id, s.warehouse_id, " + pya +
         " FROM sales s"
         " LEFT JOIN tables_local t ON t.remote_id = s.table_id AND " + joined("t") +
         " LEFT JOIN spaces_local sp ON sp.remote_id = t.space_id AND " + joined("sp") +
         // "+": the company test must not take the company index, so that
         // the list walks the index of the open sales in its state.
         " WHERE (+s.empresa_id = ?1 OR (+s.empresa_id = 0 AND NOT " + pya + ")) AND s.deleted_at IS NULL AND " +
         std::string(filter) + " ORDER BY s.created_at ASC";
}

// ?1 the order, ?2 the caller's company, ?3 whether company 0 rows serve.
constexpr std::string_view kCardLinesSql =
    "SELECT sd.local_id, COALESCE(sd.product_name, p.name, 'Producto'), sd.quantity, sd.nota_res, sd.completed_res,"
    " sd.modifier_product, p.impresora_logica_id, lp.name"
    " FROM sale_details sd"
    " LEFT JOIN products_local p ON p.remote_id = sd.product_id"
    "  AND (p.empresa_id = sd.empresa_id OR (?3 AND p.empresa_id IN (0, ?2)))"
    " LEFT JOIN logical_printers_local lp ON lp.remote_id = p.impresora_logica_id"
    "  AND (lp.empresa_id = sd.empresa_id OR (?3 AND lp.empresa_id IN (0, ?2)))"
    " WHERE sd.sale_local_id = ?1 AND (sd.empresa_id = ?2 OR (?3 AND sd.empresa_id = 0))"
    " ORDER BY sd.rowid";

// The three card_ helpers look at the type of the stored value, since SQLite lets a column hold
// other types than declared. A value of another type counts as absent, where the TRY reads below
// make the whole list fail.
std::optional<std::string> card_text_or_null(const db::Stmt& st, int col) {
  return st.column_type(col) == db::ColType::Text ? st.opt_text(col) : std::nullopt;
}
std::optional<std::int64_t> card_int_or_null(const db::Stmt& st, int col) {
  return st.column_type(col) == db::ColType::Integer ? st.opt_int64(col) : std::nullopt;
}
// Only a non-zero integer is true; null and the text '1' are both false.
bool card_flag_or_false(const db::Stmt& st, int col) {
  return st.column_type(col) == db::ColType::Integer && st.int64(col) != 0;
}

// Reads by position from kCardLinesSql, so the two change together.
Result<ActiveOrderLine> read_card_line(const db::Stmt& st) {
  ActiveOrderLine l;
  l.local_id = TRY(db::read_text(st, 0));
  // The SQL already replaces a null name; this default covers a stored name that is not text.
  l.product_name = card_text_or_null(st, 1).value_or("Producto");
  l.quantity = TRY(db::read_real(st, 2));
  l.nota_res = TRY(db::read_opt_text(st, 3));
  l.completed_res = card_flag_or_false(st, 4);
  l.modifier_product = TRY(db::read_opt_text(st, 5));
  l.logical_printer_id = TRY(db::read_opt_int(st, 6));
  l.logical_printer_name = TRY(db::read_opt_text(st, 7));
  return l;
}

// Local id, total and creation time are required: if one cannot be read, the error goes up and no
// list is answered. The card_ reads let a card through with a default or an unset field instead.
Result<ActiveOrder> read_card(const db::Stmt& st) {
  ActiveOrder o;
  o.sale_local_id = TRY(db::read_text(st, 0));
  o.remote_ref = TRY(db::read_opt_text(st, 1));
  o.table_name = TRY(db::read_opt_text(st, 2));
  o.space_name = TRY(db::read_opt_text(st, 3));
  o.type_order = TRY(db::read_opt_text(st, 4));
  o.client_name = card_text_or_null(st, 5).value_or("");
  o.grand_total = TRY(db::read_real(st, 6));
  o.restaurant_payment_flow = TRY(db::read_opt_text(st, 7));
  o.kitchen_status = TRY(db::read_opt_text(st, 8));
  o.is_cooking = card_flag_or_false(st, 9);
  o.order_time = TRY(db::read_opt_text(st, 10));
  o.created_at = TRY(db::read_text(st, 11));
  // 0 stands for no client, the same meaning the name lookup in order_cards_sql gives it.
  o.client_id = card_int_or_null(st, 12).value_or(0);
  o.client_local_id = TRY(db::read_opt_text(st, 13));
  o.origin = card_text_or_null(st, 14);
  o.remote_id = card_int_or_null(st, 15);
  o.warehouse_id = card_int_or_null(st, 16);
  return o;
}

Result<std::vector<ActiveOrder>> fetch_order_cards(const RequestCtx& ctx, db::Database& db, std::string_view filter) {
  // Held until the return, so the cards and their lines are read under one hold of the database. A
  // caller must have released its own hold first.
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const auto failed = [](const Error& e) { return db::db_error("Error leyendo órdenes", e); };

  auto st = c.prepare(order_cards_sql(filter));
  if (!st.ok()) return failed(st.error());
  st->bind(1, empresa_id);
  std::vector<ActiveOrder> cards;
  // Runs parallel to cards: entry i belongs to cards[i]. Both grow only after a card was read, so
  // the indexes stay in step.
  std::vector<bool> own_company_only;
  while (true) {
    const auto row = st->step();
    if (!row.ok()) return failed(row.error());
    if (!*row) break;
    auto card = read_card(*st);
    if (!card.ok()) return failed(card.error());
    cards.push_back(std::move(*card));
    // Column 17 is the PedidosYa test, 1 or 0. It is kept beside the card because the line query
    // needs it after this statement has moved on.
    own_company_only.push_back(st->int64(17) != 0);
  }

  // Every order is read before any line; the line statement comes back
  // from the connection's cache for each order.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    auto lines = c.prepare(kCardLinesSql);
    if (!lines.ok()) return failed(lines.error());
    // ?3 is the opposite of the flag. For a caller of company 5, an ordinary order passes 1 and
    // takes lines of companies 5 and 0; a PedidosYa order passes 0 and takes those of company 5
    // alone. Products and printers follow the same switch.
    lines->bind(1, cards[i].sale_local_id).bind(2, empresa_id).bind(3, !own_company_only[i]);
    while (true) {
      const auto row = lines->step();
      if (!row.ok()) return failed(row.error());
      if (!*row) break;
      auto line = read_card_line(*lines);
      // One unreadable line fails the whole list, so an order is never shown with a dish silently
      // left out.
      if (!line.ok()) return failed(line.error());
      cards[i].details.push_back(std::move(*line));
    }
  }
  return cards;
}

// Positions follow the SELECT in load_restaurant_order. Identity, quantity and unit price must be
// readable; tax and discount settings fall back to a default, so a line lacking them still opens.
Result<RestaurantOrderLineInfo> read_order_line(const db::Stmt& st) {
  RestaurantOrderLineInfo l;
  l.discount_net = TRY(db::read_real(st, 0));
  l.discount_distributed = TRY(db::read_real(st, 1));
  l.individual_discount_on_subtotal = TRY(db::read_real(st, 2));
  // Text that does not parse as combo choices is an error. When the parse yields no choices,
  // has_combo_groups is false and variantSelections keeps its initial state.
  const auto choices = TRY(combos::parse_combo_selections(TRY(db::read_opt_text(st, 3))));
  l.has_combo_groups = choices.has_value();
  if (choices) l.variantSelections = *choices;
  l.remote_id = TRY(db::read_opt_int(st, 4));
  l.parent_remote_id = TRY(db::read_opt_int(st, 5));
  l.local_id = TRY(db::read_text(st, 6));
  l.product_id = TRY(db::read_int(st, 7));
  l.product_name = TRY(db::read_opt_text(st, 8));
  l.product_code = TRY(db::read_opt_text(st, 9));
  l.quantity = TRY(db::read_real(st, 10));
  l.unit_price = TRY(db::read_real(st, 11));
  l.tax_percent = db::or_value(db::read_real(st, 12), 0.0);
  l.tax_method = db::or_value(db::read_text(st, 13), "1");
  l.tax_id = TRY(db::read_opt_int(st, 14));
  l.discount = db::or_value(db::read_real(st, 15), 0.0);
  l.discount_method = db::or_value(db::read_text(st, 16), "2");
  l.sale_unit_id = TRY(db::read_opt_int(st, 17));
  l.type_product = TRY(db::read_opt_text(st, 18));
  l.nota_res = TRY(db::read_opt_text(st, 19));
  l.completed_res = card_flag_or_false(st, 20);
  l.total_price = db::or_value(db::read_real(st, 21), 0.0);
  return l;
}

// Expects the caller to hold the connection. Positions follow the SELECT below, where ?2 serves
// only the event lookup in column 14.
Result<RestaurantOrderInfo> read_order_header(const RequestCtx& ctx, db::Conn& c, const std::string& sale_local_id) {
  auto st = TRY(c.prepare(
      "SELECT warehouse_id, client_id, table_id, type_order, receipt_type, notes, discount, restaurant_payment_flow,"
      " payment_statut, grand_total, remote_id, delivery_platform_id, COALESCE(shipping, 0), origin,"
      " EXISTS(SELECT 1 FROM sync_events e WHERE e.empresa_id = ?2 AND e.local_entity_id = s.local_id"
      " AND e.type = 'sale.created')"
      " FROM sales s WHERE local_id = ?1 AND deleted_at IS NULL"));
  st.bind(1, sale_local_id).bind(2, TRY(read_current_empresa_id(ctx, c)));
  // load_restaurant_order recognises this error by its message and turns it into "Orden no
  // encontrada"; another error here would be reported as a failed read.
  if (!TRY(st.step())) return db::no_rows_error();
  RestaurantOrderInfo o;
  o.sale_local_id = sale_local_id;
  o.warehouse_id = TRY(db::read_int(st, 0));
  o.client_id = TRY(db::read_int(st, 1));
  o.table_id = TRY(db::read_opt_int(st, 2));
  o.type_order = TRY(db::read_opt_text(st, 3));
  o.receipt_type = db::or_value(db::read_text(st, 4), "00");
  o.notes = TRY(db::read_opt_text(st, 5));
  o.discount = db::or_value(db::read_real(st, 6), 0.0);
  o.restaurant_payment_flow = TRY(db::read_opt_text(st, 7));
  o.payment_statut = db::or_value(db::read_text(st, 8), "unpaid");
  o.grand_total = db::or_value(db::read_real(st, 9), 0.0);
  o.remote_id = card_int_or_null(st, 10);
  o.delivery_platform_id = card_int_or_null(st, 11);
  o.shipping = db::or_value(db::read_real(st, 12), 0.0);
  o.origin = TRY(db::read_opt_text(st, 13));
  // True as soon as a 'sale.created' event exists for this sale and company, whatever state that
  // event is in.
  o.cloud_created = st.int64(14) != 0;
  return o;
}

}  // namespace

Result<std::vector<ActiveOrder>> fetch_active_orders(const RequestCtx& ctx, db::Database& db) {
  {
    // Only a failure of order_company matters here; its value is dropped. The inner block gives
    // the hold back before fetch_order_cards takes its own.
    auto g = db.lock();
    TRY(order_company(ctx, g.conn()));
  }
  return fetch_order_cards(ctx, db, "s.statut IN ('Ordenado', 'pendiente')");
}

Result<std::vector<ActiveOrder>> fetch_kitchen_orders(const RequestCtx& ctx, db::Database& db) {
  // Looks at kitchen_status alone, so an order stays on the kitchen list while it is pending or
  // preparing, even when its statut is no longer one that fetch_active_orders accepts.
  return fetch_order_cards(ctx, db, "s.kitchen_status IN ('pending', 'preparing')");
}

Result<RestaurantOrderInfo> load_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                                  std::string sale_local_id) {
  // One hold covers header, lines and presentation, so they describe the same moment of the order.
  auto g = db.lock();
  db::Conn& c = g.conn();
  TRY(order_company(ctx, c));
  auto header = read_order_header(ctx, c, sale_local_id);
  if (!header.ok()) {
    if (header.error().message == db::no_rows_error().message) return Error{"Orden no encontrada"};
    return db::db_error("Error leyendo la orden", header.error());
  }
  // From here the header has been read; an order without lines is still answered, with empty
  // details.
  RestaurantOrderInfo order = std::move(*header);

  auto st = c.prepare(
      "SELECT COALESCE(discount_net,0), COALESCE(discount_distributed,0), COALESCE(individual_discount_on_subtotal,0),"
      " combo_selections_json, remote_id, parent_remote_id, local_id, product_id, product_name, product_code,"
      " quantity, unit_price, tax_percent, tax_method, tax_id, discount, discount_method, sale_unit_id,"
      " type_product, nota_res, completed_res, COALESCE(total_price, 0)"
      " FROM sale_details WHERE sale_local_id = ?1 ORDER BY rowid");
  if (!st.ok()) return db::db_error("Error leyendo los platos de la orden", st.error());
  st->bind(1, sale_local_id);
  while (true) {
    const auto row = st->step();
    if (!row.ok()) return db::db_error("Error leyendo los platos de la orden", row.error());
    if (!*row) break;
    auto line = read_order_line(*st);
    if (!line.ok()) return Error{"Error leyendo selecciones de combo: " + line.error().message};
    order.details.push_back(std::move(*line));
  }

  // An unset origin compares unequal, so the presentation is not looked up. The note is optional:
  // a presentation that is no object, or a customer_note that is missing or not text, leaves the
  // field unset and the order still opens.
  if (order.origin == std::optional<std::string>("pedidosya")) {
    const json::Json presentation = read_order_presentation(c, TRY(read_current_empresa_id(ctx, c)), sale_local_id);
    if (presentation.is_object()) {
      const auto note = presentation.find("customer_note");
      if (note != presentation.end() && note->is_string()) order.customer_note = note->get<std::string>();
    }
  }
  return order;
}

}  // namespace mq::restaurant
