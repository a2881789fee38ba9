// The scope pulled orders are kept under, and the check that it still holds
// when an answer requested under it comes back.
#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "cloud/base_url.hpp"
#include "commands/restaurant/restaurant/records.hpp"
#include "commands/restaurant/restaurant/restaurant.hpp"
#include "commands/sync/pull_orders/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/meta_queries.hpp"

namespace mq::pull_orders {
namespace {

// A missing row gives an empty optional, while a failed read gives an error with the context text,
// so callers can tell "not stored" from "not readable".
Result<std::optional<std::string>> scope_meta(db::Conn& c, std::string_view context, std::string_view key) {
  return db::query_value<std::string>(c, context, "SELECT value FROM app_meta WHERE key=?1", std::string(key));
}

// The whole text has to be consumed: "12" and "-3" are accepted, while "12a", " 12", "+12", an
// empty text and a number beyond 64 bits give nothing.
std::optional<std::int64_t> whole_int64(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Reads the distinct warehouses of the company's station profiles in ascending order. When no
// profile names a warehouse the list is empty, which the scope takes as all warehouses.
Result<std::vector<std::int64_t>> station_warehouses(db::Conn& c, std::int64_t empresa_id) {
  auto st = c.prepare(
      "SELECT DISTINCT warehouse_id FROM station_profiles_local WHERE empresa_id = ?1 AND warehouse_id IS NOT NULL "
      "ORDER BY warehouse_id");
  if (!st.ok()) return db::db_error("No se pudieron consultar las bodegas de órdenes", st.error());
  st->bind(1, empresa_id);
  std::vector<std::int64_t> ids;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error("No se pudieron leer las bodegas de órdenes", row.error());
    if (!*row) return ids;
    // SQLite can keep text in a column meant for integers. Such a value stops the load, because
    // converting it could put a wrong warehouse into the scope.
    if (st->column_type(0) != db::ColType::Integer) {
      return Error{"Bodega de órdenes inválida: el valor \"" + st->text(0) + "\" no es un entero"};
    }
    ids.push_back(st->int64(0));
  }
}

// The comparison is exact, so the names have to arrive trimmed and in lower case, as
// order_visibility prepares them.
bool holds_any(const std::vector<std::string>& names, std::initializer_list<std::string_view> wanted) {
  return std::any_of(wanted.begin(), wanted.end(),
                     [&](std::string_view w) { return std::find(names.begin(), names.end(), w) != names.end(); });
}

// The first source that answers decides: the restaurant orders context, then the user type, then
// the permissions. A context settles it even when its scope is blank or unknown, since anything
// but "own" then means "company". The returned view points at a literal, so it outlives the call.
Result<std::string_view> order_visibility(db::Conn& c, const std::vector<std::string>& permission_names,
                                          const std::optional<std::string>& user_type) {
  std::vector<std::string> held;
  held.reserve(permission_names.size());
  for (const auto& name : permission_names) held.push_back(text::ascii_lower(text::trim_unicode_space(name)));
  const auto context = TRY(restaurant::load_orders_context(c));
  if (context) {
    return text::ascii_lower(text::trim_unicode_space(context->order_scope)) == "own" ? "own" : "company";
  }
  if (user_type && text::ascii_lower(text::trim_unicode_space(*user_type)) == "mesero") return "own";
  // "pos_ordenes" alone gives "own", and adding "sales_add" gives "company". "all" stands in both
  // lists and so ends as "company", as does a user with none of these names.
  if (holds_any(held, {"all", "pos_restaurante", "pos_ordenes", "restaurante"}) &&
      !holds_any(held, {"all", "pos_view", "sales_add"})) {
    return "own";
  }
  return "company";
}

}  // namespace

// Builds the scope from the database on each call and writes nothing, so it serves both to start a
// run and to check a held scope. It makes many separate reads; the run calls it under the database
// lock so that they belong together.
Result<OrdersPullScope> load_orders_pull_scope(db::Conn& c) {
  OrdersPullScope scope;
  scope.session = TRY(cloud::load_sync_session(c));
  scope.empresa_id = scope.session.empresa_id;
  scope.permission_names = TRY(db::query_column<std::string>(
      c, "Error leyendo los permisos", "SELECT name FROM permissions WHERE enabled=1 ORDER BY name"));

  // A blank cursor counts as none, but a kept one is stored untrimmed.
  const auto legacy = TRY(scope_meta(c, "No se pudo leer el cursor de órdenes", "last_orders_pull_cursor"));
  if (legacy && !text::trim_unicode_space(*legacy).empty()) scope.legacy_cursor = legacy;

  scope.warehouse_ids = TRY(station_warehouses(c, scope.empresa_id));
  const auto selected = TRY(scope_meta(c, "Error leyendo la bodega de órdenes", "orders_selected_warehouse"));
  scope.selection_epoch = TRY(scope_meta(c, "Error leyendo la selección de bodega de órdenes", "orders_selection_epoch"));
  const std::string prefix = std::to_string(scope.empresa_id) + ":";
  // The selection has the form "company:warehouse". For company 7, "7:12" replaces the station
  // list with warehouse 12 alone, "70:12" belongs to another company and is ignored, and "7:" or
  // "7:x" stops the load with an error.
  if (selected && selected->starts_with(prefix)) {
    const auto id = whole_int64(std::string_view(*selected).substr(prefix.size()));
    if (!id) return Error{"Bodega seleccionada inválida."};
    scope.warehouse_ids = {*id};
  }
  // The ids become part of scope_key, where [3,12] and [12,3] would be two different scopes.
  std::sort(scope.warehouse_ids.begin(), scope.warehouse_ids.end());

  const auto user_id = TRY(db::query_value<std::int64_t>(c, "Error leyendo el usuario de la sesión",
                                                         "SELECT user_id FROM auth_session WHERE id=1"));
  const auto user_type = TRY(db::query_value<std::string>(c, "Error leyendo el tipo de usuario de la sesión",
                                                          "SELECT user_type FROM auth_session WHERE id=1"));
  const std::string_view visibility = TRY(order_visibility(c, scope.permission_names, user_type));

  // Stored cursors are found by the exact text of this key, so a change in the order, number or
  // type of its elements would cut a desktop off from the cursors it has stored. A missing user id
  // is written as 0 to keep the shape.
  json::Json key = json::Json::array();
  key.push_back(scope.empresa_id);
  key.push_back(user_id.value_or(0));
  key.push_back(TRY(cloud::resolve_cloud_base_url(c)));
  key.push_back(json::Json(scope.warehouse_ids));
  key.push_back(std::string(visibility));
  scope.scope_key = json::write_text(key);

  const auto stored_scope = TRY(scope_meta(c, "Error leyendo el alcance de las órdenes", "orders_pull_scope"));
  // A desktop that pulled under the single cursor continues from it the
  // first time, unless that cursor belongs to another scope.
  const bool legacy_serves = !stored_scope || *stored_scope == scope.scope_key;
  const auto scoped = TRY(scope_meta(c, "No se pudo leer el cursor de órdenes", "orders_cursor:" + scope.scope_key));
  // A cursor stored for this very scope wins over the old single one. When neither serves, the
  // cursor stays empty and the main request carries neither `cursor` nor `since`.
  if (scoped) {
    scope.cursor = scoped;
  } else if (legacy_serves) {
    scope.cursor = scope.legacy_cursor;
  }
  // The pending cursor has no older form to fall back on.
  scope.pending_cursor = TRY(scope_meta(c, "No se pudo leer el cursor pendiente de órdenes", "orders_pending_cursor:" + scope.scope_key));

  scope.warehouse_texts.reserve(scope.warehouse_ids.size());
  for (const auto id : scope.warehouse_ids) scope.warehouse_texts.push_back(std::to_string(id));
  return scope;
}

// Compares more than the key. Permission names are matched whole, so a change that leaves the
// visibility as it was still fails, and the selection epoch can reveal a reselection that ended on
// the same warehouse. The cursors are compared too, so after applying a page the caller has to
// reload its scope before calling this again.
Result<void> ensure_orders_scope_unchanged(const OrdersPullScope& held, db::Conn& c) {
  TRY(cloud::ensure_sync_session_unchanged(held.session, c));
  const OrdersPullScope now = TRY(load_orders_pull_scope(c));
  const bool same = now.scope_key == held.scope_key && now.permission_names == held.permission_names &&
                    now.cursor == held.cursor && now.pending_cursor == held.pending_cursor &&
                    now.warehouse_texts == held.warehouse_texts && now.selection_epoch == held.selection_epoch &&
                    now.legacy_cursor == held.legacy_cursor;
  if (!same) return Error{"Cambió el cursor o las bodegas durante el pull de órdenes; reintente."};
  return {};
}

}  // namespace mq::pull_orders
