// The page of boxes with their figures, computed per box in the one
// statement. These figures follow the list's own rules (any user's sales,
// documents by their date, open boxes up to the database's clock) and need
// not equal the box report's.
#include <fmt/format.h>

#include <algorithm>

#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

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
      // Every user's live sales dated inside the box.
      "(SELECT COALESCE(SUM(money_cents(s.grand_total)), 0) FROM sales s WHERE s.deleted_at IS NULL AND {0} "
      "AND {7}) AS total_sales_cents, "
      "(SELECT COALESCE(SUM(money_cents(e.amount)), 0) FROM expenses_local e "
      "LEFT JOIN payment_methods_local pm ON e.metodo_pago_id = pm.remote_id "
      "WHERE e.deleted_at IS NULL AND (e.box_id = b.local_id OR (e.box_id IS NULL AND {1})) "
      "AND ((pm.remote_id IS NOT NULL AND payment_kind(pm.tipo_pago) = 'cash') "
      "OR (pm.remote_id IS NULL AND payment_kind(e.metodo_pago) = 'cash'))) AS total_expenses_cents, "
      // Cash sales: three alternatives, each a range of the payments' box index.
      "(SELECT COALESCE(SUM(money_cents(ps.montant)), 0) FROM payment_sales ps "
      "JOIN sales s ON ps.sale_local_id = s.local_id "
      "JOIN payment_methods_local pm ON ps.payment_method_id = pm.remote_id "
      "WHERE payment_kind(pm.tipo_pago) = 'cash' AND ps.deleted_at IS NULL "
      "AND s.deleted_at IS NULL AND (ps.box_id = b.local_id "
      "OR (ps.box_id IS NULL AND ps.user_id = b.user_id AND ps.created_at >= b.opened_at "
      "AND ps.created_at <= COALESCE(b.closed_at, ?6)) "
      "OR (ps.box_id IS NULL AND ps.user_id = 0 AND ps.created_at >= b.opened_at "
      "AND ps.created_at <= COALESCE(b.closed_at, ?6) AND s.user_id = b.user_id))) AS cash_sales_cents, "
      "(SELECT COALESCE(SUM(money_cents(m.amount)), 0) FROM box_cash_movements m "
      "WHERE m.box_local_id = b.local_id AND m.movement_type = 'ingreso') AS ingresos_cents, "
      "(SELECT COALESCE(SUM(money_cents(m.amount)), 0) FROM box_cash_movements m "
      "WHERE m.box_local_id = b.local_id AND m.movement_type = 'retiro') AS retiros_cents, "
      "(SELECT COALESCE(SUM(money_cents(pp.montant)), 0) FROM payment_purchases_local pp "
      "JOIN payment_methods_local pm ON pp.payment_method_id = pm.remote_id "
      "WHERE payment_kind(pm.tipo_pago) = 'cash' "
      "AND (pp.box_id = b.local_id OR (pp.box_id IS NULL AND {2}))) AS purchase_payments_cents, "
      "({3}) AS refunds_cents, "
      "(SELECT COALESCE(SUM(money_cents(at.amount)), 0) FROM advance_transactions_local at "
      "JOIN payment_methods_local pm ON at.payment_method_id = pm.remote_id "
      "WHERE at.kind = 'deposit' AND payment_kind(pm.tipo_pago) = 'cash' "
      "AND (at.box_id = b.local_id OR (at.box_id IS NULL AND {4}))) AS deposits_cents, "
      "COALESCE((SELECT du.name FROM desktop_users du WHERE du.remote_id = b.user_id LIMIT 1), "
      "(SELECT a.user_name FROM auth_session a WHERE a.user_id = b.user_id LIMIT 1)) AS user_name "
      // The page is chosen first, so the figures are computed for its boxes
      // only, not for every box before the sort.
      "FROM (SELECT * FROM boxes_local b WHERE {5} ORDER BY {6} LIMIT ?7 OFFSET ?8) b ORDER BY {6}",
      in_box("s.date"), in_box("e.created_at"), in_box("pp.date"),
      fmt::format(fmt::runtime(kBoxCashRefundsSql), "b.local_id", in_box("rp.created_at")), in_box("at.created_at"),
      kBoxListFilter, order_by, kCountedAsSale);
}

