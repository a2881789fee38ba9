// A sale's lines as its electronic documents carry them.
#include "sri_lines/sri_details/sale_detail_rows.hpp"

#include <fmt/format.h>

#include "core/db/conn.hpp"

namespace mq::sri_lines {

namespace {

// The catalogue row of a line is one row at most, the remote id's match
// first, so a product known under both ids never doubles a line.
constexpr std::string_view kSaleDetailRowsSql =
    "SELECT COALESCE(NULLIF(TRIM(sd.product_code), ''), NULLIF(TRIM(p.code), ''), '') AS code,\n"
    "       COALESCE(NULLIF(TRIM(sd.product_name), ''), NULLIF(TRIM(p.name), ''), 'Producto') AS name,\n"
    "       sd.quantity AS quantity, sd.total AS total, sd.tax_net AS tax_net, sd.tax_percent AS tax_percent,\n"
    "       COALESCE(sd.discount_net, 0) AS discount_net\n"
    "FROM sale_details sd\n"
    "LEFT JOIN products_local p ON p.rowid = COALESCE(\n"
    "    (SELECT p2.rowid FROM products_local p2 WHERE p2.remote_id = sd.product_id),\n"
    "    (SELECT p3.rowid FROM products_local p3 WHERE p3.local_id = CAST(sd.product_id AS TEXT)\n"
    "     ORDER BY p3.rowid LIMIT 1))\n"
    "WHERE sd.sale_local_id = ?1\n"
    "ORDER BY sd.rowid";

// The result column of that name: the reader follows the SELECT list's
// names, not its order.
Result<int> sale_detail_column(const db::Stmt& st, std::string_view name) {
  for (int col = 0; col < st.column_count(); ++col) {
    if (st.column_name(col) == name) return col;
  }
  return Error{fmt::format("Los detalles de la venta no traen la columna {}.", name), ErrorKind::Database};
}

// A number that is not one (text, NULL) reads as none, for the error to name it.
std::optional<double> sale_detail_value(const db::Stmt& st, int col) {
  const auto type = st.column_type(col);
  if (type != db::ColType::Integer && type != db::ColType::Float) return std::nullopt;
  return st.real(col);
}

struct SaleDetailColumns {
  int code = 0;
  int name = 0;
  int quantity = 0;
  int total = 0;
  int tax_net = 0;
  int tax_percent = 0;
  int discount_net = 0;
};

Result<SaleDetailColumns> sale_detail_columns(const db::Stmt& st) {
  SaleDetailColumns at;
  at.code = TRY(sale_detail_column(st, "code"));
  at.name = TRY(sale_detail_column(st, "name"));
  at.quantity = TRY(sale_detail_column(st, "quantity"));
  at.total = TRY(sale_detail_column(st, "total"));
  at.tax_net = TRY(sale_detail_column(st, "tax_net"));
  at.tax_percent = TRY(sale_detail_column(st, "tax_percent"));
  at.discount_net = TRY(sale_detail_column(st, "discount_net"));
  return at;
}

Result<SaleDetailRow> read_sale_detail_row(const db::Stmt& st, const SaleDetailColumns& at) {
  SaleDetailRow row;
  row.code = st.text(at.code);
  row.name = st.text(at.name);
  row.quantity = TRY(detail_line_number(sale_detail_value(st, at.quantity), "la cantidad", "la venta"));
  row.total = TRY(detail_line_number(sale_detail_value(st, at.total), "el total", "la venta"));
  row.tax_net = TRY(detail_line_number(sale_detail_value(st, at.tax_net), "el IVA", "la venta"));
  row.tax_percent = TRY(detail_line_number(sale_detail_value(st, at.tax_percent), "la tarifa", "la venta"));
  row.discount_net = TRY(detail_line_number(sale_detail_value(st, at.discount_net), "el descuento", "la venta"));
  return row;
}

}  // namespace

Result<std::vector<SaleDetailRow>> read_sale_detail_rows(db::Conn& c, std::string_view sale_local_id) {
  auto st = c.prepare(kSaleDetailRowsSql);
  if (!st.ok()) return std::move(st).error();
  st->bind(1, sale_local_id);
  const SaleDetailColumns at = TRY(sale_detail_columns(*st));
  std::vector<SaleDetailRow> rows;
  while (TRY(st->step())) rows.push_back(TRY(read_sale_detail_row(*st, at)));
  return rows;
}

Result<double> detail_line_number(const std::optional<double>& value, std::string_view what,
                                  std::string_view document) {
  if (!value) return Error{fmt::format("No se pudo leer {} de un detalle de {}: no es un número.", what, document)};
  return *value;
}

}  // namespace mq::sri_lines
