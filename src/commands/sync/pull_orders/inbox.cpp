// The order alert inbox and who may see it; the support flag and the cursor
// reset the pull run writes through.
#include "commands/sync/pull_orders/inbox.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/restaurant/restaurant/records.hpp"
#include "commands/restaurant/restaurant/restaurant.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/uuid.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "db/schema_scripts.hpp"

namespace mq::pull_orders {

namespace {

// Serves the order alert inbox of the signed-in session and two small state writers for the pull.
// The four page commands take the database guard, load the current scope and check access before
// they touch inbox rows, which are keyed by `scope_key`. Listing and previewing draw on two
// sources, open local sales and active kitchen snapshots. Acknowledging writes to a separate state
// table, so the inbox row itself stays as the pull left it. The support flag and cursor writers
// belong to a pull already under way, so they compare the scope it holds with the current one
// inside their own transaction.
struct PreviewLineColumns {
  std::optional<std::string> product_name;
  double quantity = 0;
  std::optional<std::string> nota_res;
};
// The parameter is unnamed and its pointer is not read; it carries only the type, so that
// overloads for different row structs can be told apart.
constexpr auto json_record(const PreviewLineColumns*) {
  return json::record_of<PreviewLineColumns>("PreviewLineColumns");
}

// An unread order of the inbox; `fresh` when no alert was shown for it yet.
struct AlertColumns {
  std::int64_t remote_id = 0;
  std::string local_id;
  std::int64_t warehouse_id = 0;
  double grand_total = 0;
  bool fresh = false;
};
constexpr auto json_record(const AlertColumns*) { return json::record_of<AlertColumns>("AlertColumns"); }

// Only `text` is trimmed and folded, so `lower_word` must already be lower case: " Mesero "
// matches "mesero", but no text could match "Mesero" given as the second argument. Letters outside
// ASCII keep their case.
bool folds_to(std::string_view text, std::string_view lower_word) {
  return text::ascii_lower(text::trim_unicode_space(text)) == lower_word;
}

// The company's kinds as stored; anything but a list of texts is no kind.
std::vector<std::string> company_kinds(const std::string& stored) {
  auto parsed = json::parse(stored);
  if (!parsed.ok() || !parsed->is_array()) return {};
  std::vector<std::string> kinds;
  for (const json::Json& kind : *parsed) {
    // One element that is not a text drops the kinds gathered before it as well: ["restaurante",
    // 3] gives an empty list, not one kind.
    if (!kind.is_string()) return {};
    kinds.push_back(kind.get<std::string>());
  }
  return kinds;
}

// The scope of the signed-in session, once it may see restaurant orders.
Result<OrdersPullScope> scope_with_access(db::Conn& c) {
  // The scope is loaded first, so a session problem is reported with its own error before the
  // access rule gets to answer.
  OrdersPullScope scope = TRY(load_orders_pull_scope(c));
  TRY(require_restaurant_order_access(c));
  return scope;
}

// JSON has no notation for NaN or infinity, so such a number becomes an explicit null.
json::Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

// An absent key and a stored null look the same to the page. A present value is passed on with
// whatever JSON type it has, so a total stored as text stays text.
json::Json member_or_null(const json::Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? json::Json(nullptr) : *found;
}

// Builds the preview from the kitchen payload alone, without reading `sales`. The payload must be
// an object with a `details` array; an empty array is valid and gives a preview with no items.
Result<OrderAlertPreview> preview_of_snapshot(const std::string& payload) {
  const json::Json snapshot = TRY(json::parse(payload));
  if (!snapshot.is_object()) return Error{"Detalle inválido."};
  const auto details = snapshot.find("details");
  if (details == snapshot.end() || !details->is_array()) return Error{"Detalle inválido."};
  OrderAlertPreview preview{member_or_null(snapshot, "grand_total"), {}};
  for (const json::Json& line : *details) {
    // A line that is not an object keeps its place as three nulls, so the preview has as many
    // items as the payload has lines.
    if (!line.is_object()) {
      preview.items.push_back({nullptr, nullptr, nullptr});
      continue;
    }
    preview.items.push_back(
        {member_or_null(line, "product_name"), member_or_null(line, "quantity"), member_or_null(line, "nota")});
  }
  return preview;
}

// The fallback of the preview command for orders without an active kitchen snapshot. It applies
// the same conditions as the first half of the alert list: an inbox row in this scope, a sale of
// this company, not deleted and still open.
Result<OrderAlertPreview> preview_of_open_order(db::Conn& c, const OrdersPullScope& scope, std::int64_t remote_id) {
  auto order = db::query_row(c,
                             "SELECT s.local_id, s.grand_total FROM sales s JOIN restaurant_order_inbox i "
                             "ON i.local_id=s.local_id AND i.scope=?1 WHERE s.empresa_id=?2 AND i.remote_id=?3 "
                             "AND s.deleted_at IS NULL AND s.statut IN ('Ordenado','pendiente')",
                             scope.scope_key, scope.empresa_id, remote_id);
  // An order that is unknown, deleted, closed or outside the scope's inbox gets this same answer,
  // so the page can't tell these cases apart.
  if (!order.ok()) return Error{"Pedido no disponible."};
  const std::string local_id = order->text(0);
  OrderAlertPreview preview{finite_or_null(order->real(1)), {}};
  constexpr std::string_view kLinesContext = "Error leyendo las líneas del pedido";
  auto lines = c.prepare("SELECT product_name, quantity, nota_res FROM sale_details "
                         "WHERE sale_local_id=?1 AND empresa_id=?2");
  if (!lines.ok()) return db::db_error(kLinesContext, lines.error());
  lines->bind(1, local_id).bind(2, scope.empresa_id);
  auto read = db::read_remaining_records<PreviewLineColumns, db::ColumnKinds::Converted>(*lines);
  if (!read.ok()) return db::db_error(kLinesContext, read.error());
  for (auto& line : *read) {
    // A null product name becomes an empty text, while a null note stays null, so the page can
    // still tell a missing note from an empty one.
    preview.items.push_back({line.product_name.value_or(""), finite_or_null(line.quantity),
                             line.nota_res ? json::Json(*line.nota_res) : json::Json(nullptr)});
  }
  return preview;
}

// Opens no transaction of its own; the caller must have checked the scope and must commit.
Result<void> write_order_sync_support(db::Conn& c, OrderSyncSupport support) {
  const auto stored = db::set_meta_value(c, "cloud_supports_order_sync",
                                         support == OrderSyncSupport::Supported ? "1" : "0", time::now_rfc3339());
  if (!stored.ok()) return db::db_error("No se pudo guardar el soporte de órdenes", stored.error());
  return {};
}

}  // namespace

// Runs again on every list, acknowledgement and pulled page, so the script has to accept a
// database that already holds the tables.
Result<void> ensure_order_inbox_tables(db::Conn& c) {
  const std::string_view batch = TRY(db::schema_script("/schema/restaurant_orders.sql"));
  if (auto made = c.exec(batch); !made.ok()) return db::db_error("Error preparando las tablas de órdenes", made.error());
  return {};
}

Result<bool> has_restaurant_order_access(db::Conn& c) {
  const auto permissions = TRY(db::query_column<std::string>(
      c, "Error leyendo los permisos", "SELECT lower(trim(name)) FROM permissions WHERE enabled=1"));
  auto read = db::query_row(c, "SELECT COALESCE(type_company_json,'[]'), user_type FROM auth_session WHERE id=1");
  // Both failures end the call, but with different texts: a failed read gets the session context
  // added, while a missing session row passes on as the plain no-rows error.
  if (!read.ok() && read.error().message != db::no_rows_error().message) {
    return db::db_error("Error leyendo la sesión", read.error());
  }
  if (!read.ok()) return std::move(read).error();
  auto& session = *read;
  const std::string kinds_text = session.text(0);
  const std::optional<std::string> user_type = session.opt_text(1);
  const auto context = TRY(restaurant::load_orders_context(c));
  // A stored context ends the decision here, even when the permissions below would have answered
  // otherwise. Its mode is the word "restaurant", whereas the company kind below is "restaurante";
  // whole words are compared, so one doesn't stand for the other.
  if (context) return folds_to(context->mode, "restaurant") && context->can_view_orders;

  // A plain comparison is enough because the query already trimmed and lowered the permission
  // names.
  const auto holds = [&permissions](std::string_view name) {
    return std::find(permissions.begin(), permissions.end(), name) != permissions.end();
  };
  const auto kinds = company_kinds(kinds_text);
  // First gate, the company. Holding "pos_restaurante" passes this gate and also the permission
  // list below, so that one permission grants access whatever the company's kinds are.
  const bool restaurant = holds("pos_restaurante") || std::any_of(kinds.begin(), kinds.end(), [](const auto& kind) {
                            return folds_to(kind, "restaurante");
                          });
  if (!restaurant) return false;
  // Second gate, the user. A "mesero" in a company of kind "Restaurante" passes without any
  // permission, while a user who holds only "ordenes" in a company of another kind has already
  // been refused above.
  if (user_type && folds_to(*user_type, "mesero")) return true;
  for (const char* name : {"all", "ordenes", "restaurante", "pos_ordenes", "pos_restaurante", "restaurant_orders_view"}) {
    if (holds(name)) return true;
  }
  return false;
}

// Errors met while reading are passed on unchanged, so the refusal text appears only when the rule
// itself answered no.
Result<void> require_restaurant_order_access(db::Conn& c) {
  if (!TRY(has_restaurant_order_access(c))) return Error{"Sin acceso a órdenes de restaurante."};
  return {};
}

Result<void> store_order_sync_support(db::Database& db, const OrdersPullScope& held, OrderSyncSupport support) {
  auto guard = db.lock();
  // The write lock is taken before the scope is compared, so no other connection can change the
  // scope between the check and the write.
  auto tx = TRY(guard.begin_immediate());
  TRY(ensure_orders_scope_unchanged(held, guard.conn()));
  TRY(write_order_sync_support(guard.conn(), support));
  return tx.commit("Error guardando el soporte de órdenes");
}

Result<void> reset_orders_pull_cursors(db::Database& db, const OrdersPullScope& held, OrdersStage stage) {
  auto guard = db.lock();
  auto tx = TRY(guard.begin_immediate());
  TRY(ensure_orders_scope_unchanged(held, guard.conn()));
  const std::string& key = held.scope_key;
  // For a scope key K, the main stage drops "orders_cursor:K" and "orders_legacy_cursor:K", and
  // the reconciliation stage drops "orders_pending_cursor:K". The key "last_orders_pull_cursor"
  // carries no scope and is shared by all of them.
  const std::vector<std::string> keys =
      stage == OrdersStage::Reconciliation
          ? std::vector<std::string>{"orders_pending_cursor:" + key}
          : std::vector<std::string>{"last_orders_pull_cursor", "orders_cursor:" + key, "orders_legacy_cursor:" + key};
  for (const std::string& name : keys) {
    TRY(db::delete_app_meta_key(guard.conn(), name));
  }
  return tx.commit("Error guardando los cursores de órdenes");
}

Result<std::vector<NewOrderAlert>> list_restaurant_order_alerts(const RequestCtx&, db::Database& db) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const OrdersPullScope scope = TRY(scope_with_access(c));
  TRY(ensure_order_inbox_tables(c));
  // No ORDER BY on purpose: an order both open and in an active kitchen
  // snapshot comes once from each part.
  constexpr std::string_view kContext = "Error leyendo las órdenes nuevas";
  // A missing alert state row counts as unread, not dismissed and not delivered, hence the
  // COALESCE calls. A row with baseline=1 is still listed, but is not fresh. The second half takes
  // its total from the inbox, as a kitchen order may have no local sale to join.
  auto prepared = c.prepare(
      "SELECT i.remote_id AS remote_id, i.local_id AS local_id, i.warehouse_id AS warehouse_id, "
      "s.grand_total AS grand_total, i.baseline=0 AND COALESCE(a.delivered,0)=0 AS fresh "
      "FROM restaurant_order_inbox i JOIN sales s ON s.local_id=i.local_id AND s.empresa_id=?2 "
      "LEFT JOIN restaurant_order_alert_state a ON a.scope=i.scope AND a.remote_id=i.remote_id "
      "WHERE i.scope=?1 AND s.deleted_at IS NULL AND s.statut IN ('Ordenado','pendiente') "
      "AND COALESCE(a.is_read,0)=0 AND COALESCE(a.dismissed,0)=0 "
      "UNION ALL "
      "SELECT i.remote_id, i.local_id, i.warehouse_id, i.total, i.baseline=0 AND COALESCE(a.delivered,0)=0 "
      "FROM restaurant_order_inbox i JOIN restaurant_kitchen_snapshots k "
      "ON k.scope=i.scope AND k.remote_id=i.remote_id AND k.active=1 "
      "LEFT JOIN restaurant_order_alert_state a ON a.scope=i.scope AND a.remote_id=i.remote_id "
      "WHERE i.scope=?1 AND COALESCE(a.is_read,0)=0 AND COALESCE(a.dismissed,0)=0");
  if (!prepared.ok()) return db::db_error(kContext, prepared.error());
  prepared->bind(1, scope.scope_key).bind(2, scope.empresa_id);
  auto read = db::read_remaining_records<AlertColumns, db::ColumnKinds::Converted>(*prepared);
  if (!read.ok()) return db::db_error(kContext, read.error());
  std::vector<NewOrderAlert> alerts;
  for (auto& row : *read) {
    alerts.push_back(
        NewOrderAlert{row.remote_id, std::move(row.local_id), row.warehouse_id, row.grand_total, row.fresh, scope.scope_key});
  }
  return alerts;
}

