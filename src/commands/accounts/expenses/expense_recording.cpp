// Expenses paid out of the business: creation (tied to the acting user's open
// box under cash control), change and soft deletion. Each change and its
// outbox event are written in one transaction, so the cloud never misses a
// stored change.
#include <limits>

#include <fmt/format.h>

#include "cloud/device_id.hpp"
#include "commands/accounts/expenses/operations.hpp"
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"
#include "warehouse_catalog/warehouse_catalog.hpp"

namespace mq::expenses {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kExpenseCreated = "expense.created";
constexpr std::string_view kExpenseUpdated = "expense.updated";
constexpr std::string_view kExpenseDeleted = "expense.deleted";

// The values a create and an update share, checked the same way.
struct ExpenseValues {
  const std::string& date;
  std::int64_t warehouse_id;
  std::int64_t expense_category_id;
  const std::string& details;
  money::Money amount;
  const std::optional<std::string>& metodo_pago;
  const std::optional<std::int64_t>& metodo_pago_id;
  const std::optional<std::int64_t>& bank_account_id;
};

// The details are checked trimmed and kept as sent. The amount is already
// whole cents: one that rounds to 0.00 is no expense.
Result<void> check_values(const ExpenseValues& v) {
  TRY(text::check_text_bounds({{"La fecha del gasto", v.date, text::kLabelBound},
                               {"El detalle del gasto", v.details, text::kNoteBound},
                               {"El método de pago del gasto", text::bounded_view(v.metodo_pago), text::kNameBound}}));
  if (v.amount.cents <= 0) return Error{"El monto debe ser mayor a 0"};
  if (text::trim_unicode_space(v.details).empty()) return Error{"El detalle es requerido"};
  return {};
}

json::Json optional_json(const std::optional<std::string>& v) { return v ? json::Json(*v) : json::Json(nullptr); }
json::Json optional_json(const std::optional<std::int64_t>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

// The payload keys both the create and the update carry.
json::Json values_payload(const ExpenseValues& v, std::int64_t empresa_id, std::int64_t user_id,
                          std::string_view local_id) {
  json::Json p = json::Json::object();
  p["actor_user_id"] = user_id;
  p["amount"] = v.amount.amount();
  p["bank_account_id"] = optional_json(v.bank_account_id);
  p["box_remote_id"] = nullptr;
  p["date"] = v.date;
  p["details"] = v.details;
  p["empresa_id"] = empresa_id;
  p["expense_category_id"] = v.expense_category_id;
  p["local_id"] = local_id;
  p["metodo_pago"] = optional_json(v.metodo_pago);
  p["metodo_pago_id"] = optional_json(v.metodo_pago_id);
  p["user_id"] = user_id;
  p["warehouse_id"] = v.warehouse_id;
  return p;
}

Result<void> write_expense_event(db::Conn& c, std::int64_t empresa_id, std::string_view type,
                                 std::string_view local_id, std::string_view now, std::string_view device_id,
                                 const json::Json& payload) {
  auto stored = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = type, .local_entity_id = local_id,
                               .occurred_at = now, .event_id = {}, .device_id = device_id},
      payload);
  if (!stored.ok()) return db::db_error("Error creando evento sync", stored.error());
  return {};
}

// None for a missing user or a failed read: the name only decorates the answer.
Result<std::optional<std::string>> user_name(db::Conn& c, std::int64_t user_id) {
  return db::query_value<std::string>(c, "Error leyendo usuario", "SELECT name FROM desktop_users WHERE remote_id = ?1",
                                      user_id);
}

// One more than the highest local number of any row, deleted or of another
// company; 1 when there is none or the number leaves 32 bits. A failed read
// is an error: a guessed 1 would number a second expense the same.
Result<std::string> next_expense_ref(db::Conn& c) {
  const auto highest = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo la numeración de gastos",
      "SELECT MAX(CAST(SUBSTR(ref, 11) AS INTEGER)) FROM expenses_local WHERE ref LIKE 'EXP-LOCAL-%'"));
  std::int64_t n = 1;
  if (highest && *highest >= 0 && *highest < std::numeric_limits<std::int32_t>::max()) n = *highest + 1;
  return fmt::format("EXP-LOCAL-{:04d}", n);
}

