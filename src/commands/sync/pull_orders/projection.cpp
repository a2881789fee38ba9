// A restaurant order pulled from the cloud, kept as a local open order: its
// `sales` row and its lines, the same shape the desktop keeps its own open
// orders in. Local state wins: a row deleted, closed or with unsent edits
// here is never overwritten by a pull, and a kitchen state changed here
// stands while the cloud's kitchen word is the one it was made over.
#include <string>
#include <vector>

#include "commands/catalog/sale_line_cost/sale_line_cost.hpp"
#include "commands/selling/sales/sales.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "commands/sync/pull_rebase/pull_rebase.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/member_read.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/money/money.hpp"
#include "db/queries/row_record.hpp"

namespace mq::pull_orders {
namespace {

// The local copy of a pulled order, if any.
struct LocalOrderColumns {
  std::string local_id;
  // Never null: the query in upsert_pulled_order turns a NULL statut into an empty string, which
  // counts as still open there.
  std::string statut;
  // Set on a row deleted here. The query does not filter such rows out, so a deleted order is
  // found and left alone instead of being inserted a second time.
  std::optional<std::string> deleted_at;
};
// Gives the row reader the field list of LocalOrderColumns, so the columns selected in
// upsert_pulled_order carry the same names as these fields, including the alias on the COALESCE.
constexpr auto json_record(const LocalOrderColumns*) { return json::record_of<LocalOrderColumns>("LocalOrderColumns"); }

// Whether the kitchen state made here stands over the cloud's kitchen word
// for the order: the cloud's word is the version the change is held by. A
// word the cloud changed since wins, logged, and the mark is given up; so is
// one the cloud now agrees with, quietly.
Result<bool> local_kitchen_stands(db::Conn& c, std::string_view local_id, std::int64_t remote_id,
                                  const std::optional<std::string>& cloud_word) {
  constexpr std::string_view kContext = "No se pudo consultar la cocina de la orden";
  // The cloud's word the change was made over, and the shop's word now.
  auto st = c.prepare("SELECT kitchen_edit_over, kitchen_status FROM sales WHERE local_id = ?1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, local_id);
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // No row, or no mark of a local kitchen change: nothing stands over the cloud, and the caller
  // may write the cloud's word.
  if (!*row || st->is_null(0)) return false;
  // An empty mark differs from a NULL one: it records a change made while the cloud had no kitchen
  // word. That is why an absent cloud word is also read as empty below, so the two compare equal.
  const std::optional<std::string> made_over = st->text(0);
  const std::string here = st->is_null(1) ? std::string() : st->text(1);
  const std::string cloud = cloud_word.value_or("");
  // Example: made over 'pending', 'ready' here, and the cloud now says 'ready'. The cloud has
  // moved to the same word, so held_change is not asked and the mark is simply cleared. If the
  // cloud still said 'pending', `agrees` would be false and held_change would decide.
  const bool agrees = cloud == here && *made_over != cloud;
  if (!agrees && pull_rebase::held_change(made_over, cloud, "Cocina de la orden", remote_id, here, cloud) ==
                     pull_rebase::HeldChange::Stands) {
    // The mark stays in the row, so the next pull or close makes the same comparison again.
    return true;
  }
  // Reached when the cloud's word wins or already matches. With the mark cleared, later pulls take
  // the cloud's kitchen word without comparing until a new mark is set.
  TRY(db::execute(c, kContext, "UPDATE sales SET kitchen_edit_over = NULL WHERE local_id = ?1", local_id));
  return false;
}

// The kitchen flags of an order's lines, by line, as this shop left them.
Result<std::vector<std::pair<std::string, std::int64_t>>> lines_done(db::Conn& c, std::string_view local_id,
                                                                    std::int64_t empresa_id) {
  // Must run before upsert_pulled_order deletes the lines, since the flags exist nowhere else. The
  // pairs are keyed by the line's local_id, which insert_line builds the same way on every pull,
  // so a flag can find its line again after the replacement.
  auto st = c.prepare("SELECT local_id, completed_res FROM sale_details WHERE sale_local_id = ?1 AND empresa_id = ?2");
  if (!st.ok()) return db::db_error("No se pudo consultar la cocina de la orden", st.error());
  st->bind(1, local_id).bind(2, empresa_id);
  std::vector<std::pair<std::string, std::int64_t>> done;
  for (;;) {
    const auto row = st->step();
    if (!row.ok()) return db::db_error("No se pudo consultar la cocina de la orden", row.error());
    if (!*row) break;
    done.emplace_back(st->text(0), st->int64(1));
  }
  return done;
}

std::string text_or(const json::Json& object, const char* key, std::string_view fallback) {
  return json::member_text(object, key).value_or(std::string(fallback));
}

// The header as written to the row, with the defaults of an absent field.
struct OrderHeader {
  // Decides whether later pulls may still touch the row: upsert_pulled_order rewrites a stored
  // order while its statut is empty, 'pendiente' or 'Ordenado'.
  std::string statut;
  std::int64_t client_id = 1;
  // When absent, update_order keeps the reference already stored.
  std::optional<std::string> remote_ref;
  std::int64_t user_id = 0;
  std::int64_t warehouse_id = 0;
  std::string date;
  bool date_given = false;
  sales::PulledSaleTotals totals;
  std::string payment_statut;
  std::optional<std::string> notes;
  std::optional<std::int64_t> table_id;
  // The kitchen word may be replaced after reading: upsert_pulled_order puts the stored one here
  // when the local kitchen change stands.
  std::optional<std::string> type_order, order_time, kitchen_status;
  std::string restaurant_payment_flow;
  std::optional<std::string> origin;
  // Written on insert; update_order leaves the stored creation time as it is.
  std::string created_at;
  std::optional<std::int64_t> delivery_platform_id;
};

// Gathers the fields of the order in one place so that insert_order and update_order apply the
// same defaults. It does not touch the database; `now` stands in for an absent date or creation
// time.
OrderHeader read_header(const json::Json& order, std::string_view now) {
  OrderHeader h;
  h.statut = text_or(order, "statut", "Ordenado");
  h.client_id = json::member_int64(order, "client_id").value_or(1);
  // Accepts either spelling of the member; a blank reference counts as absent, so it can neither
  // overwrite a stored one nor advance the next sale reference.
  h.remote_ref = json::nonblank_text_member(order, "remote_ref", "Ref");
  h.user_id = json::member_int64(order, "user_id").value_or(0);
  h.warehouse_id = json::member_int64(order, "warehouse_id").value_or(0);
  const auto date = json::member_text(order, "date");
  h.date_given = date.has_value();
  h.date = date.value_or(std::string(now));
  h.totals = sales::read_pulled_sale_totals(order);
  h.payment_statut = text_or(order, "payment_statut", "unpaid");
  h.notes = json::member_text(order, "notes");
  h.table_id = json::member_int64(order, "table_id");
  h.type_order = json::member_text(order, "type_order");
  h.order_time = json::member_text(order, "order_time");
  h.kitchen_status = json::member_text(order, "kitchen_status");
  h.restaurant_payment_flow = text_or(order, "restaurant_payment_flow", "postpaid");
  h.origin = json::member_text(order, "origin");
  h.created_at = text_or(order, "created_at", now);
  h.delivery_platform_id = json::member_int64(order, "delivery_platform_id");
  return h;
}

// Creates the row under the local id chosen by the caller. It is stored as 'synced' because its
// content came from the cloud. is_cooking starts at 1 whatever the kitchen word; update_order does
// not change it, while apply_order_close sets it from the word or the closing statut.
Result<void> insert_order(db::Conn& c, const OrderHeader& h, std::string_view local_id, std::int64_t remote_id,
                          std::int64_t empresa_id, std::string_view now) {
  // The values bind by position to ?1 through ?25, while the literals '00', 'CREADA', '{}', 1 and
  // 'synced' take no parameter. A column added in the middle shifts every number after it, in the
  // statement and in the argument list alike.
  TRY(db::execute(
      c, "No se pudo insertar la orden",
      "INSERT INTO sales (local_id, remote_id, empresa_id, user_id, warehouse_id, client_id, date, receipt_type, "
      "sri_state, sub_total, tax_net, grand_total, tax_rate, discount, shipping, notes, "
      "calculation_snapshot_json, statut, table_id, type_order, order_time, kitchen_status, is_cooking, "
      "restaurant_payment_flow, origin, delivery_platform_id, remote_ref, sync_status, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '00', 'CREADA', ?8, ?9, ?10, ?11, ?12, ?13, ?14, '{}', ?15, ?16, "
      "?17, ?18, ?19, 1, ?20, ?21, ?22, ?23, 'synced', ?24, ?25)",
      local_id, remote_id, empresa_id, h.user_id, h.warehouse_id, h.client_id, h.date, h.totals.sub_total,
      h.totals.tax_net, h.totals.grand_total, h.totals.tax_rate, h.totals.discount, h.totals.shipping,
      h.notes, h.statut, h.table_id, h.type_order, h.order_time, h.kitchen_status,
      h.restaurant_payment_flow, h.origin, h.delivery_platform_id, h.remote_ref, h.created_at, now));
  // An order pulled here has been paid nothing on this desktop.
  TRY(sales::mirror_cloud_sale_paid(c, local_id, money::Money{0}, h.payment_statut, now,
                                    "No se pudo insertar la orden"));
  return {};
}

// Overwrites the header of an order that is still open. Apart from the reference, an optional
// field the cloud leaves out, such as notes or table, clears the stored value. Callers must first
// rule out rows with local state to protect, because nothing is checked here.
Result<void> update_order(db::Conn& c, const OrderHeader& h, std::string_view local_id, std::int64_t empresa_id,
                          std::string_view now) {
  // A pulled midnight time is usually a date without its hour: it does not
  // replace a stored date that has one.
  std::string date = h.date;
  if (h.date_given) {
    const auto stored = TRY(db::query_value<std::string>(c, "No se pudo guardar la orden",
                                                         "SELECT date FROM sales WHERE local_id=?1 AND empresa_id=?2",
                                                         local_id, empresa_id));
    date = sales::pulled_sale_date(h.date, stored);
  }
  // The parameter numbers do not follow the order of the text: ?20 and ?21 are the row's identity
  // in the WHERE, and ?22 and ?23, used earlier in the SET, are the reference and the update time.
  // The argument list follows the numbers.
  TRY(db::execute(
      c, "No se pudo guardar la orden",
      "UPDATE sales SET user_id=?1, warehouse_id=?2, client_id=?3, date=?4, sub_total=?5, tax_net=?6, "
      "grand_total=?7, tax_rate=?8, discount=?9, shipping=?10, notes=?11, statut=?12, table_id=?13, type_order=?14, "
      "order_time=?15, kitchen_status=?16, restaurant_payment_flow=?17, origin=?18, "
      "delivery_platform_id=?19, remote_ref=COALESCE(?22, remote_ref), sync_status='synced', updated_at=?23 "
      "WHERE local_id=?20 AND empresa_id=?21",
      h.user_id, h.warehouse_id, h.client_id, date, h.totals.sub_total, h.totals.tax_net, h.totals.grand_total,
      h.totals.tax_rate, h.totals.discount, h.totals.shipping, h.notes, h.statut, h.table_id, h.type_order,
      h.order_time, h.kitchen_status, h.restaurant_payment_flow, h.origin, h.delivery_platform_id,
      local_id, empresa_id, h.remote_ref, now));
  // The paid amount stays what this desktop recorded.
  TRY(sales::mirror_cloud_sale_paid(c, local_id, std::nullopt, h.payment_statut, now, "No se pudo guardar la orden"));
  return {};
}

// The client name and note of a PedidosYa order, which the open-order list
// shows in place of the client.
Result<void> store_presentation(db::Conn& c, const json::Json& order, std::int64_t empresa_id,
                                std::string_view local_id, std::string_view now) {
  // Holds just the members the order carries. With neither present an empty object is still
  // written, replacing what an earlier pull stored for this order.
  json::Json record = json::Json::object();
  if (const json::Json* name = json::member_of(order, "client_name")) record["client_name"] = *name;
  if (const json::Json* platform = json::member_of(order, "platform_order"); platform && platform->is_object()) {
    if (const json::Json* note = json::member_of(*platform, "customer_note")) record["customer_note"] = *note;
  }
  // Company 7 and order 4512 first pulled here give order_presentation:7:remote-order-4512. The
  // company in the key keeps equal local ids of two companies apart.
  const std::string key = "order_presentation:" + std::to_string(empresa_id) + ":" + std::string(local_id);
  TRY(db::execute(c, "No se pudo guardar el cliente de la orden",
                  "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES (?1,?2,?3)", key,
                  json::write_text(record), now));
  // Old records of other orders are only a cache of the screen: a failed
  // purge keeps them a little longer and loses nothing, unless the engine
  // gave up the page's whole transaction with it.
  const bool in_page = c.in_transaction();
  // The row just written is excluded by its key. A record whose updated_at SQLite cannot parse
  // compares as NULL and is therefore kept.
  auto purged = db::execute(c, "Error purgando clientes de órdenes antiguas",
                            "DELETE FROM app_meta WHERE key LIKE 'order_presentation:%' AND key <> ?1 AND "
                            "datetime(updated_at) < datetime('now', '-7 days')",
                            key);
  // SQLite may roll back the entire transaction on some errors, such as a full disk. The order
  // written before would then be gone, so the error must reach the caller; any other purge failure
  // is dropped.
  if (!purged.ok() && in_page && !c.in_transaction()) return purged.error();
  return {};
}

// Shared lookup for the product name and code. The statement passed in must take the product as ?1
// and the company as ?2. A product missing from the local catalogue gives no value, not an error.
Result<std::optional<std::string>> product_text(db::Conn& c, std::string_view context, const char* sql,
                                                std::int64_t product_id, std::int64_t empresa_id) {
  return db::query_value<std::string>(c, context, sql, product_id, empresa_id);
}

// Writes one line of an order whose old lines are already deleted. Values the cloud leaves out
// come from the local catalogue where it can supply them, otherwise from fixed defaults. The row
// has to exist before its costs are applied at the end.
Result<void> insert_line(db::Conn& c, const json::Json& line, std::optional<std::int64_t> line_contract,
                         std::string_view sale_local_id, std::int64_t empresa_id, std::string_view now,
                         std::vector<sale_line_cost::StoredLineCost>& pool) {
  const std::int64_t remote_id = json::member_int64(line, "remote_id").value_or(0);
  const std::string local_id = "remote-saled-" + std::to_string(remote_id);
  const std::int64_t product_id = json::member_int64(line, "product_id").value_or(0);
  const double total = json::member_number(line, "total").value_or(0);
  const double tax_net = json::member_number(line, "tax_net").value_or(0);
  // Under line contract 2 the total price is the one sent, or total plus tax: 10.00 with 1.50 of
  // tax gives 11.50. Under any other contract, or none, it equals the total, 10.00.
  double total_price = total;
  if (line_contract == 2) total_price = json::member_number(line, "total_price").value_or(total + tax_net);

  auto tax_percent = json::member_number(line, "tax_percent");
  // A sent 0 is a real rate and is kept. Just an absent or negative rate is looked up in the
  // catalogue, and a product unknown there ends with 0.
  if (!tax_percent || *tax_percent < 0) {
    const auto catalogue = TRY(db::query_value<double>(
        c, "No se pudo consultar el impuesto del producto",
        "SELECT COALESCE(tax_percent, 0) FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2", product_id,
        empresa_id));
    tax_percent = catalogue.value_or(0);
  }
  auto name = json::nonblank_text_member(line, "product_name", "productName");
  // The name sent with the line wins over the catalogue's, so the order keeps showing what the
  // cloud recorded. If neither has one the column gets no name. The code below follows the same
  // rule.
  if (!name) {
    name = TRY(product_text(c, "No se pudo consultar el nombre del producto",
                            "SELECT name FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2", product_id,
                            empresa_id));
  }
  auto code = json::nonblank_text_member(line, "product_code", "productCode");
  if (!code) {
    code = TRY(product_text(c, "No se pudo consultar el código del producto",
                            "SELECT code FROM products_local WHERE remote_id = ?1 AND empresa_id = ?2", product_id,
                            empresa_id));
  }
  const double unit_price = json::member_number(line, "unit_price").value_or(0);
  // ?8 fills both unit_price and unit_price_for_backend, and ?23 both timestamps. unit_cost is
  // written as 0 here and replaced below when the cloud sends a cost.
  TRY(db::execute(
      c, "No se pudo insertar el detalle de la orden",
      "INSERT INTO sale_details (local_id, sale_local_id, remote_id, empresa_id, product_id, sale_unit_id, quantity, "
      "unit_price, unit_price_for_backend, unit_cost, total, total_price, tax_net, discount, product_name, "
      "product_code, nota_res, completed_res, modifier_product, register_product, tax_id, tax_percent, tax_method, "
      "discount_method, type_product, created_at, updated_at, parent_remote_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
      "?8, ?8, 0, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 1, ?18, ?19, ?20, ?21, ?22, ?23, ?23, ?24)",
      local_id, sale_local_id, remote_id, empresa_id, product_id, json::member_int64(line, "sale_unit_id"),
      json::member_number(line, "quantity").value_or(0), unit_price, total, total_price, tax_net,
      json::member_number(line, "discount").value_or(0), name, code, json::member_text(line, "nota"),
      json::member_is_true(line, "completed"), json::member_int64(line, "modifier_product"),
      json::member_int64(line, "tax_id"), *tax_percent, text_or(line, "tax_method", "1"),
      text_or(line, "discount_method", "2"), json::member_text(line, "type_product"), now,
      json::member_int64(line, "parent_remote_id")));
  if (const auto unit_cost = json::member_number(line, "unit_cost")) {
    TRY(db::execute(c, "Error guardando el costo del detalle",
                    "UPDATE sale_details SET unit_cost=?1 WHERE local_id=?2 AND empresa_id=?3", *unit_cost, local_id,
                    empresa_id));
  }
  // The pool is passed by mutable reference and shared by the lines of the order, so lines are
  // handled one after another in the order received.
  TRY(sale_line_cost::apply_pulled_line_costs(pool, c, empresa_id, sale_local_id, local_id, line));
  return {};
}

}  // namespace

Result<bool> has_pending_local_order_events(db::Conn& c, std::int64_t remote_id, std::int64_t empresa_id) {
  // The comma or brace after the id keeps order 45 from matching 451. The patterns have no space
  // after the colon, so they rely on payloads written compactly. A table move is also found
  // through its sale_local_id, and json_valid keeps a malformed payload from failing the query.
  return db::query_exists(
      c, "Error consultando los cambios pendientes de la orden",
      // The unconfirmed rows are few beside the confirmed ones the outbox
      // keeps, which the statistics cannot tell: found through the status.
      "SELECT 1 FROM sync_events WHERE empresa_id = ?2 AND unlikely(status IN ('pending','failed','in_flight')) AND ("
      "(type = 'order.updated' AND status = 'pending') OR "
      "(type = 'order.table_moved' AND status IN ('pending','failed','in_flight'))) AND ("
      "payload_json LIKE '%\"remote_id\":' || ?1 || ',%' OR payload_json LIKE '%\"remote_id\":' || ?1 || '}%' OR "
      "(type = 'order.table_moved' AND json_valid(payload_json) AND json_extract(payload_json,'$.sale_local_id') IN "
      "(SELECT local_id FROM sales WHERE remote_id = ?1 AND empresa_id = ?2))) LIMIT 1",
      remote_id, empresa_id);
}

// Returns true when the order was left alone because local state wins, and false when it was
// written. Header, lines and flags are separate statements, so the call belongs inside the page's
// transaction: a failure midway would otherwise leave an order without its lines.
Result<bool> upsert_pulled_order(db::Conn& c, const json::Json& order, std::int64_t empresa_id,
                                 std::string_view now) {
  const auto remote_id = order.is_object() ? json::member_int64(order, "remote_id") : std::nullopt;
  if (!remote_id || *remote_id <= 0) return Error{"Orden sin identidad válida."};

  // The id for an order not seen before. A row already stored keeps its own local_id, which its
  // lines and payments refer to.
  std::string local_id = "remote-order-" + std::to_string(*remote_id);
  bool exists = false;
  {
    auto st = c.prepare("SELECT local_id, COALESCE(statut, '') AS statut, deleted_at FROM sales WHERE remote_id = ?1 "
                        "AND empresa_id = ?2");
    if (!st.ok()) return db::db_error("No se pudo consultar la orden local", st.error());
    st->bind(1, *remote_id);
    st->bind(2, empresa_id);
    const auto columns = db::RecordColumns<LocalOrderColumns, db::ColumnKinds::Converted>::of(*st);
    if (!columns.ok()) return db::db_error("No se pudo consultar la orden local", columns.error());
    const auto row = st->step();
    if (!row.ok()) return db::db_error("No se pudo consultar la orden local", row.error());
    if (*row) {
      auto local = columns->read(*st);
      if (!local.ok()) return db::db_error("No se pudo consultar la orden local", local.error());
      if (local->deleted_at) return true;
      // An empty statut, 'pendiente' and 'Ordenado' count as open. With any other, such as
      // 'completed', the order is closed here and the pull must not reopen it.
      if (!local->statut.empty() && local->statut != "pendiente" && local->statut != "Ordenado") return true;
      local_id = std::move(local->local_id);
      exists = true;
    }
  }
  if (TRY(has_pending_local_order_events(c, *remote_id, empresa_id))) return true;

  OrderHeader header = read_header(order, now);
  // Comes after the checks above, so an order that is skipped does not move the next reference.
  if (header.remote_ref) TRY(sales::advance_next_sale_ref(c, *header.remote_ref, now));
  // The kitchen state made here stands, the order's and its dishes'.
  std::vector<std::pair<std::string, std::int64_t>> kept_done;
  // Has to precede update_order, which overwrites kitchen_status. The stored word is put into the
  // header so that the update writes it back unchanged. A new order has no local kitchen state to
  // ask about.
  if (exists && TRY(local_kitchen_stands(c, local_id, *remote_id, header.kitchen_status))) {
    header.kitchen_status = TRY(db::query_value<std::string>(
        c, "No se pudo consultar la cocina de la orden", "SELECT kitchen_status FROM sales WHERE local_id = ?1",
        local_id));
    kept_done = TRY(lines_done(c, local_id, empresa_id));
  }
  if (exists) {
    TRY(update_order(c, header, local_id, empresa_id, now));
  } else {
    TRY(insert_order(c, header, local_id, *remote_id, empresa_id, now));
  }
  if (header.origin == "pedidosya") TRY(store_presentation(c, order, empresa_id, local_id, now));

  // Must be called while the old lines still exist, since the next statement deletes them. The
  // pool it returns is what insert_line has to work with for the costs of the new ones.
  auto pool = TRY(sale_line_cost::backfill_sale_line_costs(c, empresa_id, local_id));
  TRY(db::execute(c, "No se pudo reemplazar el detalle de la orden",
                  "DELETE FROM sale_details WHERE sale_local_id = ?1 AND empresa_id = ?2", local_id, empresa_id));
  const json::Json* details = json::member_of(order, "details");
  // The lines are replaced as a whole: one the cloud no longer sends disappears, and an order
  // without a `details` array ends up with none.
  if (details && details->is_array()) {
    const auto line_contract = json::member_int64(order, "line_contract");
    // A line that is no object reads as one with every field absent.
    static const json::Json kNoFields = json::Json::object();
    for (const json::Json& line : *details) {
      TRY(insert_line(c, line.is_object() ? line : kNoFields, line_contract, local_id, empresa_id, now, pool));
    }
  }
  // Empty unless the local kitchen change stands. Example: remote-saled-880 was marked 1 here and
  // the cloud sends it as not completed; it is inserted with 0 and set back to 1. A line new in
  // this pull keeps the cloud's flag, and a flag whose line is gone updates no row.
  for (const auto& [line, done] : kept_done) {
    TRY(db::execute(c, "No se pudo insertar el detalle de la orden",
                    "UPDATE sale_details SET completed_res = ?1 WHERE local_id = ?2 AND sale_local_id = ?3", done,
                    line, local_id));
  }
  return false;
}

// Applies the cloud's word that an order is closed or deleted. A sent kitchen word that is not
// held back decides the final state: 'preparing' sets is_cooking to 1, 'ready' to 0. Without one,
// a postpaid order closed as 'completed' becomes 'ready' with is_cooking 0.
Result<void> apply_order_close(db::Conn& c, const json::Json& close, std::int64_t empresa_id,
                               std::string_view now) {
  const auto remote_id = close.is_object() ? json::member_int64(close, "remote_id") : std::nullopt;
  if (!remote_id || *remote_id <= 0) return Error{"Cierre de orden sin identidad válida."};
  // An unsent local change wins here too; the close is passed over without an error, so the rest
  // of the page can go on.
  if (TRY(has_pending_local_order_events(c, *remote_id, empresa_id))) return {};

  const std::string statut = text_or(close, "statut", "completed");
  const std::string payment_statut = text_or(close, "payment_statut", "unpaid");
  // A deletion marks the row and does not remove it. It takes effect on an open order with no
  // payment recorded here; otherwise no row matches and the order stays. Nothing else in the close
  // is applied.
  if (json::member_is_true(close, "deleted")) {
    TRY(db::execute(c, "No se pudo aplicar la baja de la orden",
                    "UPDATE sales SET deleted_at=?1, updated_at=?1 WHERE remote_id=?2 AND empresa_id=?3 AND "
                    "deleted_at IS NULL AND statut IN ('Ordenado','pendiente') AND NOT EXISTS (SELECT 1 FROM "
                    "payment_sales p WHERE p.sale_local_id = sales.local_id AND p.empresa_id = sales.empresa_id)",
                    now, *remote_id, empresa_id));
    return {};
  }
  auto kitchen = json::member_text(close, "kitchen_status");
  if (kitchen) {
    // A kitchen state made here stands over the cloud's unchanged word.
    const auto held = TRY(db::query_value<std::string>(
        c, "No se pudo consultar la cocina de la orden",
        "SELECT local_id FROM sales WHERE remote_id=?1 AND empresa_id=?2 AND deleted_at IS NULL LIMIT 1", *remote_id,
        empresa_id));
    // Dropping the word makes both updates below act as if the cloud had sent none. If the local
    // change does not stand, the call has already cleared its mark and the cloud's word goes on.
    if (held && TRY(local_kitchen_stands(c, *held, *remote_id, kitchen))) kitchen.reset();
  }
  // A prepaid order can be completed while its dishes are still being prepared. The search for an
  // open order below would miss it, so its kitchen state is updated separately here.
  if (kitchen) {
    TRY(db::execute(c, "No se pudo actualizar la cocina de la orden prepago",
                    "UPDATE sales SET kitchen_status=?1, is_cooking=(?1 IN ('pending','preparing')) WHERE "
                    "remote_id=?2 AND empresa_id=?3 AND deleted_at IS NULL AND restaurant_payment_flow='prepaid' AND "
                    "statut IN ('completed','Completed')",
                    *kitchen, *remote_id, empresa_id));
  }
  // A close for an order that is unknown, closed or deleted changes nothing.
  const auto open_order = TRY(db::query_value<std::string>(
      c, "No se pudo aplicar el cierre de la orden",
      "SELECT local_id FROM sales WHERE remote_id=?1 AND empresa_id=?2 AND deleted_at IS NULL AND "
      "statut IN ('Ordenado','pendiente') LIMIT 1",
      *remote_id, empresa_id));
  // A completed prepaid order also stops here, with its kitchen word already stored above.
  if (!open_order) return {};
  // Without a kitchen word, a paid postpaid order has left the kitchen; a
  // prepaid one keeps the kitchen state the cloud last sent.
  TRY(db::execute(
      c, "No se pudo aplicar el cierre de la orden",
      "UPDATE sales SET statut=?1, sync_status='synced', updated_at=?2, "
      "kitchen_status=CASE WHEN ?3 IS NOT NULL THEN ?3 WHEN ?1 IN ('completed','Completed') AND "
      "COALESCE(restaurant_payment_flow,'') IN ('postpaid','') THEN 'ready' ELSE kitchen_status END, "
      "is_cooking=CASE WHEN ?3 IS NOT NULL THEN (?3 IN ('pending','preparing')) WHEN ?1 IN ('completed','Completed') "
      "AND COALESCE(restaurant_payment_flow,'') IN ('postpaid','') THEN 0 ELSE is_cooking END "
      "WHERE local_id=?4",
      statut, now, kitchen, *open_order));
  // No amount is passed, so the payment status follows the cloud while the paid amount stays as
  // recorded on this desktop, as in update_order.
  TRY(sales::mirror_cloud_sale_paid(c, *open_order, std::nullopt, payment_statut, now,
                                    "No se pudo aplicar el cierre de la orden"));
  return {};
}

}  // namespace mq::pull_orders