Result<OrderAlertPreview> preview_restaurant_order_alert(const RequestCtx&, db::Database& db, std::int64_t remote_id) {
  // A read guard is enough because nothing is written on this path.
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  const OrdersPullScope scope = TRY(scope_with_access(c));
  const auto snapshot = TRY(db::query_value<std::string>(
      c, "Error leyendo la orden de cocina",
      "SELECT payload FROM restaurant_kitchen_snapshots WHERE scope=?1 AND remote_id=?2 AND active=1", scope.scope_key,
      remote_id));
  // The kitchen snapshot wins when the order is also open locally, so the preview shows the
  // cloud's payload rather than the local lines.
  if (snapshot) return preview_of_snapshot(*snapshot);
  return preview_of_open_order(c, scope, remote_id);
}

Result<void> acknowledge_restaurant_order_alert(const RequestCtx&, db::Database& db, std::int64_t remote_id,
                                                std::string action, std::string expected_scope) {
  if (action != "read" && action != "dismiss" && action != "delivered") return Error{"Acción de aviso inválida."};
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const OrdersPullScope scope = TRY(load_orders_pull_scope(c));
  // A page that still shows alerts from before a warehouse change sends the old key and is
  // refused, instead of marking an order under the new scope.
  if (expected_scope != scope.scope_key) return Error{"Cambió el ámbito del aviso."};
  TRY(require_restaurant_order_access(c));
  TRY(ensure_order_inbox_tables(c));
  // Every action marks the alert delivered; read and dismissed never go back
  // to 0. An order outside the scope's inbox gets no state row.
  TRY(db::execute(c, "Error guardando el aviso de orden",
                  "INSERT INTO restaurant_order_alert_state(scope,remote_id,delivered,is_read,dismissed) "
                  "SELECT scope,remote_id,1,?3,?4 FROM restaurant_order_inbox WHERE scope=?1 AND remote_id=?2 "
                  "ON CONFLICT(scope,remote_id) DO UPDATE SET delivered=1,is_read=MAX(is_read,excluded.is_read),"
                  "dismissed=MAX(dismissed,excluded.dismissed)",
                  scope.scope_key, remote_id, action == "read" ? 1 : 0, action == "dismiss" ? 1 : 0));
  return {};
}