// What a closed box counted of an expense: its amount in cents and its method.
struct CountedExpense {
  std::int64_t amount = 0;
  std::optional<std::string> metodo_pago;
  std::optional<std::int64_t> metodo_pago_id;
  std::optional<std::int64_t> bank_account_id;
};
constexpr auto json_record(const CountedExpense*) { return json::record_of<CountedExpense>("CountedExpense"); }

// The live expense as a closed box counted it; none when no closed box did.
// A box counts the expenses stamped with it and, of those stamped with none,
// the ones made during its period, as the box sums read them.
Result<std::optional<CountedExpense>> expense_of_a_closed_box(db::Conn& c, std::int64_t empresa_id,
                                                              std::string_view local_id) {
  auto counted = db::read_record<CountedExpense>(
      c,
      "SELECT money_cents(e.amount) AS amount, e.metodo_pago, e.metodo_pago_id, e.bank_account_id "
      "FROM expenses_local e WHERE e.local_id = ?1 AND e.empresa_id = ?2 AND e.deleted_at IS NULL "
      "AND EXISTS (SELECT 1 FROM boxes_local b WHERE (b.status <> 0 OR b.closed_at IS NOT NULL) "
      "AND (b.local_id = e.box_id OR (e.box_id IS NULL AND b.deleted_at IS NULL "
      "AND e.created_at >= b.opened_at AND e.created_at <= b.closed_at)))",
      {std::string(local_id), empresa_id});
  if (!counted.ok()) return db::db_error("Error leyendo la caja del gasto", counted.error());
  return counted;
}

Result<std::int64_t> acting_user_id(const RequestCtx& ctx, db::Conn& c, std::optional<std::int64_t> acting_user) {
  if (acting_user) return *acting_user;
  return read_current_user_id(ctx, c);
}

// The expense's box and cloud id while it is not deleted; nullopt when there
// is no such expense. Read and let go before the writes: no query of it is
// left on its row at the commit.
struct LiveExpense {
  std::optional<std::string> box_id;
  std::optional<std::int64_t> remote_id;
};
Result<std::optional<LiveExpense>> live_expense(db::Conn& c, const std::string& local_id, std::int64_t empresa_id) {
  auto stored = db::query_row(c,
                              "SELECT box_id, remote_id FROM expenses_local WHERE local_id = ?1 AND empresa_id = ?2 "
                              "AND deleted_at IS NULL",
                              local_id, empresa_id);
  if (!stored.ok()) {
    if (stored.error().message == db::no_rows_error().message) return std::optional<LiveExpense>{};
    return db::db_error("Error leyendo gasto", stored.error());
  }
  return std::optional<LiveExpense>{LiveExpense{stored->opt_text(0), stored->opt_int64(1)}};
}

}  // namespace

