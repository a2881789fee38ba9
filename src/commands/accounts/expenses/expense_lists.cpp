// The expense list and one expense's detail. Each company has its own
// database file, so neither asks for the company.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "commands/accounts/expenses/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::expenses {

namespace {

// The trailing space matters: the list and the detail append kExpenseJoins directly after this
// text. The aliases e, w, ec and u are defined there.
constexpr std::string_view kExpenseSelect =
    "SELECT e.local_id AS local_id, e.remote_id AS remote_id, e.warehouse_id AS warehouse_id, "
    "w.name AS warehouse_name, e.expense_category_id AS expense_category_id, ec.name AS category_name, "
    "e.date AS date, e.ref AS ref_field, e.details AS details, e.amount AS amount, e.metodo_pago AS metodo_pago, "
    "e.metodo_pago_id AS metodo_pago_id, e.bank_account_id AS bank_account_id, e.sync_status AS sync_status, "
    "e.created_at AS created_at, e.deleted_at AS deleted_at, u.name AS created_by ";

// Left joins keep an expense whose warehouse, category or user is not stored here; its names then
// come back as NULL. The count uses the same joins as the rows, so both see the same set.
constexpr std::string_view kExpenseJoins =
    "FROM expenses_local e "
    "LEFT JOIN warehouses w ON w.remote_id = e.warehouse_id AND w.empresa_id = e.empresa_id "
    "LEFT JOIN expense_categories_local ec ON ec.remote_id = e.expense_category_id "
    "LEFT JOIN desktop_users u ON u.remote_id = e.user_id ";

}  // namespace

// Builds one WHERE text and one list of values, then uses them twice: for the total and for the
// page. A change to the filter must go through both together, or the total stops matching the
// rows.
Result<ExpensesPage> get_expenses(const RequestCtx& ctx, db::Database& db, std::optional<std::int32_t> page,
                                  std::optional<std::int32_t> per_page, std::optional<std::string> search) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  ExpensesPage out;
  // A missing, zero or negative page becomes 1.
  out.page = page && *page > 1 ? *page : 1;
  // No lower bound: 0 lists nothing, a negative size lists every match.
  out.per_page = per_page ? std::min<std::int32_t>(*per_page, 100) : 20;
  // Widened before multiplying, as a very high page times 100 would overflow 32 bits. Page 3 with
  // 20 per page skips 40 rows.
  const std::int64_t offset = std::int64_t{out.page - 1} * out.per_page;
  // This right does not refuse anything: it only decides whether the list is limited to the
  // session user's own expenses.
  const bool all_users = TRY(has_permission(ctx, c, "record_view"));
  const auto session_user = TRY(db::query_value<std::int64_t>(c, "Error leyendo la sesión",
                                                              "SELECT user_id FROM auth_session WHERE id = 1"));
  // Without a session nobody's expenses are listed; the right is a session's.
  if (!session_user) return out;
  // Asked after the session check, so a missing session gives an empty page and not a refusal.
  if (!TRY(has_permission(ctx, c, "expense_view"))) return Error{"No tienes permiso para ver gastos."};
  const std::int64_t user_id = *session_user;

  std::string where = "WHERE e.deleted_at IS NULL ";
  std::vector<db::SqlValue> values;
  // Placeholders are numbered by the list's size right after each value is added, so the order of
  // these blocks sets the numbers. With both the user filter and a search, they are ?1 and ?2, and
  // the limit and offset become ?3 and ?4; with neither, the limit is ?1 and the offset ?2.
  if (!all_users) {
    values.emplace_back(user_id);
    where += fmt::format("AND e.user_id = ?{} ", values.size());
  }
  if (search) {
    // Taken as typed: "%" and "_" stay wildcards.
    values.emplace_back("%" + *search + "%");
    where += fmt::format("AND (e.ref LIKE ?{0} OR e.details LIKE ?{0}) ", values.size());
  }
  // A list of money is whole or an error: a row left out while the count
  // still holds it would show a total the rows do not add up to.
  std::vector<db::SqlValue> page_values = values;
  // Added to a copy because the count query has no placeholders for the limit and offset.
  page_values.emplace_back(std::int64_t{out.per_page});
  page_values.emplace_back(offset);
  {
    // The block ends the count statement before the page query starts on the same connection.
    auto count = db::prepare_bound(c, fmt::format("SELECT COUNT(*) {}{}", kExpenseJoins, where), values);
    if (!count.ok()) return db::db_error("Error contando gastos", count.error());
    const auto row = count->step();
    if (!row.ok()) return db::db_error("Error contando gastos", row.error());
    if (*row) {
      out.total = static_cast<std::int32_t>(
          std::min<std::int64_t>(count->int64(0), std::numeric_limits<std::int32_t>::max()));
    }
  }
  auto rows = db::read_records<ExpenseInfo>(
      c,
      fmt::format("{}{}{}ORDER BY e.created_at DESC LIMIT ?{} OFFSET ?{}", kExpenseSelect, kExpenseJoins, where,
                  values.size() + 1, values.size() + 2),
      page_values);
  if (!rows.ok()) return db::db_error("Error leyendo gastos", rows.error());
  out.expenses = std::move(rows).value();
  return out;
}

// The right is asked first, then whether this row is within the user's view. A row outside it is
// answered as not found, so the reply does not reveal that it exists.
Result<void> require_expense_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  if (!TRY(has_permission(ctx, c, "expense_view"))) return Error{"No tienes permiso para ver gastos."};
  if (!TRY(row_in_record_view(ctx, c, "expenses_local", local_id))) return Error{"Gasto no encontrado"};
  return success();
}

Result<ExpenseInfo> get_expense_detail(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  // Checked under the same read guard as the query below, and before any of the expense's data is
  // read.
  TRY(require_expense_in_view(ctx, c, local_id));
  auto row = db::read_record<ExpenseInfo>(
      g.conn(), fmt::format("{}{}WHERE e.local_id = ?1 AND e.deleted_at IS NULL", kExpenseSelect, kExpenseJoins),
      {local_id});
  if (!row.ok()) return db::db_error("Error leyendo gasto", row.error());
  // The query leaves out deleted expenses, so one that passed the view check can still end here,
  // with the same message.
  if (!*row) return Error{"Gasto no encontrado"};
  return std::move(**row);
}

}  // namespace mq::expenses
