/*
 * Writes returns, their lines and their refunds as raw rows, so a test can start from a chosen
 * state without running the commands that lead to it. The three inserts are independent and none
 * updates another table: a test that wants a return's paid amount to agree with its refunds passes
 * matching figures to both.
 */
#include "commands/selling/returns/return_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void ReturnFixture::store_return(const StoredReturn& r) {
  // The state is written 'unpaid' even when paid_amount is above zero; it stays so until something
  // else rewrites the row.
  exec(fmt::format("INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, "
                   "client_id, date, ref, grand_total, paid_amount, payment_statut, deleted_at, created_at, "
                   "updated_at) VALUES ({}, {}, {}, {}, {}, 0, '2025-03-01', NULL, {}, {}, 'unpaid', {}, 'x', 'x')",
                   sql_value(r.local_id), r.empresa_id, kUser, r.warehouse_id, sql_value(r.sale_local_id),
                   r.grand_total, r.paid_amount, sql_value(r.deleted_at)));
}

void ReturnFixture::store_return_line(const std::string& return_local_id, const std::string& line_local_id,
                                      std::int64_t product_id, double quantity) {
  // The unit price is 1, so the line's total is its quantity.
  exec(fmt::format("INSERT INTO sale_return_details_local (local_id, sale_return_local_id, product_id, quantity, "
                   "unit_price, total, created_at, updated_at) VALUES ('{}', '{}', {}, {}, 1, {}, 'x', 'x')",
                   line_local_id, return_local_id, product_id, quantity, quantity));
}

void ReturnFixture::store_refund(const StoredRefund& p) {
  // The method is kCash and the warehouse kWarehouse, whatever the return itself has; a test that
  // needs another method updates the row afterwards.
  exec(fmt::format("INSERT INTO payment_sale_returns_local (local_id, sale_return_local_id, empresa_id, user_id, "
                   "warehouse_id, date, ref, payment_method_id, montant, created_at, updated_at, deleted_at) "
                   "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
                   sql_value(p.local_id), sql_value(p.return_local_id), p.empresa_id, kUser, kWarehouse,
                   sql_value(p.date), sql_value(p.ref), kCash, p.amount, sql_value(p.created_at),
                   sql_value(p.created_at), sql_value(p.deleted_at)));
}

}  // namespace mq::testing
