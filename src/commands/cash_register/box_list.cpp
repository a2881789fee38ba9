// The page of boxes with their figures, computed per box in the one
// statement. These figures follow the list's own rules (any user's sales,
// documents by their date, open boxes up to the database's clock) and need
// not equal the box report's.
#include <fmt/format.h>

#include <algorithm>

#include "commands/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "core/command/session.hpp"

namespace mq::cash_register {

namespace {

constexpr std::int32_t kDefaultBoxesPerPage = 20;
constexpr std::int32_t kMaxBoxesPerPage = 100000;

// A row time inside the box: normalised, from the opening to the close, or to
// the database's clock while the box is open.
constexpr std::string_view kInsideBox =
    "datetime({0}) BETWEEN datetime(b.opened_at) AND datetime(COALESCE(b.closed_at, datetime('now')))";

// ?1 date from, ?2 date to, ?3 search, ?4 like pattern, ?5 the only user
// shown (NULL: every user). The company is not a condition.
constexpr std::string_view kBoxListFilter =
    "b.deleted_at IS NULL "
    "AND (?1 IS NULL OR date(b.opened_at) >= ?1) AND (?2 IS NULL OR date(b.opened_at) <= ?2) "
    "AND (?3 = '' "
    "OR EXISTS (SELECT 1 FROM desktop_users du WHERE du.remote_id = b.user_id AND LOWER(du.name) LIKE LOWER(?4)) "
    "OR EXISTS (SELECT 1 FROM auth_session a WHERE a.user_id = b.user_id AND LOWER(a.user_name) LIKE LOWER(?4))) "
    "AND (?5 IS NULL OR b.user_id = ?5)";

// The sort keys the page may ask for; anything else sorts by opening.
std::string_view box_sort_column(const std::optional<std::string>& sort_by) {
  if (sort_by == "closed") return "COALESCE(closed_at, '')";
  if (sort_by == "amount") return "opening_amount";
  if (sort_by == "status") return "status";
  return "opened_at";
}

std::string box_page_sql(std::string_view order_by) {
  const auto in_box = [](std::string_view column) { return fmt::format(fmt::runtime(kInsideBox), column); };
  // ?6 the current time for the payments' window of an open box.
  return fmt::format(
      "SELECT b.local_id, b.remote_id, b.user_id, b.warehouse_id, b.opening_amount, b.opened_at, b.closed_at, "
      "b.status, b.sync_status, b.created_at, b.deleted_at, b.closing_amount, "
      // total_sales: every user's live sales dated inside the box.
      "(SELECT COALESCE(SUM(money_cents(s.grand_total)), 0) FROM sales s WHERE s.deleted_at IS NULL AND {0}), "
      // total_expenses
      "(SELECT COALESCE(SUM(money_cents(e.amount)), 0) FROM expenses_local e "
      "LEFT JOIN payment_methods_local pm ON e.metodo_pago_id = pm.remote_id "
      "WHERE e.deleted_at IS NULL AND (e.box_id = b.local_id OR (e.box_id IS NULL AND {1})) "
      "AND ((pm.remote_id IS NOT NULL AND payment_kind(pm.tipo_pago) = 'cash') "
      "OR (pm.remote_id IS NULL AND payment_kind(e.metodo_pago) = 'cash'))), "
      // cash_sales: three alternatives, each a range of the payments' box index.
      "(SELECT COALESCE(SUM(money_cents(ps.montant)), 0) FROM payment_sales ps "
      "JOIN sales s ON ps.sale_local_id = s.local_id "
      "JOIN payment_methods_local pm ON ps.payment_method_id = pm.remote_id "
      "WHERE payment_kind(pm.tipo_pago) = 'cash' AND ps.deleted_at IS NULL "
      "AND s.deleted_at IS NULL AND (ps.box_id = b.local_id "
      "OR (ps.box_id IS NULL AND ps.user_id = b.user_id AND ps.created_at >= b.opened_at "
      "AND ps.created_at <= COALESCE(b.closed_at, ?6)) "
      "OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= b.opened_at "
      "AND ps.created_at <= COALESCE(b.closed_at, ?6) AND s.user_id = b.user_id))), "
      // total_ingresos, total_retiros
      "(SELECT COALESCE(SUM(money_cents(m.amount)), 0) FROM box_cash_movements m "
      "WHERE m.box_local_id = b.local_id AND m.movement_type = 'ingreso'), "
      "(SELECT COALESCE(SUM(money_cents(m.amount)), 0) FROM box_cash_movements m "
      "WHERE m.box_local_id = b.local_id AND m.movement_type = 'retiro'), "
      // total_purchase_payments
      "(SELECT COALESCE(SUM(money_cents(pp.montant)), 0) FROM payment_purchases_local pp "
      "JOIN payment_methods_local pm ON pp.payment_method_id = pm.remote_id "
      "WHERE payment_kind(pm.tipo_pago) = 'cash' "
      "AND (pp.box_id = b.local_id OR (pp.box_id IS NULL AND {2}))), "
      // total_refunds: a deleted return gave no money back.
      "(SELECT COALESCE(SUM(money_cents(sr.grand_total)), 0) FROM sale_returns_local sr WHERE sr.deleted_at IS NULL "
      "AND (sr.box_id = b.local_id OR (sr.box_id IS NULL AND {3}))), "
      // total_advance_deposits
      "(SELECT COALESCE(SUM(money_cents(at.amount)), 0) FROM advance_transactions_local at "
      "JOIN payment_methods_local pm ON at.payment_method_id = pm.remote_id "
      "WHERE at.kind = 'deposit' AND payment_kind(pm.tipo_pago) = 'cash' "
      "AND (at.box_id = b.local_id OR (at.box_id IS NULL AND {4}))), "
      // user_name
      "COALESCE((SELECT du.name FROM desktop_users du WHERE du.remote_id = b.user_id LIMIT 1), "
      "(SELECT a.user_name FROM auth_session a WHERE a.user_id = b.user_id LIMIT 1)) "
      // The page is chosen first, so the figures are computed for its boxes
      // only, not for every box before the sort.
      "FROM (SELECT * FROM boxes_local b WHERE {5} ORDER BY {6} LIMIT ?7 OFFSET ?8) b ORDER BY {6}",
      in_box("s.date"), in_box("e.created_at"), in_box("pp.date"), in_box("sr.date"), in_box("at.created_at"),
      kBoxListFilter, order_by);
}

bool box_column_is(const db::Stmt& st, int col, db::ColType type) { return st.column_type(col) == type; }
bool box_column_is_number(const db::Stmt& st, int col) {
  return box_column_is(st, col, db::ColType::Integer) || box_column_is(st, col, db::ColType::Float);
}

// A row whose stored values are not of the record's types is left out.
std::optional<BoxListItem> read_box_list_row(const db::Stmt& st) {
  using db::ColType;
  const auto text_or_null = [&](int col) {
    return box_column_is(st, col, ColType::Text) || box_column_is(st, col, ColType::Null);
  };
  if (!box_column_is(st, 0, ColType::Text) ||
      !(box_column_is(st, 1, ColType::Integer) || box_column_is(st, 1, ColType::Null)) ||
      !box_column_is(st, 2, ColType::Integer) || !box_column_is(st, 3, ColType::Integer) ||
      !box_column_is_number(st, 4) || !box_column_is(st, 5, ColType::Text) || !text_or_null(6) ||
      !box_column_is(st, 7, ColType::Integer) || !box_column_is(st, 8, ColType::Text) ||
      !box_column_is(st, 9, ColType::Text) || !text_or_null(10) ||
      !(box_column_is_number(st, 11) || box_column_is(st, 11, ColType::Null)) || !text_or_null(20)) {
    return std::nullopt;
  }
  const std::int64_t status = st.int64(7);
  if (status < INT32_MIN || status > INT32_MAX) return std::nullopt;
  BoxListItem item;
  item.local_id = st.text(0);
  item.remote_id = st.opt_int64(1);
  item.user_id = st.int64(2);
  item.warehouse_id = st.int64(3);
  item.opening_amount = st.real(4);
  item.opened_at = st.text(5);
  item.closed_at = st.opt_text(6);
  item.status = static_cast<std::int32_t>(status);
  item.sync_status = st.text(8);
  item.created_at = st.text(9);
  item.deleted_at = st.opt_text(10);
  item.closing_amount = st.opt_real(11);
  // Columns 12 to 19 are sums of cents.
  const auto amount = [&](int col) { return money::from_cents(st.int64(col)); };
  item.total_sales = amount(12);
  item.total_expenses = amount(13);
  item.cash_sales = amount(14);
  item.total_purchase_payments = amount(17);
  item.total_refunds = amount(18);
  const double ingresos = amount(15);
  const double retiros = amount(16);
  const double deposits = amount(19);
  const auto movements = money::sum_cents({ingresos, -retiros, deposits});
  const auto close = money::sum_cents({item.opening_amount, item.cash_sales, ingresos, -retiros, deposits,
                                       -item.total_expenses, -item.total_purchase_payments, -item.total_refunds});
  // An opening amount without cents (not finite) is answered as it is, and
  // so is the close it makes.
  item.total_movements = movements ? money::from_cents(*movements) : ingresos - retiros + deposits;
  item.total_close = close ? money::from_cents(*close) : item.opening_amount + item.cash_sales + item.total_movements;
  item.user_name = st.opt_text(20);
  return item;
}

std::optional<std::string> nonblank_bound(const std::optional<std::string>& value) {
  if (!value || text::trim_unicode_space(*value).empty()) return std::nullopt;
  return value;  // bound as given, untrimmed
}

}  // namespace

Result<BoxesPage> list_boxes(const RequestCtx& ctx, db::Database& db, std::optional<std::int32_t> page,
                             std::optional<std::int32_t> per_page, std::optional<std::string> sort_by,
                             std::optional<std::string> sort_order, std::optional<std::string> search,
                             std::optional<std::string> date_from, std::optional<std::string> date_to) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  BoxesPage answer;
  answer.per_page = !per_page ? kDefaultBoxesPerPage : std::clamp(*per_page, 1, kMaxBoxesPerPage);
  answer.page = std::max(page.value_or(1), 1);
  const std::int64_t offset = static_cast<std::int64_t>(answer.page - 1) * answer.per_page;
  const std::string order_by =
      fmt::format("{} {}, opened_at DESC", box_sort_column(sort_by), sort_order == "asc" ? "ASC" : "DESC");
  const auto df = nonblank_bound(date_from);
  const auto dt = nonblank_bound(date_to);
  const std::string term(text::trim_unicode_space(search.value_or("")));
  const std::string like = "%" + term + "%";
  std::optional<std::int64_t> only_user;
  if (!has_permission(ctx, c, "record_view")) only_user = TRY(current_box_user_id(ctx, c));

  const auto total = TRY(db::query_value<std::int64_t>(
      c, "Error consultando cajas", fmt::format("SELECT COUNT(*) FROM boxes_local b WHERE {}", kBoxListFilter), df,
      dt, term, like, only_user));
  answer.total = static_cast<std::int32_t>(total.value_or(0));

  auto st = c.prepare(box_page_sql(order_by));
  if (!st.ok()) return db::db_error("Error consultando cajas", st.error());
  st->bind(1, df).bind(2, dt).bind(3, term).bind(4, like).bind(5, only_user);
  st->bind(6, time::now_rfc3339()).bind(7, answer.per_page).bind(8, offset);
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error("Error mapeando cajas", row.error());
    if (!*row) break;
    if (auto item = read_box_list_row(*st)) answer.boxes.push_back(std::move(*item));
  }
  return answer;
}

}  // namespace mq::cash_register
