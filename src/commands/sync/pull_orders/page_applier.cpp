// A page of pulled restaurant orders: checked whole before anything is
// written, then applied in one transaction. Local state wins over the page:
// orders with unsent local edits are kept back and retried with later pages,
// closures wait until the local order's edits reached the cloud.
#include "commands/sync/pull_orders/page_applier.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/sync/pull_orders/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"
#include "db/queries/sale_queries.hpp"

namespace mq::pull_orders {

namespace {

// Turns one page of the cloud's answer into local orders, kitchen snapshots, closures, alerts and
// cursors. `check_orders_page` inspects the page without the database and yields a `CheckedPage`,
// whose pointers lead into that page, so the page must outlive it. `apply_orders_page` then opens
// a savepoint and hands one `PageWork` through the steps: orders, kitchen orders, closures, alerts
// and, near the end, cursors. That order matters, because closures must see the orders of their
// own page and alerts must see the closures. The cursor is committed together with the data, so a
// page that fails doesn't advance it.
const json::Json* page_member(const json::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A JSON integer that fits 64 signed bits; anything else is none.
std::optional<std::int64_t> page_integer(const json::Json& object, const char* key) {
  const json::Json* value = page_member(object, key);
  // `is_number_integer` holds for signed and unsigned values but not for 2.0, which is a
  // floating-point number and gives none.
  if (!value || !value->is_number_integer()) return std::nullopt;
  // Values above the signed maximum must be caught before the conversion: 9223372036854775808
  // would otherwise turn into a negative number.
  if (value->is_number_unsigned() &&
      value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

// Remote ids start at 1, so 0 and negative numbers are treated like an absent id.
std::optional<std::int64_t> page_identity(const json::Json& object) {
  const auto id = page_integer(object, "remote_id");
  if (!id || *id < 1) return std::nullopt;
  return id;
}

// Null and numbers give none, but an empty text is still a text; callers that need content must
// test for it.
std::optional<std::string> page_text(const json::Json& object, const char* key) {
  const json::Json* value = page_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only the JSON value true counts; 1, "true" and an absent key are all false.
bool page_flag_is_true(const json::Json& object, const char* key) {
  const json::Json* value = page_member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool is_rfc3339(const std::string& text) { return time::parse_rfc3339(text).has_value(); }

// Strictly older: both versions carry a readable `updated_at` and the
// candidate's instant comes first. Anything unreadable lets the candidate in.
bool is_older_order_version(const json::Json& candidate, const json::Json& present) {
  const auto candidate_text = page_text(candidate, "updated_at");
  const auto present_text = page_text(present, "updated_at");
  if (!candidate_text || !present_text) return false;
  const auto candidate_at = time::parse_rfc3339(*candidate_text);
  const auto present_at = time::parse_rfc3339(*present_text);
  // Instants are compared, not texts: 12:00Z is older than 10:00-03:00 on the same day, since the
  // latter is 13:00Z. Equal instants are not older, so the candidate is let in.
  return candidate_at && present_at && *candidate_at < *present_at;
}

// A page whose checks passed: what the transaction needs of it.
struct CheckedPage {
  // Borrowed from the page, as is `closed`; neither is copied.
  const json::Json* orders = nullptr;
  const json::Json* closed = nullptr;  // none when absent
  bool has_more = false;
  bool opaque_cursor = false;  // cursor_version 2
  // Held in the form that is stored: an opaque cursor already has its "v2:" prefix, a timestamp
  // cursor is kept as received.
  std::string cursor;
};

Result<CheckedPage> check_orders_page(const json::Json& page, const OrdersPullScope& held, OrdersStage stage) {
  CheckedPage checked;
  checked.orders = page_member(page, "orders");
  if (!checked.orders || !checked.orders->is_array()) return Error{"Respuesta de órdenes sin lista válida."};
  checked.closed = page_member(page, "closed");
  if (checked.closed && !checked.closed->is_array()) return Error{"Respuesta de cierres inválida."};
  const json::Json* has_more = page_member(page, "has_more");
  if (!has_more || !has_more->is_boolean()) return Error{"Paginación de órdenes inválida."};
  checked.has_more = has_more->get<bool>();
  // An absent or non-integer version gives none, which differs from 2, so the page is then read as
  // one with timestamp cursors.
  checked.opaque_cursor = page_integer(page, "cursor_version") == 2;

  // Only the last page of a timestamp pull takes its cursor from `server_time`. A page with more
  // to follow, or with opaque cursors, must bring `next_cursor`, on its last page too.
  const auto cursor = page_text(page, checked.opaque_cursor || checked.has_more ? "next_cursor" : "server_time");
  if (!cursor || text::trim_unicode_space(*cursor).empty()) return Error{"Respuesta de órdenes sin cursor válido."};
  if (checked.opaque_cursor) {
    // The prefix is what later separates a stored opaque cursor from a timestamp;
    // `store_legacy_checkpoint` relies on it.
    checked.cursor = "v2:" + *cursor;
  } else {
    if (!is_rfc3339(*cursor)) return Error{"Cursor de órdenes no es una fecha válida."};
    checked.cursor = *cursor;
  }
  const std::optional<std::string>& stored = stage == OrdersStage::Main ? held.cursor : held.pending_cursor;
  // With more pages announced, an unchanged cursor would request this same page again without end.
  // On the last page an unchanged cursor is accepted, as nothing follows it.
  if (checked.has_more && stored == checked.cursor) return Error{"La página de órdenes no avanzó su cursor."};
  // The member is optional, but once present it must be the boolean true; null or 1 refuses the
  // page.
  if (const json::Json* success = page_member(page, "success");
      success && !(success->is_boolean() && success->get<bool>())) {
    return Error{"La nube no confirmó la respuesta de órdenes."};
  }

  for (const json::Json& order : *checked.orders) {
    // An order without `empresa_id` is accepted as the scope's own. A present value that is not an
    // integer, such as "7", reads as none and therefore counts as foreign.
    const bool foreign = page_member(order, "empresa_id") && page_integer(order, "empresa_id") != held.empresa_id;
    if (!page_identity(order) || foreign) return Error{"Orden sin identidad o empresa válida."};
    const json::Json* details = page_member(order, "details");
    if (!details || !details->is_array()) return Error{"Orden sin detalle válido."};
    for (const json::Json& detail : *details) {
      if (!page_identity(detail)) return Error{"Detalle de orden sin identidad válida."};
    }
  }
  return checked;
}

// The scope holds warehouse ids as decimal texts, so 12 matches "12" but not "012". An empty list
// matches nothing here; callers treat it as no restriction and test for it first.
bool scope_lists_warehouse(const OrdersPullScope& scope, std::int64_t warehouse_id) {
  const std::string text = std::to_string(warehouse_id);
  return std::find(scope.warehouse_texts.begin(), scope.warehouse_texts.end(), text) != scope.warehouse_texts.end();
}

// A missing total, or one sent as text, counts as 0 and doesn't refuse the order.
double page_total(const json::Json& order) {
  const json::Json* total = page_member(order, "grand_total");
  return total && total->is_number() ? total->get<double>() : 0.0;
}

// The running state of one page inside its transaction.
struct PageWork {
  // The connection, the scope and the page time are borrowed from the caller, so the work must not
  // outlive the call that built it.
  db::Conn& c;
  const OrdersPullScope& scope;
  std::string_view now;
  // True while the scope has no "orders_baseline:" entry. Orders that arrive in that state enter
  // the inbox as already known, so a first pull doesn't announce its whole backlog.
  bool baseline_missing = true;
  OrdersPullResult result;
  // Candidates only; `keep_open_alerts` moves those that are still open into `result.new_orders`.
  std::vector<NewOrderAlert> collected;
};

// Inserts the order's inbox row unless the scope already has one; a newly
// inserted row that may be announced is collected as an alert.
Result<void> enter_inbox(PageWork& work, std::int64_t remote_id, const std::string& local_id,
                         std::int64_t warehouse_id, double total, bool baseline) {
  const int inserted =
      TRY(db::execute(work.c, "Error guardando la orden recibida",
                      "INSERT OR IGNORE INTO restaurant_order_inbox VALUES (?1,?2,?3,?4,?5,?6,?7)",
                      work.scope.scope_key, remote_id, local_id, warehouse_id, total, baseline ? 1 : 0, work.now));
  // An ignored insert changes no row, so an order that comes again on a later page is not
  // announced a second time.
  if (inserted == 1 && !baseline) {
    work.collected.push_back(NewOrderAlert{remote_id, local_id, warehouse_id, total, true, work.scope.scope_key});
  }
  return {};
}

// Deleting a row that isn't there is no error, so callers need not know whether the order was
// waiting.
Result<void> forget_deferred(PageWork& work, std::int64_t remote_id) {
  TRY(db::execute(work.c, "Error quitando la orden en espera",
                  "DELETE FROM restaurant_order_deferred WHERE scope=?1 AND remote_id=?2", work.scope.scope_key,
                  remote_id));
  return {};
}

// The deferred orders of the scope followed by the page's, one per order:
// a later candidate wins unless it is strictly older.
Result<std::map<std::int64_t, json::Json>> merged_orders(PageWork& work, const json::Json& page_orders) {
  std::map<std::int64_t, json::Json> merged;
  // Deferred orders are admitted first and the page's afterwards, so on equal or unreadable times
  // the page's version wins. A deferred copy from 10:05 still beats a page copy from 10:00.
  const auto admit = [&merged](std::int64_t remote_id, const json::Json& candidate) {
    const auto present = merged.find(remote_id);
    if (present == merged.end()) {
      merged.emplace(remote_id, candidate);
    } else if (!is_older_order_version(candidate, present->second)) {
      present->second = candidate;
    }
  };
  auto deferred = TRY(work.c.prepare("SELECT remote_id, payload FROM restaurant_order_deferred WHERE scope=?1"));
  deferred.bind(1, work.scope.scope_key);
  while (TRY(deferred.step())) {
    const std::int64_t remote_id = deferred.int64(0);
    // A waiting payload that can't be parsed fails the whole page; it is not skipped.
    const json::Json order = TRY(json::parse(deferred.text(1)));
    admit(remote_id, order);
  }
  // The identity can be dereferenced without a test because `check_orders_page` has refused pages
  // with an order that lacks one.
  for (const json::Json& order : page_orders) admit(*page_identity(order), order);
  return merged;
}

Result<void> apply_pulled_orders(PageWork& work, const json::Json& page_orders) {
  const auto merged = TRY(merged_orders(work, page_orders));
  for (const auto& [remote_id, order] : merged) {
    // A stored closure outranks any later copy of the order, whether or not it has been applied,
    // so a late page can't bring a closed order back.
    if (TRY(db::order_closure_exists(work.c, work.scope.scope_key, remote_id))) continue;
    // An absent warehouse becomes 0, which fails the next check when the scope restricts its
    // warehouses, unless "0" is listed. One such order refuses the whole page.
    const std::int64_t warehouse_id = page_integer(order, "warehouse_id").value_or(0);
    if (!work.scope.warehouse_texts.empty() && !scope_lists_warehouse(work.scope, warehouse_id)) {
      return Error{"Orden de una bodega ajena."};
    }
    const bool kept_back = TRY(upsert_pulled_order(work.c, order, work.scope.empresa_id, work.now));
    // Local state won and nothing was written. The count includes deferred orders that were tried
    // again with this page, not just orders the page brought.
    if (kept_back) {
      ++work.result.skipped_local_edits;
      // An order the cloud has already closed has no reason to be tried again, so its waiting copy
      // goes. Any other is stored with its merged payload, replacing the previous one, and comes
      // back through `merged_orders` on the next page.
      if (TRY(db::sale_is_closed_by_remote(work.c, remote_id, work.scope.empresa_id))) {
        TRY(forget_deferred(work, remote_id));
      } else {
        TRY(db::execute(work.c, "Error guardando la orden en espera",
                        "INSERT OR REPLACE INTO restaurant_order_deferred VALUES (?1,?2,?3)", work.scope.scope_key,
                        remote_id, json::write_text(order)));
      }
      continue;
    }
    // The order is now in `sales`; a waiting copy left behind would be merged and applied again
    // with every later page.
    TRY(forget_deferred(work, remote_id));
    ++work.result.orders;
    // Orders that started on a desktop are stored and counted but don't enter the inbox from here.
    if (page_text(order, "origin") == "desktop") continue;
    // A missing status counts as open, while an explicit status other than the two open ones keeps
    // the order out of the inbox.
    const std::string statut = page_text(order, "statut").value_or("Ordenado");
    if (statut != "Ordenado" && statut != "pendiente") continue;
    // Looked up only after the upsert, since a newly pulled order has no local row before it.
    const std::string local_id = TRY(db::sale_local_id_by_remote(work.c, remote_id, work.scope.empresa_id));
    TRY(enter_inbox(work, remote_id, local_id, warehouse_id, page_total(order), work.baseline_missing));
  }
  return {};
}

// Stricter than the check for ordinary orders: the company must be present and equal, because an
// absent member reads as none and none equals no value. An empty warehouse list still means no
// restriction.
bool kitchen_order_in_scope(const json::Json& order, const OrdersPullScope& scope, std::int64_t warehouse_id) {
  const auto statut = page_text(order, "statut");
  const auto kitchen = page_text(order, "kitchen_status");
  const json::Json* details = page_member(order, "details");
  return page_integer(order, "empresa_id") == scope.empresa_id &&
         (scope.warehouse_texts.empty() || scope_lists_warehouse(scope, warehouse_id)) &&
         page_text(order, "restaurant_payment_flow") == "prepaid" && (statut == "completed" || statut == "Completed") &&
         (kitchen == "preparing" || kitchen == "pending") && details && details->is_array();
}

Result<void> apply_kitchen_orders(PageWork& work, const json::Json& page) {
  const json::Json* kitchen_orders = page_member(page, "kitchen_orders");
  // The member is optional. Its contents are examined only here, after the page's orders were
  // written, so a refusal relies on the savepoint staying uncommitted.
  if (!kitchen_orders) return {};
  if (!kitchen_orders->is_array()) return Error{"Pedidos de cocina inválidos."};
  for (const json::Json& order : *kitchen_orders) {
    const auto remote_id = page_identity(order);
    if (!remote_id) return Error{"Pedido de cocina sin identidad."};
    // Comes before the warehouse and state checks, so an order with a stored closure is passed
    // over even if those checks would have refused the page.
    if (TRY(db::order_closure_exists(work.c, work.scope.scope_key, *remote_id))) continue;
    const auto warehouse_id = page_integer(order, "warehouse_id");
    if (!warehouse_id) return Error{"Pedido de cocina sin bodega."};
    if (!kitchen_order_in_scope(order, work.scope, *warehouse_id)) {
      return Error{"Pedido de cocina fuera de su ámbito o estado."};
    }
    // A kitchen order is already paid, so a matching open local order is closed through the same
    // function that applies closures.
    TRY(apply_order_close(work.c, order, work.scope.empresa_id, work.now));
    // The final 1 marks the snapshot active. Replacing the row keeps one snapshot per order and
    // refreshes its payload whenever the order comes again.
    TRY(db::execute(work.c, "Error guardando la orden de cocina",
                    "INSERT OR REPLACE INTO restaurant_kitchen_snapshots VALUES (?1,?2,?3,1)", work.scope.scope_key,
                    *remote_id, json::write_text(order)));
    const double total = page_total(order);
    // Unlike in the ordinary path, an order from a desktop does enter the inbox, but as baseline,
    // so it is listed without being announced.
    const bool baseline = work.baseline_missing || page_text(order, "origin") == "desktop";
    // The local id is built from the remote one, "kitchen-order-42" for order 42. It is used only
    // when the row is new; an order already in the inbox keeps the id it had.
    TRY(enter_inbox(work, *remote_id, "kitchen-order-" + std::to_string(*remote_id), *warehouse_id, total, baseline));
    // `enter_inbox` leaves an existing row untouched, so the total and the warehouse are brought
    // up to date separately.
    TRY(db::execute(work.c, "Error actualizando la orden recibida",
                    "UPDATE restaurant_order_inbox SET total=?1,warehouse_id=?2 WHERE scope=?3 AND remote_id=?4", total,
                    *warehouse_id, work.scope.scope_key, *remote_id));
  }
  return {};
}

Result<void> store_page_closures(PageWork& work, const json::Json& closed) {
  for (const json::Json& closure : closed) {
    const auto remote_id = page_identity(closure);
    if (!remote_id) return Error{"Cierre sin identidad."};
    // As with orders, an absent company is accepted, but a present one must be an integer equal to
    // the scope's.
    if (page_member(closure, "empresa_id") && page_integer(closure, "empresa_id") != work.scope.empresa_id) {
      return Error{"Cierre de otra empresa."};
    }
    // A closure may omit its warehouse. When it names one and the scope restricts its warehouses,
    // the value must be a listed integer.
    if (page_member(closure, "warehouse_id") && !work.scope.warehouse_texts.empty()) {
      const auto warehouse_id = page_integer(closure, "warehouse_id");
      if (!warehouse_id || !scope_lists_warehouse(work.scope, *warehouse_id)) {
        return Error{"Cierre de una bodega ajena."};
      }
    }
    const auto stored = TRY(
        db::query_value<std::string>(work.c, "Error leyendo el cierre de orden",
                                     "SELECT payload FROM restaurant_order_closures WHERE scope=?1 AND remote_id=?2",
                                     work.scope.scope_key, *remote_id));
    if (stored) {
      const json::Json stored_closure = TRY(json::parse(*stored));
      // Only a strictly older closure is passed over. One with the same or an unreadable time
      // replaces the stored copy.
      if (is_older_order_version(closure, stored_closure)) continue;
    }
    // Replacing a closure sets applied back to 0, so the new version is run again even if the
    // earlier one had already been applied.
    TRY(db::execute(work.c, "Error guardando el cierre de orden",
                    "INSERT INTO restaurant_order_closures VALUES (?1,?2,?3,0) ON CONFLICT(scope,remote_id) "
                    "DO UPDATE SET payload=excluded.payload,applied=0",
                    work.scope.scope_key, *remote_id, json::write_text(closure)));
    // `apply_pulled_orders` skips orders with a closure, so a waiting copy would otherwise stay in
    // the table and be read with every page.
    TRY(forget_deferred(work, *remote_id));
  }
  return {};
}

// Every stored closure not yet applied, the page's own included, once the
// local order has no edits waiting for the cloud.
Result<void> apply_pending_closures(PageWork& work) {
  std::vector<std::pair<std::int64_t, json::Json>> pending;
  {
    // The rows are read to the end inside their own block, so the statement is gone before the
    // loop below updates the same table.
    auto rows = TRY(work.c.prepare("SELECT remote_id, payload FROM restaurant_order_closures WHERE scope=?1 AND applied=0"));
    rows.bind(1, work.scope.scope_key);
    while (TRY(rows.step())) {
      const std::int64_t remote_id = rows.int64(0);
      json::Json closure = TRY(json::parse(rows.text(1)));
      pending.emplace_back(remote_id, std::move(closure));
    }
  }
  for (const auto& [remote_id, closure] : pending) {
    // The closure keeps applied=0 and is tried again with the next page, even one that brings no
    // closures.
    if (TRY(has_pending_local_order_events(work.c, remote_id, work.scope.empresa_id))) continue;
    TRY(apply_order_close(work.c, closure, work.scope.empresa_id, work.now));
    // Clearing the flag takes the order out of the kitchen half of the alert list and out of the
    // snapshot preview, while the payload stays stored.
    TRY(db::execute(work.c, "Error cerrando la orden de cocina",
                    "UPDATE restaurant_kitchen_snapshots SET active=0 WHERE scope=?1 AND remote_id=?2",
                    work.scope.scope_key, remote_id));
    // Marked last, after the close and the snapshot update succeeded, so a failure in either
    // doesn't leave the closure counted as done.
    TRY(db::execute(work.c, "Error marcando el cierre de orden",
                    "UPDATE restaurant_order_closures SET applied=1 WHERE scope=?1 AND remote_id=?2",
                    work.scope.scope_key, remote_id));
  }
  return {};
}

// Only alerts whose order is still open (or still in the kitchen) once the
// page's closures ran: an order closed within the page is not announced.
Result<void> keep_open_alerts(PageWork& work) {
  for (const NewOrderAlert& alert : work.collected) {
    if (TRY(db::order_is_open(work.c, alert.local_id, work.scope.empresa_id, work.scope.scope_key, alert.remote_id))) {
      work.result.new_orders.push_back(alert);
    }
  }
  return {};
}

// Every entry takes the page time, so all keys written for one page carry the same timestamp.
Result<void> set_scope_meta(PageWork& work, const std::string& key, std::string_view value) {
  return db::set_meta_value(work.c, key, value, work.now);
}

Result<void> store_legacy_checkpoint(PageWork& work, const json::Json& page, const CheckedPage& checked) {
  const std::string key = "orders_legacy_cursor:" + work.scope.scope_key;
  std::optional<std::string> checkpoint;
  // A timestamp cursor is its own checkpoint, on every page. With opaque cursors only the last
  // page may supply one, in the optional `legacy_checkpoint`; earlier pages go on to the fallback
  // below.
  if (!checked.opaque_cursor) {
    checkpoint = checked.cursor;
  } else if (!checked.has_more) {
    checkpoint = page_text(page, "legacy_checkpoint");
  }
  if (checkpoint) {
    // The page's `legacy_checkpoint` has not been examined before this point. A timestamp cursor
    // was, and simply passes again.
    if (!is_rfc3339(*checkpoint)) return Error{"Checkpoint legacy inválido."};
    return set_scope_meta(work, key, *checkpoint);
  }
  // A desktop moving from timestamp cursors to opaque ones keeps its last
  // timestamp as the checkpoint, never overwriting one already kept.
  const std::optional<std::string>& current = work.scope.cursor;
  // `rfind` with position 0 tests the start of the text: "v2:abc" gives 0 and is left alone, while
  // a timestamp is not found there and is kept.
  if (current && current->rfind("v2:", 0) != 0) {
    TRY(db::execute(work.c, "Error guardando el cursor de órdenes", "INSERT OR IGNORE INTO app_meta VALUES (?1,?2,?3)",
                    key, *current, work.now));
  }
  return {};
}

Result<void> store_main_cursors(PageWork& work, const json::Json& page, const CheckedPage& checked) {
  const std::string& key = work.scope.scope_key;
  // The baseline counts as complete only on the last page, and only if the cloud doesn't ask for a
  // reconciliation of pending orders. In that case `store_pending_cursors` sets it once that stage
  // ends.
  if (!checked.has_more && !page_flag_is_true(page, "pending_reconciliation")) {
    TRY(set_scope_meta(work, "orders_baseline:" + key, "1"));
  }
  TRY(store_legacy_checkpoint(work, page, checked));
  // This key has no scope in its name and holds the cursor of whichever scope pulled last;
  // "orders_pull_scope", written below, names that scope.
  const auto last = set_scope_meta(work, "last_orders_pull_cursor", checked.cursor);
  if (!last.ok()) return db::db_error("No se pudo guardar el cursor de órdenes", last.error());
  TRY(set_scope_meta(work, "orders_cursor:" + key, checked.cursor));
  return set_scope_meta(work, "orders_pull_scope", key);
}

Result<void> store_pending_cursors(PageWork& work, const CheckedPage& checked) {
  // An absent or empty closure list passes. Anything else fails the page, and the changes made so
  // far stay uncommitted.
  if (checked.closed && !checked.closed->empty()) return Error{"Reconciliación con cierres históricos inesperados."};
  const std::string& key = work.scope.scope_key;
  // More pages follow, so only the place to continue from is stored; the baseline and the
  // completion time wait for the last page.
  if (checked.has_more) return set_scope_meta(work, "orders_pending_cursor:" + key, checked.cursor);
  TRY(set_scope_meta(work, "orders_baseline:" + key, "1"));
  // Removing the cursor makes the next reconciliation start from the beginning instead of after
  // the page that ended this one.
  TRY(db::delete_app_meta_key(work.c, "orders_pending_cursor:" + key));
  return set_scope_meta(work, "orders_pending_completed:" + key, std::string(work.now));
}

Result<void> apply_checked_page(PageWork& work, const json::Json& page, const CheckedPage& checked,
                                OrdersStage stage) {
  // Must come before any write: the page was requested under the held scope, and the session or
  // the warehouse choice may have changed while the request was out.
  TRY(ensure_orders_scope_unchanged(work.scope, work.c));
  TRY(require_restaurant_order_access(work.c));
  TRY(ensure_order_inbox_tables(work.c));
  const auto baseline = TRY(db::query_value<std::string>(work.c, "Error leyendo la base de órdenes",
                                                         "SELECT value FROM app_meta WHERE key=?1",
                                                         "orders_baseline:" + work.scope.scope_key));
  // Read once, before the cursors are stored, so the page that completes the baseline still enters
  // its own orders silently. The first page after it can announce.
  work.baseline_missing = !baseline.has_value();
  // Orders go before closures so that an order both listed and closed in one page is stored first
  // and then closed; the alert filter that follows drops it.
  TRY(apply_pulled_orders(work, *checked.orders));
  TRY(apply_kitchen_orders(work, page));
  if (checked.closed) {
    TRY(store_page_closures(work, *checked.closed));
  }
  // Runs even when the page has no `closed` member, because closures from earlier pages may have
  // been waiting for local edits to leave the outbox.
  TRY(apply_pending_closures(work));
  TRY(keep_open_alerts(work));
  if (stage == OrdersStage::Main) {
    TRY(store_main_cursors(work, page, checked));
  } else {
    TRY(store_pending_cursors(work, checked));
  }
  // An answer that could be applied shows that the cloud offers the pull, so the flag is set with
  // each page, inside the same savepoint.
  const auto support = set_scope_meta(work, "cloud_supports_order_sync", "1");
  if (!support.ok()) return db::db_error("No se pudo confirmar el soporte de órdenes", support.error());
  return {};
}

}  // namespace

Result<OrdersPullResult> apply_orders_page(db::Conn& c, const json::Json& page, const OrdersPullScope& held,
                                           std::string_view now, OrdersStage stage) {
  // Runs before the savepoint opens, so a page with a bad shape is refused without touching the
  // database.
  const CheckedPage checked = TRY(check_orders_page(page, held, stage));
  // A savepoint can nest, so the page may be applied inside a transaction the caller already has
  // open; in that case the outer commit is still needed to make it last.
  auto tx = db::savepoint_in(c, "orders_page");
  if (!tx.ok()) return db::db_error("No se pudo iniciar la página de órdenes", tx.error());
  PageWork work{c, held, now, true, {}, {}};
  TRY(apply_checked_page(work, page, checked, stage));
  TRY(tx->commit("No se pudo confirmar la página de órdenes"));
  // Handed over only after the commit succeeded, so alerts of a page that wasn't stored don't
  // reach the caller.
  return std::move(work.result);
}

Result<OrdersPullResult> apply_pending_orders_page(db::Conn& c, const json::Json& page,
                                                   const OrdersPullScope& held, std::string_view now) {
  // Both marks are required, so an ordinary page can't be taken for a reconciliation. It also
  // means that the cursor stored as pending is an opaque one.
  if (!page_flag_is_true(page, "reconciliation") || page_integer(page, "cursor_version") != 2) {
    return Error{"La nube no confirmó la reconciliación de pendientes."};
  }
  return apply_orders_page(c, page, held, now, OrdersStage::Reconciliation);
}

}  // namespace mq::pull_orders
