/*
 * Turns plain structs and arguments into INSERT statements, so that a test can start from a sale
 * in any stored state without running the commands that lead there. The sql_value overloads render
 * each value as an SQL literal, and store_sale and store_line paste those into their statements
 * and run them through exec. A sale's documents go to a table of their own, tied to it by the same
 * local_id.
 */
#include "commands/selling/sales/stored_sale_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

// Doubling the apostrophe keeps it inside the literal: d'oro becomes 'd''oro'. No value gives
// NULL, while an empty string gives '', and the two stay distinct in the table.
std::string StoredSaleFixture::sql_value(const std::optional<std::string>& text) {
  if (!text) return "NULL";
  std::string quoted = "'";
  for (char ch : *text) {
    if (ch == '\'') quoted += '\'';
    quoted += ch;
  }
  return quoted + "'";
}

std::string StoredSaleFixture::sql_value(const std::optional<std::int64_t>& number) {
  return number ? std::to_string(*number) : "NULL";
}

// fmt writes the shortest text that reads back as the same double, 0.1 as 0.1, where
// std::to_string would cut at six decimals.
std::string StoredSaleFixture::sql_value(const std::optional<double>& number) {
  return number ? fmt::format("{}", *number) : "NULL";
}

// Columns and arguments pair up by position only, so a new column needs its placeholder and
// argument at the same place. created_at is passed twice because it also fills updated_at.
void StoredSaleFixture::store_sale(const StoredSale& s) {
  exec(fmt::format(
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, client_local_id, receipt_type, "
      "grand_total, paid_amount, retention_amount, payment_statut, sri_state, sync_status, date, created_at, "
      "updated_at, remote_id, remote_ref, doc_name, clave_acceso, sri_secuencial, sri_secuencial_reserved, "
      "sri_transmit_uncertain, rucadicional_id, origin, work_order_local_id, quotation_local_id, deleted_at) "
      "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "
      "{}, {}, {})",
      sql_value(s.local_id), s.empresa_id, s.user_id, kWarehouse, s.client_id, sql_value(s.client_local_id),
      sql_value(s.receipt_type), s.grand_total, s.paid_amount, sql_value(s.retention_amount),
      sql_value(s.payment_statut), sql_value(s.sri_state), sql_value(s.sync_status), sql_value(s.date),
      sql_value(s.created_at), sql_value(s.created_at), sql_value(s.remote_id), sql_value(s.remote_ref),
      sql_value(s.doc_name), sql_value(s.clave_acceso), sql_value(s.sri_secuencial),
      sql_value(s.sri_secuencial_reserved), sql_value(s.sri_transmit_uncertain), sql_value(s.rucadicional_id),
      sql_value(s.origin), sql_value(s.work_order_local_id), sql_value(s.quotation_local_id),
      sql_value(s.deleted_at)));
  // A sale with neither document gets no row here, not a row of NULLs.
  if (s.ride_pdf || s.xml_autorizado) {
    exec(fmt::format("INSERT INTO sale_documents (local_id, xml_autorizado, ride_pdf) VALUES ({}, {}, {})",
                     sql_value(s.local_id), sql_value(s.xml_autorizado), sql_value(s.ride_pdf)));
  }
}

void StoredSaleFixture::store_line(const std::string& sale_local_id, const std::string& line_local_id,
                                   std::int64_t product_id, double quantity, std::optional<std::int64_t> sale_unit_id,
                                   const std::string& created_at) {
  // The unit price is fixed at 1, so both totals equal the quantity: 2.5 units total 2.5. The ids
  // and the date are pasted unescaped and must hold no apostrophe.
  exec(fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, "
                   "quantity, unit_price, total, total_price, created_at, updated_at) "
                   "VALUES ('{}', '{}', 1, {}, {}, {}, 1, {}, {}, '{}', '{}')",
                   line_local_id, sale_local_id, product_id, sql_value(sale_unit_id), quantity, quantity, quantity,
                   created_at, created_at));
}

}  // namespace mq::testing
