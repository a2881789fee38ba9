/*
 * Puts sale state on top of the cash fixture's shop, writes lots and deposits straight into their
 * tables, and reads back stock and whole tables for tests to compare.
 */
#include "commands/selling/sales/sale_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void SaleFixture::SetUp() {
  CashFixture::SetUp();
  // A failed assertion only leaves the base SetUp, not this one; going on would build on half a
  // shop.
  if (HasFatalFailure()) return;
  set_up_sale_state();
}

void SaleFixture::add_lot(const char* local_id, std::int64_t product_id, const char* expiration, double qty) {
  exec(fmt::format("INSERT INTO product_dates_local (local_id, product_id, lote, expiration_date, qty, updated_at) "
                   "VALUES ('{}', {}, 'L-{}', '{}', {}, 'x')",
                   local_id, product_id, local_id, expiration, qty));
}

void SaleFixture::add_deposit(const char* client_local_id, double amount) {
  // The id joins client and amount, so two equal deposits for one client would share it.
  exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                   "amount, payment_method_id, date, created_at) "
                   "VALUES ('dep-{}-{}', 1, 'client', '{}', 'deposit', {}, 1, 'x', 'x')",
                   client_local_id, amount, client_local_id, amount));
}

std::string SaleFixture::sale_dump() {
  return dump({"sales", "sale_details", "payment_sales", "product_warehouses_local", "product_dates_local",
               "advance_transactions_local", "sync_events", "work_orders_local", "work_order_statuses_local",
               "quotations", "app_meta"});
}

double SaleFixture::stock_of(std::int64_t product_id) {
  return real_of(fmt::format("SELECT qte FROM product_warehouses_local WHERE product_id = {} AND warehouse_id = {}",
                             product_id, kWarehouse));
}

}  // namespace mq::testing
