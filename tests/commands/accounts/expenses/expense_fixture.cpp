#include "commands/accounts/expenses/expense_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void ExpenseFixture::SetUp() {
  PurchaseFixture::SetUp();
  if (HasFatalFailure()) return;
  grant({"expense_view", "expense_add", "expense_edit", "expense_delete"});
  set_cash_control(0);
  set_clock(kClock);
  exec(fmt::format("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, "
                   "is_active, updated_at, role) VALUES ({}, 1, 'Ana Cajera', 'ana@example.com', 'x', 'x', 1, 'x', "
                   "'cajero')",
                   kUser));
}

json::Json ExpenseFixture::expense_request(const json::Json& overrides) {
  json::Json request{{"date", "2025-03-01"},   {"warehouse_id", kWarehouse}, {"expense_category_id", -3},
                     {"details", " Pago de luz "}, {"amount", 20}};
  for (const auto& [key, value] : overrides.items()) request[key] = value;
  return json::Json{{"request", request}};
}

void ExpenseFixture::store_expense(const StoredExpense& e) {
  exec(fmt::format("INSERT INTO expenses_local (local_id, remote_id, empresa_id, user_id, warehouse_id, "
                   "expense_category_id, date, ref, details, amount, sync_status, created_at, updated_at, deleted_at) "
                   "VALUES ({}, {}, {}, {}, {}, {}, '2025-03-01', {}, {}, 12.5, 'pending', {}, {}, {})",
                   sql_value(e.local_id), sql_value(e.remote_id), e.empresa_id, e.user_id, e.warehouse_id,
                   sql_value(e.expense_category_id), sql_value(e.ref), sql_value(e.details), sql_value(e.created_at),
                   sql_value(e.created_at), sql_value(e.deleted_at)));
}

std::string ExpenseFixture::expense_dump() { return dump({"expenses_local", "sync_events", "app_meta"}); }

}  // namespace mq::testing
