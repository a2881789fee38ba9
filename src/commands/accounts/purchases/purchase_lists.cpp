// The purchase list (a page with its count) and one purchase's detail.
// Deleted purchases are absent from both.
#include <fmt/format.h>

#include "commands/accounts/purchases/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::purchases {

namespace {

// date() of the stored date against the bounds: a date SQLite cannot read
// passes only without bounds.
constexpr std::string_view kPurchaseListFilter =
    "FROM purchases_local p LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
    "WHERE p.empresa_id = ?1 AND p.deleted_at IS NULL "
    "AND (?2 = '' OR p.invoice_number LIKE ?3 OR s.name LIKE ?3) "
    "AND (?6 IS NULL OR date(p.date) >= ?6) AND (?7 IS NULL OR date(p.date) <= ?7) "
    "AND (?8 IS NULL OR p.payment_statut = ?8)";

// The count and the page query share this binder, so both select the same purchases and the total
// fits the rows. Numbers 4 and 5 are left out on purpose: they belong to LIMIT and OFFSET, which
// only the page query has. A new condition in the filter needs a number above 8 and its bind here,
// or one of the two statements would run with an unbound value.
void bind_purchase_filter(db::Stmt& st, std::int64_t empresa_id, const std::string& term,
                          const std::optional<std::string>& date_from, const std::optional<std::string>& date_to,
                          const std::optional<std::string>& payment_status) {
  // The term goes in twice: bare, so that an empty one switches the search off, and as a pattern,
  // where "F001" becomes "%F001%". The bare copy is needed because a purchase with neither invoice
  // number nor supplier has NULL on both sides of the OR, and NULL LIKE '%%' is not true.
  st.bind(1, empresa_id).bind(2, term).bind(3, like_pattern(term));
  // Each of these conditions is switched off by NULL alone. An empty string counts as a value:
  // with an empty `date_to`, no date is small enough to pass.
  st.bind(6, date_from).bind(7, date_to).bind(8, payment_status);
}

}  // namespace

Result<PurchasesPage> get_purchases(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                    std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
                                    std::optional<std::string> date_from, std::optional<std::string> date_to,
                                    std::optional<std::string> payment_status) {
  const PageWindow w = page_window(page, per_page, 30, 200);
  // Trimming comes before the empty test in the SQL, so a search of blanks lists everything, like
  // no search at all.
  const std::string term(text::trim_unicode_space(search.value_or(std::string())));
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Without a session nothing of a company is found, as before.
  if (empresa_id != 0 && !TRY(has_permission(ctx, c, "Purchases_view"))) return Error{"No tienes permiso para ver compras."};
  PurchasesPage out;
  out.page = w.page;
  out.per_page = w.per_page;
  // A list of money is whole or an error: a row left out while the count
  // still holds it would show a total its rows do not add up to.
  constexpr std::string_view kContext = "Error leyendo compras";
  {
    auto count = c.prepare(fmt::format("SELECT COUNT(*) {}", kPurchaseListFilter));
    if (!count.ok()) return db::db_error(kContext, count.error());
    bind_purchase_filter(*count, empresa_id, term, date_from, date_to, payment_status);
    const auto row = count->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    // COUNT(*) without GROUP BY yields one row even when nothing matches, so an empty list arrives
    // here as 0 and not as a missing row.
    if (*row) out.total = count->int64(0);
  }
  // `page_window` gives no offset when the page number is too large to multiply. The count has
  // already run, so the answer still carries the true total, with no rows.
  if (!w.offset) return out;
  // The aliases are the names by which the record reader finds its fields, so a renamed field of
  // `PurchaseListRow` needs its alias renamed too. Purchases of the same date are ordered by
  // creation, newest first.
  auto st = c.prepare(fmt::format(
      "SELECT p.local_id AS local_id, p.remote_id AS remote_id, p.date AS date, s.name AS supplier_name, "
      "p.invoice_number AS invoice_number, p.grand_total AS grand_total, p.paid_amount AS paid_amount, "
      "p.payment_statut AS payment_statut, p.is_xml AS is_xml {} "
      "ORDER BY p.date DESC, p.created_at DESC LIMIT ?4 OFFSET ?5",
      kPurchaseListFilter));
  if (!st.ok()) return db::db_error(kContext, st.error());
  bind_purchase_filter(*st, empresa_id, term, date_from, date_to, payment_status);
  // The size is at least 1 here, which matters because SQLite reads a negative LIMIT as no limit.
  st->bind(4, w.per_page).bind(5, *w.offset);
  auto rows = db::read_remaining_records<PurchaseListRow>(*st);
  if (!rows.ok()) return db::db_error(kContext, rows.error());
  out.purchases = std::move(rows).value();
  return out;
}