Result<ExpenseInfo> create_expense_for(const RequestCtx& ctx, db::Conn& c, const CreateExpenseRequest& r,
                                       std::optional<std::int64_t> acting_user) {
  if (!TRY(has_permission(ctx, c, "expense_add"))) return Error{"No tienes permiso para registrar gastos."};
  const ExpenseValues values{r.date,        r.warehouse_id,   r.expense_category_id, r.details,
                             r.amount,      r.metodo_pago,    r.metodo_pago_id,      r.bank_account_id};
  TRY(check_values(values));
  // The box sorts an expense by its method's kind: an unknown or inactive
  // method would count in no kind.
  if (r.metodo_pago_id) TRY(payment_methods::require_active_payment_method(c, *r.metodo_pago_id));
  const std::string local_id = sync_outbox::new_local_id();
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = TRY(acting_user_id(ctx, c, acting_user));
  const std::optional<std::string> created_by = TRY(user_name(c, user_id));
  // The number read and the row written under one transaction.
  auto tx = TRY(db::savepoint_in(c, "create_expense"));
  const std::string ref = TRY(next_expense_ref(c));
  const std::optional<std::string> box_id = TRY(cash_register::require_open_box(c, user_id, "registrar un gasto"));
  TRY(warehouse_catalog::ensure_expense_box(c, empresa_id, user_id, r.warehouse_id, box_id,
                                            warehouse_catalog::BoxRequirement::NoBoxNeeded));
  TRY(db::execute(c, "Error creando gasto",
                  "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, expense_category_id, "
                  "box_id, date, ref, details, amount, metodo_pago, metodo_pago_id, bank_account_id, sync_status, "
                  "created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 'pending', ?14, ?14)",
                  local_id, empresa_id, user_id, r.warehouse_id, r.expense_category_id, box_id, r.date, ref,
                  r.details, r.amount, r.metodo_pago, r.metodo_pago_id, r.bank_account_id, now));
  std::optional<std::int64_t> box_remote_id;
  if (box_id) {
    // A box the cloud does not know yet sends null.
    box_remote_id = TRY(db::query_value<std::int64_t>(c, "Error leyendo la caja del gasto",
                                                      "SELECT remote_id FROM boxes_local WHERE local_id = ?1", *box_id));
  }
  json::Json payload = values_payload(values, empresa_id, user_id, local_id);
  payload["box_remote_id"] = optional_json(box_remote_id);
  payload["ref"] = ref;
  TRY(write_expense_event(c, empresa_id, kExpenseCreated, local_id, now, {}, payload));
  TRY(tx.commit("Error guardando el gasto"));
  return ExpenseInfo{local_id,      std::nullopt,   r.warehouse_id,     std::nullopt,
                     r.expense_category_id, std::nullopt, r.date,       ref,
                     r.details,     r.amount.amount(), r.metodo_pago,   r.metodo_pago_id,
                     r.bank_account_id, "pending",  now,                std::nullopt,
                     created_by};
}

Result<ExpenseInfo> update_expense_for(const RequestCtx& ctx, db::Conn& c, const UpdateExpenseRequest& r,
                                       std::optional<std::int64_t> acting_user) {
  if (!TRY(has_permission(ctx, c, "expense_edit"))) return Error{"No tienes permiso para editar gastos."};
  TRY(text::check_text_bounds({{"El identificador del gasto", r.local_id, text::kIdBound}}));
  const ExpenseValues values{r.date,        r.warehouse_id,   r.expense_category_id, r.details,
                             r.amount,      r.metodo_pago,    r.metodo_pago_id,      r.bank_account_id};
  TRY(check_values(values));
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  const std::int64_t user_id = TRY(acting_user_id(ctx, c, acting_user));
  auto tx = TRY(db::savepoint_in(c, "update_expense"));
  const auto stored = TRY(live_expense(c, r.local_id, empresa_id));
  if (!stored) return Error{"Gasto no disponible para esta empresa."};
  const std::optional<std::string> box_id = stored->box_id;
  // A counted box keeps what it counted, as a closed turn keeps its payments;
  // the note and the category are no money.
  if (const auto counted = TRY(expense_of_a_closed_box(c, empresa_id, r.local_id))) {
    if (r.amount.cents != counted->amount || r.metodo_pago != counted->metodo_pago ||
        r.metodo_pago_id != counted->metodo_pago_id || r.bank_account_id != counted->bank_account_id) {
      return Error{"La caja de este gasto ya cerró: su monto y su método de pago ya no cambian. Solo puedes "
                   "cambiar el detalle y la categoría."};
    }
  }
  // The box stays the one the expense was paid from, even when closed.
  TRY(warehouse_catalog::ensure_expense_box(c, empresa_id, user_id, r.warehouse_id, box_id,
                                            warehouse_catalog::BoxRequirement::NoBoxNeeded));
  TRY(db::execute(c, "Error actualizando gasto",
                  "UPDATE expenses_local SET date = ?1, warehouse_id = ?2, expense_category_id = ?3, details = ?4, "
                  "amount = ?5, metodo_pago = ?6, metodo_pago_id = ?7, bank_account_id = ?8, "
                  "sync_status = 'pending', updated_at = ?9 WHERE local_id = ?10 AND empresa_id = ?11 "
                  "AND deleted_at IS NULL",
                  r.date, r.warehouse_id, r.expense_category_id, r.details, r.amount, r.metodo_pago,
                  r.metodo_pago_id, r.bank_account_id, now, r.local_id, empresa_id));
  // The cloud matches an update by the local id alone.
  json::Json payload = values_payload(values, empresa_id, user_id, r.local_id);
  payload["remote_id"] = nullptr;
  TRY(write_expense_event(c, empresa_id, kExpenseUpdated, r.local_id, now, {}, payload));
  auto ref = TRY(db::query_value<std::string>(c, "Error leyendo gasto", "SELECT ref FROM expenses_local WHERE local_id = ?1",
                                              r.local_id));
  // Read before the commit: a failure after it would refuse a stored change.
  auto name = TRY(user_name(c, user_id));
  TRY(tx.commit("Error guardando el gasto"));
  return ExpenseInfo{r.local_id,    std::nullopt,   r.warehouse_id,     std::nullopt,
                     r.expense_category_id, std::nullopt, r.date,       std::move(ref),
                     r.details,     r.amount.amount(), r.metodo_pago,   r.metodo_pago_id,
                     r.bank_account_id, "pending",  now,                std::nullopt,
                     std::move(name)};
}

