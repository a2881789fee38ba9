/*
 * Fills the money tables of a cash box by formatting plain INSERT statements and running them
 * through exec, so the rows do not pass through the commands the tests check. The base fixture has
 * to be set up first, since the rows rely on its company, users and tables. A test then compares a
 * dump taken before a refused command with one taken after it, or breaks the outbox to see what a
 * failed event leaves behind.
 */
#include "commands/cash/cash_register/cash_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void CashFixture::SetUp() {
  BusinessFixture::SetUp();
  // A fatal assertion in the base SetUp only returns from that function, so control still comes
  // back here. Without this check the box state would be written on a half-built fixture.
  if (HasFatalFailure()) return;
  set_up_box_state();
}

void CashFixture::add_expense(const char* id, double amount, std::optional<std::int64_t> method,
                              const char* metodo_pago, const char* box, const char* created_at,
                              const char* deleted_at) {
  // The row belongs to user 8, not to the signed-in user 7, so an unstamped expense that counts
  // for a box does so by its time and not by its user. Ids and times go between quotes unescaped:
  // an apostrophe in one would end the SQL text early.
  exec(fmt::format("INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, box_id, date, details, "
                   "amount, metodo_pago, metodo_pago_id, created_at, updated_at, deleted_at) "
                   "VALUES ('{}', 1, 8, 2, {}, '{}', 'gasto', {}, {}, {}, '{}', '{}', {})",
                   id, sql_text(box), created_at, amount, sql_text(metodo_pago), sql_value(method), created_at,
                   created_at, sql_text(deleted_at)));
}

void CashFixture::add_purchase_payment(const char* id, double amount, std::optional<std::int64_t> method,
                                       const char* box, const char* created_at) {
  // All purchase payments share this one live purchase. OR IGNORE lets the second and later calls
  // pass over the row that already exists.
  exec("INSERT OR IGNORE INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, date, created_at, "
       "updated_at) VALUES ('purchase-1', 1, 8, 2, 'x', 'x', 'x')");
  exec(fmt::format("INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, "
                   "payment_method_id, montant, created_at, box_id) VALUES ('{}', 'purchase-1', 1, '{}', {}, {}, "
                   "'{}', {})",
                   id, created_at, sql_value(method), amount, created_at, sql_text(box)));
}

void CashFixture::add_return(const char* id, double total, const char* box, const char* created_at, std::int64_t user,
                             const char* deleted_at) {
  // The total fills only grand_total. Money handed back needs its own add_refund row, so a return
  // of 40 without one adds nothing to the cash refunds.
  exec(fmt::format("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, "
                   "client_id, date, grand_total, created_at, updated_at, box_id, deleted_at) "
                   "VALUES ('{}', 1, {}, 2, 'sale-x', 0, '{}', {}, '{}', '{}', {}, {})",
                   id, user, created_at, total, created_at, created_at, sql_text(box), sql_text(deleted_at)));
}

void CashFixture::add_refund(const char* id, const char* return_id, double amount, std::int64_t method,
                             const char* box, const char* created_at, const char* deleted_at) {
  exec(fmt::format("INSERT INTO payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, date, "
                   "payment_method_id, montant, box_id, created_at, updated_at, deleted_at) "
                   "VALUES ('{}', '{}', 1, '{}', {}, {}, {}, '{}', '{}', {})",
                   id, return_id, created_at, method, amount, sql_text(box), created_at, created_at,
                   sql_text(deleted_at)));
}

void CashFixture::add_advance(const char* id, const char* kind, double amount, std::int64_t method, const char* box,
                              const char* created_at) {
  exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                   "amount, payment_method_id, box_id, date, created_at) "
                   "VALUES ('{}', 1, 'client', 'client-1', '{}', {}, {}, {}, '{}', '{}')",
                   id, kind, amount, method, sql_text(box), created_at, created_at));
}

void CashFixture::add_movement(const char* id, const char* box, const char* type, double amount,
                               const char* created_at) {
  exec(fmt::format("INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, "
                   "amount, created_at) VALUES ('{}', '{}', 1, 7, '{}', {}, '{}')",
                   id, box, type, amount, created_at));
}

std::string CashFixture::cash_dump() {
  return dump({"boxes_local", "box_cash_movements", "box_cash_counts", "sync_events"});
}

void CashFixture::break_outbox() {
  // RAISE(ABORT) undoes only the failing insert and leaves the transaction open, so rows the
  // command wrote before it vanish only if the command rolls back.
  exec("CREATE TRIGGER outbox_refuses BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'outbox lleno'); END");
}

}  // namespace mq::testing
