// Expense categories. Categories made here get provisional negative ids and
// stay in this database: no outbox event is written for them.
#include <algorithm>

#include "commands/accounts/expenses/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/provisional_ids.hpp"
#include "db/queries/row_record.hpp"

namespace mq::expenses {

namespace {

// Shared by create and update, so a blank name gets the same refusal from both.
constexpr std::string_view kNameRequired = "El nombre de la categoría es requerido";

// Returns a copy that owns its text, since the view from trim_unicode_space points into the
// argument.
std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_space(text)); }

}  // namespace

// Works on a connection the caller already holds and takes no lock itself;
// fetch_expense_categories is the wrapper that opens the read.
Result<std::vector<ExpenseCategoryInfo>> list_expense_categories(db::Conn& c) {
  auto rows = db::read_fitting_records<ExpenseCategoryInfo>(
      c, "SELECT remote_id, name, description FROM expense_categories_local ORDER BY name", {});
  if (!rows.ok()) return db::db_error("Error consultando categorias", rows.error());
  return std::move(rows).value();
}

Result<std::vector<ExpenseCategoryInfo>> fetch_expense_categories(const RequestCtx&, db::Database& db) {
  // The guard must outlive the query on its connection. The rows are returned as a vector of their
  // own, so nothing in the answer depends on the guard afterwards.
  auto g = TRY(db.read());
  return list_expense_categories(g.conn());
}

Result<ExpenseCategoryInfo> create_expense_category(const RequestCtx& ctx, db::Database& db, std::string name,
                                                    std::optional<std::string> description) {
  // The description is measured as sent, before trimming and before the lock is taken, so an
  // oversized one is refused without holding up the database.
  TRY(text::check_text_bounds(
      {{"La descripción de la categoría de gasto", text::bounded_view(description), text::kNoteBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  // The trimmed name is the one checked, compared and stored: "  Luz " is measured, looked up and
  // saved as "Luz".
  const std::string clean = trimmed(name);
  if (clean.empty()) return Error{std::string(kNameRequired)};
  TRY(text::check_text_bounds({{"El nombre de la categoría de gasto", clean, text::kNameBound}}));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Company 0 stands for no session here. Going on would store a category under a company that
  // does not exist.
  if (empresa_id == 0) return Error{"Sin sesion activa"};
  if (!TRY(has_permission(ctx, c, "expense_add"))) return Error{"No tienes permiso para registrar gastos."};
  // A failed lookup goes on to create, as a missing one does.
  auto existing = db::read_record<ExpenseCategoryInfo>(
      c,
      "SELECT remote_id, name, description FROM expense_categories_local "
      "WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) LIMIT 1",
      {empresa_id, clean});
  // Creating a name that is already there, ignoring case, succeeds with the stored row: with "Luz"
  // stored, a request for "LUZ" returns "Luz" with its own id and description. The description
  // just sent is dropped and nothing is written.
  if (existing.ok() && *existing) return std::move(**existing);
  std::optional<std::string> note;
  // A description of nothing but spaces is stored as NULL, the same as one not sent.
  if (description && !trimmed(*description).empty()) note = trimmed(*description);
  const std::string now = time::now_rfc3339();
  // Taking the id and inserting the row that uses it share one savepoint, so both are kept by the
  // same commit.
  auto tx = TRY(g.savepoint("create_expense_category"));
  const std::int64_t id = TRY(db::take_provisional_id(c, db::ProvisionalTable::ExpenseCategories, now));
  TRY(db::execute(c, "Error creando categoria",
                  "INSERT INTO expense_categories_local (remote_id, empresa_id, name, description, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)",
                  id, empresa_id, clean, note, now));
  TRY(tx.commit("Error guardando la categoría de gasto"));
  return ExpenseCategoryInfo{id, clean, note};
}

Result<ExpenseCategoryInfo> update_expense_category(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id,
                                                    std::string name) {
  const std::string clean = trimmed(name);
  if (clean.empty()) return Error{std::string(kNameRequired)};
  TRY(text::check_text_bounds({{"El nombre de la categoría de gasto", clean, text::kNameBound}}));
  auto g = db.lock();
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Nobody's company 0 holds no category.
  if (empresa_id == 0) return Error{"Categoría no encontrada"};
  if (!TRY(has_permission(ctx, c, "expense_edit"))) return Error{"No tienes permiso para editar gastos."};
  // The company in the WHERE keeps an id of another company from being renamed. Such an id and an
  // unknown one both change 0 rows and get the same answer below.
  const int changed = TRY(db::execute(
      c, "Error actualizando categoria",
      "UPDATE expense_categories_local SET name = ?1, updated_at = ?2, " MQ_HELD_OVER_CLOUD_VERSION
      " WHERE remote_id = ?3 AND empresa_id = ?4",
      clean, time::now_rfc3339(), remote_id, empresa_id));
  if (changed == 0) return Error{"Categoría no encontrada"};
  // The stored description is left alone and not read back.
  return ExpenseCategoryInfo{remote_id, clean, std::nullopt};
}

// Refuses whatever it is given and touches no data. Callers receive this error after their own
// argument checks.
Result<void> reassign_rejected_expense_category(const RequestCtx&, db::Database&, std::string, std::int64_t) {
  return Error{"Esta opción solo está disponible con sincronización a la nube."};
}

}  // namespace mq::expenses