Result<void> select_restaurant_orders_warehouse(const RequestCtx&, db::Database& db, std::int64_t warehouse_id) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  // The transaction starts before the scope is loaded, so the company, the warehouse check and the
  // stored choice all belong to the same state.
  auto tx = TRY(guard.begin_immediate());
  const OrdersPullScope scope = TRY(scope_with_access(c));
  const bool known = TRY(db::query_value<bool>(c, "Error consultando la bodega",
                                               "SELECT EXISTS(SELECT 1 FROM warehouses WHERE remote_id=?1 AND "
                                               "empresa_id=?2)",
                                               warehouse_id, scope.empresa_id))
                         .value_or(false);
  if (!known) return Error{"Bodega no disponible en esta empresa."};
  // The company is part of the value: warehouse 12 of company 5 is stored as "5:12" and differs
  // from "7:12", so the same warehouse number under another company counts as a new choice.
  const std::string selected = std::to_string(scope.empresa_id) + ":" + std::to_string(warehouse_id);
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo la bodega de órdenes", "SELECT value FROM app_meta WHERE key='orders_selected_warehouse'"));
  // The same choice again keeps the epoch, so the scope and its inbox stay.
  if (stored == selected) return tx.commit("Error guardando la bodega de órdenes");
  const std::string now = time::now_rfc3339();
  auto saved = db::set_meta_value(c, "orders_selected_warehouse", selected, now);
  // A changed choice gets a random epoch. Going from "5:12" to "5:14" and back makes two new
  // epochs, so the return doesn't bring back the first one.
  if (saved.ok()) saved = db::set_meta_value(c, "orders_selection_epoch", text::random_uuid(), now);
  if (!saved.ok()) return db::db_error("Error guardando la bodega de órdenes", saved.error());
  return tx.commit("Error guardando la bodega de órdenes");
}

}  // namespace mq::pull_orders
