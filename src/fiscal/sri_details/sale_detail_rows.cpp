// A sale's lines as its electronic documents carry them.
#include "fiscal/sri_details/sale_detail_rows.hpp"

#include <fmt/format.h>

#include "core/db/conn.hpp"

namespace mq::fiscal {

namespace {

// The catalogue row of a line is one row at most, the remote id's match
// first, so a product known under both ids never doubles a line.
constexpr std::string_view kSaleDetailRowsSql =
    "SELECT COALESCE(NULLIF(TRIM(sd.product_code), ''), NULLIF(TRIM(p.code), ''), ''),\n"
    "       COALESCE(NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), 'Producto'),\n"
    "       sd.quantity, sd.total, sd.tax_net, sd.tax_percent, COALESCE(sd.discount_net, 0)\n"
    "FROM sale_details sd\n"
    "LEFT JOIN products_local p ON p.rowid = COALESCE(\n"
    "    (SELECT p2.rowid FROM products_local p2 WHERE p2.remote_id = sd.product_id),\n"
    "    (SELECT p3.rowid FROM products_local p3 WHERE p3.local_id = CAST(sd.product_id AS TEXT)\n"
    "     ORDER BY p3.rowid LIMIT 1))\n"
    "WHERE sd.sale_local_id = ?1\n"
    "ORDER BY sd.rowid";

Result<double> sale_detail_number(const db::Stmt& st, int col, std::string_view column) {
  const auto type = st.column_type(col);
  if (type != db::ColType::Integer && type != db::ColType::Float) {
    return Error{fmt::format("No se pudo leer {} de un detalle de la venta: no es un número.", column)};
  }
  return st.real(col);
}

Result<SaleDetailRow> read_sale_detail_row(const db::Stmt& st) {
  SaleDetailRow row;
  row.code = st.text(0);
  row.name = st.text(1);
  row.quantity = TRY(sale_detail_number(st, 2, "la cantidad"));
  row.total = TRY(sale_detail_number(st, 3, "el total"));
  row.tax_net = TRY(sale_detail_number(st, 4, "el IVA"));
  row.tax_percent = TRY(sale_detail_number(st, 5, "la tarifa"));
  row.discount_net = TRY(sale_detail_number(st, 6, "el descuento"));
  return row;
}

}  // namespace

Result<std::vector<SaleDetailRow>> read_sale_detail_rows(db::Conn& c, std::string_view sale_local_id) {
  auto st = c.prepare(kSaleDetailRowsSql);
  if (!st.ok()) return std::move(st).error();
  st->bind(1, sale_local_id);
  std::vector<SaleDetailRow> rows;
  while (TRY(st->step())) rows.push_back(TRY(read_sale_detail_row(*st)));
  return rows;
}

}  // namespace mq::fiscal
