// The purchases-and-expenses screen: both kinds in one list, newest first,
// with day bounds, filters and a free search.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "commands/accounts/expenses/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::expenses {

namespace {

// A stored is_xml other than NULL or a 32-bit integer makes the row
// unreadable (a text is no flag).
constexpr std::string_view kPurchaseRows =
    "SELECT p.local_id AS local_id, 'purchase' AS kind, p.date AS date, s.name AS party_name, "
    "p.invoice_number AS reference, p.notes AS details, NULL AS category_name, NULL AS category_id, "
    "(SELECT GROUP_CONCAT(DISTINCT m.name) FROM payment_purchases_local pp "
    "JOIN payment_methods_local m ON m.remote_id = pp.payment_method_id WHERE pp.purchase_local_id = p.local_id) "
    "AS payment_method, p.warehouse_id AS warehouse_id, w.name AS warehouse_name, p.grand_total AS total, "
    "p.paid_amount AS paid_amount, p.payment_statut AS payment_statut, "
    "CASE WHEN p.is_xml IS NULL THEN 0 WHEN typeof(p.is_xml) = 'integer' AND p.is_xml BETWEEN -2147483648 AND "
    "2147483647 THEN p.is_xml <> 0 ELSE 'unreadable' END AS is_xml, p.created_at AS created_at "
    "FROM purchases_local p LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
    "LEFT JOIN warehouses w ON w.remote_id = p.warehouse_id AND w.empresa_id = p.empresa_id "
    "WHERE p.empresa_id = ?1 AND p.deleted_at IS NULL";

// UNION ALL pairs columns by position, so this list keeps the order of kPurchaseRows. An expense
// counts as settled: paid_amount repeats the amount and the status is always 'paid'. A NULL ?17
// shows every user's expenses, an id only that user's; the parameter occurs in this half alone.
constexpr std::string_view kExpenseRows =
    "SELECT e.local_id AS local_id, 'expense' AS kind, e.date AS date, ec.name AS party_name, e.ref AS reference, "
    "e.details AS details, ec.name AS category_name, e.expense_category_id AS category_id, "
    "e.metodo_pago AS payment_method, e.warehouse_id AS warehouse_id, w.name AS warehouse_name, e.amount AS total, "
    "e.amount AS paid_amount, 'paid' AS payment_statut, 0 AS is_xml, e.created_at AS created_at "
    "FROM expenses_local e LEFT JOIN expense_categories_local ec ON ec.remote_id = e.expense_category_id "
    "LEFT JOIN warehouses w ON w.remote_id = e.warehouse_id AND w.empresa_id = e.empresa_id "
    "WHERE e.empresa_id = ?1 AND e.deleted_at IS NULL AND (?17 IS NULL OR e.user_id = ?17)";

// Runs over the combined rows under the alias `t`. Dates are cut to their day, so both bounds are
// inclusive: a sale day of 2024-05-31 with any hour passes a ?3 of '2024-05-31'. A ?4, ?6, ?8 or
// ?10 of 0 switches its condition off. A category filter drops all purchases, whose category_id is
// NULL. The LIKE on ?12 is needed because a purchase paid in several ways holds a joined text such
// as 'Efectivo,Tarjeta'.
constexpr std::string_view kFilters =
    " WHERE (?2 IS NULL OR date(t.date) >= ?2) AND (?3 IS NULL OR date(t.date) <= ?3) "
    "AND (?4 = 0 OR t.reference LIKE ?5) AND (?6 = 0 OR t.warehouse_id = ?7) AND (?8 = 0 OR t.category_id = ?9) "
    "AND (?10 = 0 OR t.payment_method = ?11 OR t.payment_method LIKE ?12) "
    "AND (?13 = '' OR t.party_name LIKE ?14 OR t.reference LIKE ?14 OR t.details LIKE ?14 "
    "OR t.category_name LIKE ?14 OR t.warehouse_name LIKE ?14 OR t.payment_method LIKE ?14)";

// An empty text gives '%%', which matches any non-null value but no NULL, so an empty filter has
// to be switched off in kFilters and not left to its pattern.
std::string like(std::string_view text) { return fmt::format("%{}%", text); }

// Folds an absent text and a blank one into the same empty string, so one emptiness test covers
// both.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(text::trim_unicode_space(*text)) : std::string();
}

// The fourteen filter values, bound the same way for the count and the page.
void bind_filters(db::Stmt& st, std::int64_t empresa_id, const PurchaseExpenseFilter& f) {
  // A blank bound must reach SQL as NULL, the value kFilters reads as open; bound as '' the upper
  // limit would exclude every row.
  const auto day = [](const std::optional<std::string>& bound) -> std::optional<std::string> {
    if (trimmed(bound).empty()) return std::nullopt;
    return bound;
  };
  const std::string reference = trimmed(f.reference);
  // An absent id becomes 0, and only an id above 0 sets its switch, ?6 here and ?8 for the
  // category.
  const std::int64_t warehouse = f.warehouse_id.value_or(0);
  const std::int64_t category = f.category_id.value_or(0);
  const std::string method = f.payment_method.value_or(std::string());
  const std::string search = trimmed(f.search);
  st.bind(1, empresa_id)
      .bind(2, day(f.date_from))
      .bind(3, day(f.date_to))
      .bind(4, std::int64_t{!reference.empty()})
      .bind(5, reference.empty() ? std::string() : like(reference))
      .bind(6, std::int64_t{warehouse > 0})
      .bind(7, warehouse)
      .bind(8, std::int64_t{category > 0})
      .bind(9, category)
      .bind(10, std::int64_t{!trimmed(f.payment_method).empty()})
      .bind(11, method)
      .bind(12, like(method))
      .bind(13, search)
      .bind(14, like(search));
}

}  // namespace