Result<void> delete_expense_for(const RequestCtx& ctx, db::Conn& c, const DeleteExpenseRequest& r) {
  if (!TRY(has_permission(ctx, c, "expense_delete"))) return Error{"No tienes permiso para eliminar gastos."};
  const std::string now = time::now_rfc3339();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  auto tx = TRY(db::savepoint_in(c, "delete_expense"));
  const auto stored = TRY(live_expense(c, r.local_id, empresa_id));
  if (!stored) return Error{"Gasto no encontrado"};
  const std::optional<std::int64_t> remote_id = stored->remote_id;
  if (TRY(expense_of_a_closed_box(c, empresa_id, r.local_id))) {
    return Error{"La caja de este gasto ya cerró: el gasto ya no se puede eliminar."};
  }
  TRY(db::execute(c, "Error eliminando gasto",
                  "UPDATE expenses_local SET deleted_at = ?1, updated_at = ?1, sync_status = 'pending' "
                  "WHERE local_id = ?2 AND empresa_id = ?3 AND deleted_at IS NULL",
                  now, r.local_id, empresa_id));
  const std::string device_id = TRY(cloud::current_device_id(c));
  if (!remote_id) {
    // The cloud never learned of it: an untried creation of this device is
    // withdrawn so the push does not create what is deleted here. One
    // already tried may have reached the cloud and stays.
    TRY(db::execute(c, "Error eliminando gasto",
                    "UPDATE sync_events SET status = 'dismissed', updated_at = ?1 WHERE empresa_id = ?2 "
                    "AND device_id = ?3 AND local_entity_id = ?4 AND type = ?5 AND status = 'pending' "
                    "AND attempts = 0 AND last_attempt_at IS NULL AND remote_id IS NULL AND next_retry_at IS NULL "
                    "AND created_at = updated_at AND NOT EXISTS (SELECT 1 FROM remote_mappings m "
                    "WHERE m.empresa_id = ?2 AND m.local_id = ?4 AND m.entity_type = 'expense')",
                    now, empresa_id, device_id, r.local_id, kExpenseCreated));
    TRY(tx.commit("Error eliminando el gasto"));
    return {};
  }
  json::Json payload = json::Json::object();
  payload["actor_user_id"] = TRY(read_current_user_id(ctx, c));
  payload["box_remote_id"] = nullptr;
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
  payload["local_id"] = r.local_id;
  payload["remote_id"] = *remote_id;
  TRY(write_expense_event(c, empresa_id, kExpenseDeleted, r.local_id, now, device_id, payload));
  TRY(tx.commit("Error eliminando el gasto"));
  return {};
}

Result<ExpenseInfo> create_expense(const RequestCtx& ctx, db::Database& db, CreateExpenseRequest request) {
  auto g = db.lock();
  return create_expense_for(ctx, g.conn(), request, std::nullopt);
}

Result<ExpenseInfo> update_expense(const RequestCtx& ctx, db::Database& db, UpdateExpenseRequest request) {
  auto g = db.lock();
  return update_expense_for(ctx, g.conn(), request, std::nullopt);
}

Result<void> delete_expense(const RequestCtx& ctx, db::Database& db, DeleteExpenseRequest request) {
  auto g = db.lock();
  return delete_expense_for(ctx, g.conn(), request);
}

}  // namespace mq::expenses
