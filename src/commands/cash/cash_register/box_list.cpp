// The page of boxes with their figures. Each box's figures are the box
// report's (read_box_figures), over its period up to now while it is open,
// so the list never shows another expected close than the report.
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
// This bound also keeps the offset in list_boxes far inside 64 bits.
constexpr std::int32_t kMaxBoxesPerPage = 100000;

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
  // The answer is fixed SQL text and never the caller's string, because it is formatted into the
  // statement and cannot be bound. An absent key equals none of the literals and so sorts by
  // opening. With "closed", boxes without a closing time count as '' and come first ascending,
  // last descending.
  if (sort_by == "closed") return "COALESCE(closed_at, '')";
  if (sort_by == "amount") return "opening_amount";
  if (sort_by == "status") return "status";
  return "opened_at";
}

// Only the sort text and the shared filter are formatted in; all values are bound. The name is
// looked up in desktop_users first and in auth_session second, and stays NULL when neither knows
// the user.
std::string box_page_sql(std::string_view order_by) {
  return fmt::format(
      "SELECT b.local_id, b.remote_id, b.user_id, b.warehouse_id, b.opening_amount, b.opened_at, b.closed_at, "
      "b.status, b.sync_status, b.created_at, b.deleted_at, b.closing_amount, "
      "COALESCE((SELECT du.name FROM desktop_users du WHERE du.remote_id = b.user_id LIMIT 1), "
      "(SELECT a.user_name FROM auth_session a WHERE a.user_id = b.user_id LIMIT 1)) AS user_name "
      "FROM boxes_local b WHERE {} ORDER BY {} LIMIT ?6 OFFSET ?7",
      kBoxListFilter, order_by);
}

// One box of the page as the statement gives it: the stored columns and the
// user's name.
struct BoxListRow {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::int64_t user_id = 0;
  std::int64_t warehouse_id = 0;
  double opening_amount = 0;
  std::string opened_at;
  // Empty while the box has no close; box_list_item then ends the period at the moment of the
  // listing.
  std::optional<std::string> closed_at;
  std::int32_t status = 0;
  std::string sync_status;
  std::string created_at;
  std::optional<std::string> deleted_at;
  std::optional<double> closing_amount;
  std::optional<std::string> user_name;
};
constexpr auto json_record(const BoxListRow*) { return json::record_of<BoxListRow>("BoxListRow"); }

Result<BoxListItem> box_list_item(db::Conn& c, BoxListRow row, const std::string& now) {
  // The period and the figures must be built before the assignments below, which move the strings
  // out of the row.
  const BoxPeriod p{row.local_id, row.opened_at, row.closed_at.value_or(now), row.user_id};
  const BoxFigures f = TRY(read_box_figures(c, p, row.opening_amount));
  // Withdrawals enter negated and the sum is made in cents: 100.00 put in, 30.00 taken out and
  // 20.00 in advances give 9000 cents, shown as 90.00. An empty result means there is no valid sum
  // and refuses the box.
  const auto movements = money::sum_cents({f.terms.ingresos, -f.terms.retiros, f.terms.advance_deposits});
  if (!movements) return Error{"El efectivo esperado de la caja no es un importe válido."};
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
  item.total_sales = f.total_sales;
  item.cash_sales = f.terms.cash_payments;
  item.total_movements = money::from_cents(*movements);
  item.total_expenses = f.terms.expenses;
  item.total_purchase_payments = f.terms.purchase_payments;
  item.total_refunds = f.terms.returns;
  // The expected close is taken from the figures and is not added up again from the fields above.
  item.total_close = f.expected_close;
  item.user_name = std::move(row.user_name);
  return item;
}

// A blank date becomes NULL, and NULL switches its condition off in the filter, so "  " lists
// boxes of every date.
std::optional<std::string> nonblank_bound(const std::optional<std::string>& value) {
  if (!value || text::trim_unicode_space(*value).empty()) return std::nullopt;
  return value;  // bound as given, untrimmed
}

}  // namespace

Result<BoxesPage> list_boxes(const RequestCtx& ctx, db::Database& db, std::optional<std::int32_t> page,
                             std::optional<std::int32_t> per_page, std::optional<std::string> sort_by,
                             std::optional<std::string> sort_order, std::optional<std::string> search,
                             std::optional<std::string> date_from, std::optional<std::string> date_to) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  BoxesPage answer;
  // An absent size gives 20, while zero or a negative size is raised to 1 and does not fall back
  // to the default.
  answer.per_page = !per_page ? kDefaultBoxesPerPage : std::clamp(*per_page, 1, kMaxBoxesPerPage);
  answer.page = std::max(page.value_or(1), 1);
  // Widened before multiplying: page 3 of 20 skips 40 rows, but the last possible page times
  // 100000 is about 2.1e14, too much for 32 bits.
  const std::int64_t offset = static_cast<std::int64_t>(answer.page - 1) * answer.per_page;
  // Only the exact text "asc" sorts upwards. The second key puts the latest opening first among
  // boxes with equal first keys, such as the same status.
  const std::string order_by =
      fmt::format("{} {}, opened_at DESC", box_sort_column(sort_by), sort_order == "asc" ? "ASC" : "DESC");
  const auto df = nonblank_bound(date_from);
  const auto dt = nonblank_bound(date_to);
  // A blank search trims to '', which the filter takes as no search at all.
  const std::string term(text::trim_unicode_space(search.value_or("")));
  const std::string like = "%" + term + "%";
  // Left empty, this binds NULL and shows the boxes of every user. Without the permission the
  // asking user must be known, so a missing session fails the listing instead of widening it.
  std::optional<std::int64_t> only_user;
  if (!TRY(has_permission(ctx, c, "record_view"))) only_user = TRY(current_box_user_id(ctx, c));

  // Uses the same filter and the same five values as the page, so both select the same boxes. The
  // total still counts a row that the loop below leaves out as unreadable.
  const auto total = TRY(db::query_value<std::int64_t>(
      c, "Error consultando cajas", fmt::format("SELECT COUNT(*) FROM boxes_local b WHERE {}", kBoxListFilter), df,
      dt, term, like, only_user));
  answer.total = static_cast<std::int32_t>(total.value_or(0));

  auto st = c.prepare(box_page_sql(order_by));
  if (!st.ok()) return db::db_error("Error consultando cajas", st.error());
  const auto columns = db::RecordColumns<BoxListRow>::of(*st);
  if (!columns.ok()) return db::db_error("Error consultando cajas", columns.error());
  // Numbers 1 to 5 belong to the shared filter and must keep the order used for the count; 6 and 7
  // exist in the page statement only.
  st->bind(1, df).bind(2, dt).bind(3, term).bind(4, like).bind(5, only_user);
  st->bind(6, answer.per_page).bind(7, offset);
  std::vector<BoxListRow> rows;
  while (true) {
    auto step = st->step();
    if (!step.ok()) return db::db_error("Error mapeando cajas", step.error());
    if (!*step) break;
    // A row whose stored values are not of the record's types is left out.
    if (auto row = columns->read(*st); row.ok()) rows.push_back(std::move(row).value());
  }
  // One moment serves the whole page, so the periods of all open boxes end at the same instant.
  const std::string now = time::now_rfc3339();
  // Figures are read after the page statement has run to its end. Unlike an unreadable row, a box
  // whose figures fail ends the whole listing with that error.
  for (BoxListRow& row : rows) answer.boxes.push_back(TRY(box_list_item(c, std::move(row), now)));
  return answer;
}

}  // namespace mq::cash_register
