/*
 * Extends the sale fixture with purchase state, supplier credit, table dumps for before-and-after
 * comparisons, and triggers that make chosen writes fail.
 */
#include "commands/accounts/purchases/purchase_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void PurchaseFixture::SetUp() {
  SaleFixture::SetUp();
  if (HasFatalFailure()) return;
  set_up_purchase_state();
}

void PurchaseFixture::add_supplier_deposit(const std::string& supplier_local_id, double amount) {
  // The id is built from supplier and amount, as in dep-sup-1-500, so two equal deposits for one
  // supplier would get the same id.
  exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                   "amount, payment_method_id, date, created_at) "
                   "VALUES ('dep-{0}-{1}', 1, 'supplier', '{0}', 'deposit', {1}, 1, 'x', 'x')",
                   supplier_local_id, amount));
}

json::Json PurchaseFixture::purchase_payment(std::int64_t method, double amount) {
  return json::Json{{"payment_method_id", method}, {"amount", amount}};
}

std::string PurchaseFixture::purchase_dump() {
  return dump({"purchases_local", "purchase_details_local", "payment_purchases_local", "product_warehouses_local",
               "product_dates_local", "products_local", "advance_transactions_local", "suppliers_local"});
}

void PurchaseFixture::refuse_inserts_into(const std::string& table) {
  // The trigger name follows the table, so a test can lift the block with DROP TRIGGER
  // refuse_insert_ plus the table name.
  exec(fmt::format("CREATE TRIGGER refuse_insert_{0} BEFORE INSERT ON {0} BEGIN SELECT RAISE(ABORT, 'escritura "
                   "rechazada'); END",
                   table));
}

void PurchaseFixture::refuse_updates_of(const std::string& table) {
  exec(fmt::format("CREATE TRIGGER refuse_update_{0} BEFORE UPDATE ON {0} BEGIN SELECT RAISE(ABORT, 'escritura "
                   "rechazada'); END",
                   table));
}

}  // namespace mq::testing