// One box of the page as the statement gives it: the stored columns, the
// sums of cents and the user's name.
struct BoxListRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::int64_t user_id = 0;
  std::int64_t warehouse_id = 0;
  double opening_amount = 0;
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::int32_t status = 0;
  std::string sync_status;
  std::string created_at;
  std::optional<std::string> deleted_at;
  std::optional<double> closing_amount;
  std::int64_t total_sales_cents = 0;
  std::int64_t total_expenses_cents = 0;
  std::int64_t cash_sales_cents = 0;
  std::int64_t ingresos_cents = 0;
  std::int64_t retiros_cents = 0;
  std::int64_t purchase_payments_cents = 0;
  std::int64_t refunds_cents = 0;
  std::int64_t deposits_cents = 0;
  std::optional<std::string> user_name;
};
constexpr auto json_record(const BoxListRow*) {
  using json::field;
  using R = BoxListRow;
  return json::record_fields<R>(
      "BoxListRow", field("local_id", &R::local_id), field("remote_id", &R::remote_id), field("user_id", &R::user_id),
      field("warehouse_id", &R::warehouse_id), field("opening_amount", &R::opening_amount),
      field("opened_at", &R::opened_at), field("closed_at", &R::closed_at), field("status", &R::status),
      field("sync_status", &R::sync_status), field("created_at", &R::created_at), field("deleted_at", &R::deleted_at),
      field("closing_amount", &R::closing_amount), field("total_sales_cents", &R::total_sales_cents),
      field("total_expenses_cents", &R::total_expenses_cents), field("cash_sales_cents", &R::cash_sales_cents),
      field("ingresos_cents", &R::ingresos_cents), field("retiros_cents", &R::retiros_cents),
      field("purchase_payments_cents", &R::purchase_payments_cents), field("refunds_cents", &R::refunds_cents),
      field("deposits_cents", &R::deposits_cents), field("user_name", &R::user_name));
}

BoxListItem box_list_item(BoxListRow row) {
  BoxListItem item;
  item.local_id = std::move(row.local_id);
  item.remote_id = row.remote_id;
  item.user_id = row.user_id;
  item.warehouse_id = row.warehouse_id;
  item.opening_amount = row.opening_amount;
  item.opened_at = std::move(row.opened_at);
  item.closed_at = std::move(row.closed_at);
  item.status = row.status;
  item.sync_status = std::move(row.sync_status);
  item.created_at = std::move(row.created_at);
  item.deleted_at = std::move(row.deleted_at);
  item.closing_amount = row.closing_amount;
  item.total_sales = money::from_cents(row.total_sales_cents);
  item.total_expenses = money::from_cents(row.total_expenses_cents);
  item.cash_sales = money::from_cents(row.cash_sales_cents);
  item.total_purchase_payments = money::from_cents(row.purchase_payments_cents);
  item.total_refunds = money::from_cents(row.refunds_cents);
  const double ingresos = money::from_cents(row.ingresos_cents);
  const double retiros = money::from_cents(row.retiros_cents);
  const double deposits = money::from_cents(row.deposits_cents);
  const auto movements = money::sum_cents({ingresos, -retiros, deposits});
  const auto close = money::sum_cents({item.opening_amount, item.cash_sales, ingresos, -retiros, deposits,
                                       -item.total_expenses, -item.total_purchase_payments, -item.total_refunds});
  // An opening amount without cents (not finite) is answered as it is, and
  // so is the close it makes.
  item.total_movements = movements ? money::from_cents(*movements) : ingresos - retiros + deposits;
  item.total_close = close ? money::from_cents(*close) : item.opening_amount + item.cash_sales + item.total_movements;
  item.user_name = std::move(row.user_name);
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
  const auto columns = db::RecordColumns<BoxListRow>::of(*st);
  if (!columns.ok()) return db::db_error("Error consultando cajas", columns.error());
  st->bind(1, df).bind(2, dt).bind(3, term).bind(4, like).bind(5, only_user);
  st->bind(6, time::now_rfc3339()).bind(7, answer.per_page).bind(8, offset);
  while (true) {
    auto step = st->step();
    if (!step.ok()) return db::db_error("Error mapeando cajas", step.error());
    if (!*step) break;
    // A row whose stored values are not of the record's types is left out.
    if (auto row = columns->read(*st); row.ok()) answer.boxes.push_back(box_list_item(std::move(row).value()));
  }
  return answer;
}

}  // namespace mq::cash_register
