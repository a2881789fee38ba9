#include "commands/cash/cash_register/cash_fixture.hpp"

#include <fmt/format.h>

#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {

void CashFixture::SetUp() {
  ShopFixture::SetUp();
  if (HasFatalFailure()) return;
  sign_in();
  exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', '") + kDeviceId +
       "', 'x')");
}

namespace {

// A text as an SQL literal, or NULL.
std::string cash_sql_text(const char* value) { return value ? fmt::format("'{}'", value) : std::string("NULL"); }

std::string cash_sql_id(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : "NULL"; }

}  // namespace

void CashFixture::set_clock(const char* rfc3339) { time::for_test_set_now(time::parse_rfc3339(rfc3339)); }

void CashFixture::set_cash_control(int value) {
  exec("UPDATE settings_snapshot SET control_caja = " + std::to_string(value) + " WHERE id = 1");
}

void CashFixture::insert_box(const std::string& local_id, std::int64_t user_id, const std::string& opened_at,
                             std::int64_t empresa_id, int status, const char* deleted_at, double opening_amount,
                             std::optional<std::int64_t> remote_id) {
  exec("INSERT INTO boxes_local (local_id, remote_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, "
       "status, sync_status, created_at, deleted_at) VALUES ('" +
       local_id + "', " + (remote_id ? std::to_string(*remote_id) : "NULL") + ", " + std::to_string(empresa_id) +
       ", " + std::to_string(user_id) + ", 2, " + std::to_string(opening_amount) + ", '" + opened_at + "', " +
       std::to_string(status) + ", 'synced', '" + opened_at + "', " +
       (deleted_at ? "'" + std::string(deleted_at) + "'" : "NULL") + ")");
}

void CashFixture::open_box(const char* local_id, double opening_amount, std::optional<std::int64_t> remote_id) {
  set_cash_control(1);
  insert_box(local_id, kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, opening_amount, remote_id);
}

json::Json CashFixture::open_request(double opening_amount, std::int64_t warehouse_id,
                                     std::optional<std::int64_t> cash_management_id) {
  json::Json request{{"opening_amount", opening_amount}, {"warehouse_id", warehouse_id}};
  if (cash_management_id) request["cash_management_id"] = *cash_management_id;
  return json::Json{{"request", request}};
}

json::Json CashFixture::movement_request(const char* type, double amount) {
  return json::Json{{"request", {{"movement_type", type}, {"amount", amount}}}};
}

void CashFixture::add_method(std::int64_t id, const char* name, const char* tipo_pago, bool active) {
  exec(fmt::format("INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
                   "billing_method_code, is_active, updated_at) VALUES ({}, 1, '{}', {}, '01', '01', {}, 'x')",
                   id, name, cash_sql_text(tipo_pago), active ? 1 : 0));
}

void CashFixture::add_sale(const char* id, std::int64_t user, const char* date, double total, const char* deleted_at) {
  exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, "
                   "created_at, updated_at, deleted_at) VALUES ('{}', 1, {}, 2, 0, {}, '{}', '{}', '{}', {})",
                   id, user, total, date, date, date, cash_sql_text(deleted_at)));
}

void CashFixture::add_payment(const PaymentRow& row) {
  exec(fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, "
                   "montant, created_at, updated_at, box_id, deleted_at) "
                   "VALUES ('{}', '{}', 1, {}, '{}', {}, {}, '{}', '{}', {}, {})",
                   row.id, row.sale, row.user, row.created_at, row.method, row.amount, row.created_at, row.created_at,
                   cash_sql_text(row.box), cash_sql_text(row.deleted_at)));
}

void CashFixture::add_expense(const char* id, double amount, std::optional<std::int64_t> method,
                              const char* metodo_pago, const char* box, const char* created_at,
                              const char* deleted_at) {
  exec(fmt::format("INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, box_id, date, details, "
                   "amount, metodo_pago, metodo_pago_id, created_at, updated_at, deleted_at) "
                   "VALUES ('{}', 1, 8, 2, {}, '{}', 'gasto', {}, {}, {}, '{}', '{}', {})",
                   id, cash_sql_text(box), created_at, amount, cash_sql_text(metodo_pago), cash_sql_id(method),
                   created_at, created_at, cash_sql_text(deleted_at)));
}

void CashFixture::add_purchase_payment(const char* id, double amount, std::optional<std::int64_t> method,
                                       const char* box, const char* created_at) {
  exec("INSERT OR IGNORE INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, date, created_at, "
       "updated_at) VALUES ('purchase-1', 1, 8, 2, 'x', 'x', 'x')");
  exec(fmt::format("INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, "
                   "payment_method_id, montant, created_at, box_id) VALUES ('{}', 'purchase-1', 1, '{}', {}, {}, "
                   "'{}', {})",
                   id, created_at, cash_sql_id(method), amount, created_at, cash_sql_text(box)));
}

void CashFixture::add_return(const char* id, double total, const char* box, const char* created_at, std::int64_t user,
                             const char* deleted_at) {
  exec(fmt::format("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, "
                   "client_id, date, grand_total, created_at, updated_at, box_id, deleted_at) "
                   "VALUES ('{}', 1, {}, 2, 'sale-x', 0, '{}', {}, '{}', '{}', {}, {})",
                   id, user, created_at, total, created_at, created_at, cash_sql_text(box),
                   cash_sql_text(deleted_at)));
}

void CashFixture::add_refund(const char* id, const char* return_id, double amount, std::int64_t method,
                             const char* box, const char* created_at, const char* deleted_at) {
  exec(fmt::format("INSERT INTO payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, date, "
                   "payment_method_id, montant, box_id, created_at, updated_at, deleted_at) "
                   "VALUES ('{}', '{}', 1, '{}', {}, {}, {}, '{}', '{}', {})",
                   id, return_id, created_at, method, amount, cash_sql_text(box), created_at, created_at,
                   cash_sql_text(deleted_at)));
}

void CashFixture::add_advance(const char* id, const char* kind, double amount, std::int64_t method, const char* box,
                              const char* created_at) {
  exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                   "amount, payment_method_id, box_id, date, created_at) "
                   "VALUES ('{}', 1, 'client', 'client-1', '{}', {}, {}, {}, '{}', '{}')",
                   id, kind, amount, method, cash_sql_text(box), created_at, created_at));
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
  exec("CREATE TRIGGER outbox_refuses BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'outbox lleno'); END");
}

}  // namespace mq::testing
