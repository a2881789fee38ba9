// The short lists the server answers its terminals from one fixed query
// each, and the terminals' expenses page: rows as objects keyed by their
// column names, each value written by its stored type.
#include <cmath>

#include "commands/lan/lan/operations.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/text/utf8.hpp"
#include "db/queries/row_record.hpp"

namespace mq::lan {
namespace {

// Goes by the type stored in this row's value, not by a declared column type, so one column can
// come out as a number in one row and as text in the next. Whatever is not an integer, a float or
// a text becomes null.
json::Json column_value(const db::Stmt& st, int col) {
  switch (st.column_type(col)) {
    case db::ColType::Integer:
      return st.int64(col);
    case db::ColType::Float: {
      const double value = st.real(col);
      // JSON has no way to write infinity or NaN, so such a value is answered as null.
      return std::isfinite(value) ? json::Json(value) : json::Json(nullptr);
    }
    case db::ColType::Text: {
      std::string value = st.text(col);
      return text::is_utf8(value) ? json::Json(std::move(value)) : json::Json("");
    }
    default:
      return nullptr;
  }
}

// A text that is not UTF-8 is answered as "".
json::Json utf8_or_empty(std::string value) {
  return text::is_utf8(value) ? json::Json(std::move(value)) : json::Json("");
}
// Keeps two cases apart: an absent value is null, while a present one that is not UTF-8 becomes
// "".
json::Json utf8_or_null(std::optional<std::string> value) {
  return value ? utf8_or_empty(std::move(*value)) : json::Json(nullptr);
}
json::Json id_or_null(std::optional<std::int64_t> value) { return value ? json::Json(*value) : json::Json(nullptr); }

// An expense whose columns are not of these kinds is left out.
struct ExpenseRow {
  std::string local_id;
  // An optional field lets a NULL column through as null in the answer instead of costing the
  // whole row.
  std::optional<std::int64_t> id;
  double amount = 0;
  std::optional<std::string> description;
  std::string date;
  std::optional<std::int64_t> category_id;
};
constexpr auto json_record(const ExpenseRow*) { return json::record_of<ExpenseRow>("ExpenseRow"); }

// The column names, aliases included, become the keys of the answered objects, so renaming one
// here changes what the terminals receive. A row whose remote_id is NULL is still listed, with a
// null id.
constexpr std::string_view kUnitsQuery = "SELECT remote_id AS id, name FROM units_local WHERE deleted_at IS NULL";
constexpr std::string_view kTaxesQuery = "SELECT remote_id AS id, name, rate FROM taxes_local ORDER BY rate";
// The table keeps the code's wording under `name`.
constexpr std::string_view kTaxCodesQuery =
    "SELECT remote_id AS id, code, name AS description, type, percentage FROM tax_codes_local";
// A NULL is_active does not equal 1, so those rows are left out too. The flag is answered as its
// stored value, not as a JSON true.
constexpr std::string_view kPaymentMethodsQuery =
    "SELECT remote_id AS id, name, tipo_pago, billing_method_code, requires_bank_account, is_active "
    "FROM payment_methods_local WHERE is_active = 1";

Result<json::Json> lan_fixed_list(const command::LanCall& call, std::string_view sql) {
  auto* db = TRY(command::lan_database(call));
  return lan_list_id_name(*db, sql);
}

}  // namespace

Result<json::Json> lan_get_units(const command::LanCall& call) { return lan_fixed_list(call, kUnitsQuery); }
Result<json::Json> lan_get_taxes(const command::LanCall& call) { return lan_fixed_list(call, kTaxesQuery); }
Result<json::Json> lan_get_tax_codes(const command::LanCall& call) { return lan_fixed_list(call, kTaxCodesQuery); }
Result<json::Json> lan_list_payment_methods(const command::LanCall& call) {
  return lan_fixed_list(call, kPaymentMethodsQuery);
}

// Answers one page of expenses, newest date first. The permission, the user and the rows are all
// read under the same read guard.
Result<json::Json> lan_get_expenses(const command::LanCall& call) {
  auto* db = TRY(command::lan_database(call));
  const std::int64_t per_page = command::lan_whole_arg(call, "per_page").value_or(20);
  const std::int64_t page = command::lan_whole_arg(call, "page").value_or(1);
  std::int64_t offset = 0;
  // The second check works on the offset the first has just stored: page 3 with 20 per page gives
  // 2, then 40. If either step overflows, the list starts from its first row.
  if (__builtin_sub_overflow(page, std::int64_t{1}, &offset) || __builtin_mul_overflow(offset, per_page, &offset)) {
    offset = 0;
  }
  auto guard = TRY(db->read());
  db::Conn& c = guard.conn();
  const bool all_users = TRY(has_permission(call.ctx, c, "record_view"));
  // Read even when all_users is true, so a failure here refuses the call in both cases.
  const std::int64_t user_id = TRY(read_current_user_id(call.ctx, c));
  // A negative LIMIT has no bound; a negative OFFSET counts as 0.
  auto st = c.prepare(
      "SELECT local_id, remote_id AS id, amount, details AS description, date, expense_category_id AS category_id "
      "FROM expenses_local WHERE deleted_at IS NULL AND (?3 OR user_id = ?4) "
      "ORDER BY date DESC LIMIT ?1 OFFSET ?2");
  if (!st.ok()) return Error{st.error().message};
  const auto columns = db::RecordColumns<ExpenseRow>::of(*st);
  if (!columns.ok()) return Error{columns.error().message};
  // With 1 bound to ?3 the user condition holds for every row; with 0 only the rows of user_id
  // remain.
  st->bind(1, per_page).bind(2, offset).bind(3, std::int64_t{all_users ? 1 : 0}).bind(4, user_id);
  json::Json rows = json::Json::array();
  for (;;) {
    auto row = st->step();
    if (!row.ok()) return Error{row.error().message};
    if (!*row) break;
    auto expense = columns->read(*st);
    // The row has already counted towards LIMIT, so a page can hold fewer than per_page items
    // without being the last.
    if (!expense.ok()) continue;
    json::Json item = json::Json::object();
    item["amount"] = expense->amount;
    item["category_id"] = id_or_null(expense->category_id);
    item["date"] = std::move(expense->date);
    item["description"] = utf8_or_null(std::move(expense->description));
    item["id"] = id_or_null(expense->id);
    item["local_id"] = utf8_or_empty(std::move(expense->local_id));
    rows.push_back(std::move(item));
  }
  json::Json answer = json::Json::object();
  answer["data"] = std::move(rows);
  // The page as asked for, even when an overflow put the offset back to 0.
  answer["page"] = page;
  answer["per_page"] = per_page;
  return answer;
}

Result<json::Json> lan_list_id_name(db::Database& db, std::string_view sql) {
  auto guard = TRY(db.read());
  auto st = guard.conn().prepare(sql);
  if (!st.ok()) return Error{st.error().message};
  std::vector<std::string> names;
  for (int col = 0; col < st->column_count(); ++col) names.push_back(st->column_name(col));
  json::Json rows = json::Json::array();
  for (;;) {
    auto row = st->step();
    // A failure midway drops the rows gathered so far: the caller gets the whole list or an error,
    // never a part.
    if (!row.ok()) return Error{row.error().message};
    if (!*row) break;
    json::Json item = json::Json::object();
    // A later column of the same name wins.
    for (int col = 0; col < st->column_count(); ++col) item[names[static_cast<std::size_t>(col)]] = column_value(*st, col);
    rows.push_back(std::move(item));
  }
  return rows;
}

}  // namespace mq::lan