// The id is left unnamed because the decision rests on the session and the permission alone. A
// success therefore does not say that the purchase exists or belongs to the company:
// `get_purchase_detail` settles that in its own query.
Result<void> require_purchase_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view) {
  if (TRY(read_current_empresa_id(ctx, c)) != 0 && !TRY(has_permission(ctx, c, "Purchases_view"))) {
    return Error{"No tienes permiso para ver compras."};
  }
  return success();
}

Result<PurchaseDetail> get_purchase_detail(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  TRY(require_purchase_in_view(ctx, c, local_id));
  // The check above answers only yes or no, so the company is read again here to restrict the
  // header query.
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto header = db::read_record<PurchaseDetailHeader>(
      c,
      "SELECT p.local_id AS local_id, p.date AS date, s.name AS supplier_name, p.invoice_number AS invoice_number, "
      "p.sub_total AS sub_total, p.tax_net AS tax_net, p.grand_total AS grand_total, p.discount AS discount, "
      "p.shipping AS shipping, p.paid_amount AS paid_amount, p.payment_statut AS payment_statut, p.notes AS notes, "
      "p.receipt_type AS receipt_type, p.authorization_number AS authorization_number "
      "FROM purchases_local p LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
      "WHERE p.local_id = ?1 AND p.empresa_id = ?2 AND p.deleted_at IS NULL",
      {local_id, empresa_id});
  if (!header.ok()) return db::db_error("Error leyendo compra", header.error());
  // A failed read was handled above; this is a read that worked and found no row. An unknown id, a
  // deleted purchase and one of another company all get this same answer.
  if (!*header) return Error{"Compra no encontrada"};
  // The header becomes the base part of the answer and the lines start empty. `header` is moved
  // from after this, which is why the next query takes its id from `out`.
  PurchaseDetail out{std::move(**header), {}};
  // The lines are picked by purchase id alone, since the header query has already proved company
  // and not deleted. The outer joins keep a line whose category or unit has no row here, with that
  // name empty. `rowid` gives lines created at the same moment a fixed order.
  auto details = db::read_fitting_records<PurchaseDetailLine>(
      c,
      "SELECT d.product_id AS product_id, d.product_name AS product_name, d.product_code AS product_code, "
      "d.quantity AS quantity, d.cost AS cost, d.tax_percent AS tax_percent, d.discount AS discount, "
      "d.total AS total, d.is_service AS is_service, d.expense_category_id AS expense_category_id, "
      "ec.name AS category_name, d.type_expense AS type_expense, d.purchase_unit_id AS purchase_unit_id, "
      "u.name AS unit_name FROM purchase_details_local d "
      "LEFT JOIN expense_categories_local ec ON ec.remote_id = d.expense_category_id "
      "LEFT JOIN units_local u ON u.remote_id = d.purchase_unit_id "
      "WHERE d.purchase_local_id = ?1 ORDER BY d.created_at ASC, d.rowid ASC",
      {out.local_id});
  if (!details.ok()) return db::db_error("Error leyendo el detalle de la compra", details.error());
  out.details = std::move(details).value();
  return out;
}

}  // namespace mq::purchases