// Settles which halves the user may see, counts the matching rows, then reads one page with the
// same FROM and filters, so the total and the items describe the same set.
Result<PurchasesExpensesPage> list_purchases_expenses_in(const RequestCtx& ctx, db::Conn& c,
                                                         const PurchaseExpenseFilter& f) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Each half under the right of its own list: purchases with
  // `Purchases_view`, expenses with `expense_view` and, without
  // `record_view`, only the acting user's.
  const bool purchases_seen = TRY(has_permission(ctx, c, "Purchases_view"));
  const bool expenses_seen = TRY(has_permission(ctx, c, "expense_view"));
  // Left empty, it binds NULL to ?17 and lifts the restriction to one user.
  std::optional<std::int64_t> only_user;
  if (!TRY(has_permission(ctx, c, "record_view"))) only_user = TRY(read_current_user_id(ctx, c));
  // Any value other than "purchase" or "expense" ends in the combined list, just as "all" does.
  std::string kind = f.kind.value_or("all");
  if (kind == "purchase" && !purchases_seen) return Error{"No tienes permiso para ver compras."};
  if (kind == "expense" && !expenses_seen) return Error{"No tienes permiso para ver gastos."};
  if (!purchases_seen && !expenses_seen) return Error{"No tienes permiso para ver compras ni gastos."};
  // Both halves asked: the one of the two rights only.
  if (!purchases_seen) kind = "expense";
  // At least one right is held by now, so these two narrowings never both apply. With
  // `Purchases_view` alone, "all" becomes "purchase" instead of an error.
  if (!expenses_seen) kind = "purchase";
  PurchasesExpensesPage out;
  // Pages start at 1: an absent, zero or negative page reads as 1. A per_page of 0 becomes 1,
  // 500000 becomes 100000 and an absent one 20.
  out.page = f.page && *f.page > 1 ? *f.page : 1;
  out.per_page = f.per_page ? std::clamp<std::int64_t>(*f.per_page, 1, 100000) : 20;
  std::string rows;
  if (kind == "purchase") {
    rows = kPurchaseRows;
  } else if (kind == "expense") {
    rows = kExpenseRows;
  } else {
    // The result takes its column names from the first SELECT, so the filters and the page query
    // rely on the aliases of kPurchaseRows.
    rows = fmt::format("{} UNION ALL {}", kPurchaseRows, kExpenseRows);
  }
  const std::string filtered = fmt::format("FROM ({}) t{}", rows, kFilters);

  auto count = c.prepare(fmt::format("SELECT COUNT(*) {}", filtered));
  if (!count.ok()) return db::db_error("Error contando movimientos", count.error());
  bind_filters(*count, empresa_id, f);
  // A purchases-only statement has no ?17 to bind.
  if (kind != "purchase") count->bind(17, only_user);
  auto counted = count->step();
  if (!counted.ok()) return db::db_error("Error contando movimientos", counted.error());
  // Set before the offset check, so a page past the end still reports the full total with no
  // items.
  out.total = *counted ? count->int64(0) : 0;

  // A page whose offset leaves 64 bits lies past every row.
  if (out.page - 1 > std::numeric_limits<std::int64_t>::max() / out.per_page) return out;
  // Page 3 with 20 per page skips 40 rows. The division above already proved that this product
  // fits.
  const std::int64_t offset = (out.page - 1) * out.per_page;
  // Rows of one date are ordered by created_at and then local_id, which keeps them from shifting
  // between pages.
  auto st = c.prepare(fmt::format(
      "SELECT t.local_id AS local_id, t.kind AS kind, t.date AS date, t.party_name AS party_name, "
      "t.reference AS reference, t.details AS details, t.category_name AS category_name, "
      "t.category_id AS category_id, t.payment_method AS payment_method, t.warehouse_id AS warehouse_id, "
      "t.warehouse_name AS warehouse_name, t.total AS total, t.paid_amount AS paid_amount, "
      "t.payment_statut AS payment_statut, t.is_xml AS is_xml {} "
      "ORDER BY t.date DESC, t.created_at DESC, t.local_id DESC LIMIT ?15 OFFSET ?16",
      filtered));
  if (!st.ok()) return db::db_error("Error consultando movimientos", st.error());
  // This is a second prepared statement with bindings of its own, so the filters and ?17 are bound
  // again.
  bind_filters(*st, empresa_id, f);
  if (kind != "purchase") st->bind(17, only_user);
  st->bind(15, out.per_page).bind(16, offset);
  auto items = db::read_remaining_fitting_records<PurchaseExpenseItem>(*st);
  if (!items.ok()) return db::db_error("Error mapeando movimientos", items.error());
  out.items = std::move(items).value();
  return out;
}

// The guard stays held through both queries. The filter is filled by position, so the arguments
// must follow the field order of PurchaseExpenseFilter; swapping two of the same type, such as
// page and per_page, would still compile.
Result<PurchasesExpensesPage> list_purchases_expenses(
    const RequestCtx& ctx, db::Database& db, std::optional<std::string> search, std::optional<std::int64_t> page,
    std::optional<std::int64_t> per_page, std::optional<std::string> kind, std::optional<std::string> date_from,
    std::optional<std::string> date_to, std::optional<std::string> reference, std::optional<std::int64_t> warehouse_id,
    std::optional<std::int64_t> category_id, std::optional<std::string> payment_method) {
  auto g = TRY(db.read());
  return list_purchases_expenses_in(
      ctx, g.conn(),
      PurchaseExpenseFilter{std::move(search), page, per_page, std::move(kind), std::move(date_from),
                            std::move(date_to), std::move(reference), warehouse_id, category_id,
                            std::move(payment_method)});
}

}  // namespace mq::expenses
