// A sale's lines as its electronic documents carry them.
#include "fiscal/sri_details/sale_detail_rows.hpp"

#include <fmt/format.h>

#include "core/db/conn.hpp"
#include "db/queries/row_record.hpp"

namespace mq::fiscal {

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

// A line's columns by name; a number that is not one (text, NULL) reads as
// none, for the error to name it.
struct SaleDetailColumns {
  // The query ends both text fallbacks in a constant ('' and 'Producto'), so code and name are
  // never NULL and need no optional.
  std::string code;
  std::string name;
  // Optional keeps a missing number apart from a real 0, which is a valid value for a line.
  std::optional<double> quantity;
  std::optional<double> total;
  std::optional<double> tax_net;
  std::optional<double> tax_percent;
  // NULL already reads as 0 in the query, so this is empty just when the stored value is not a
  // number.
  std::optional<double> discount_net;
};
// The names must match the column aliases of the query. The pointer parameter carries no data; its
// type selects this overload.
constexpr auto json_record(const SaleDetailColumns*) {
  using json::field;
  using R = SaleDetailColumns;
  return json::record_fields<R>("SaleDetailColumns", field("code", &R::code), field("name", &R::name),
                                field("quantity", &R::quantity).as_lenient(), field("total", &R::total).as_lenient(),
                                field("tax_net", &R::tax_net).as_lenient(),
                                field("tax_percent", &R::tax_percent).as_lenient(),
                                field("discount_net", &R::discount_net).as_lenient());
}

// Stops at the first unreadable number, in the order below, and its error takes the place of the
// row.
Result<SaleDetailRow> sale_detail_row_of(SaleDetailColumns columns) {
  SaleDetailRow row;
  row.code = std::move(columns.code);
  row.name = std::move(columns.name);
  row.quantity = TRY(detail_line_number(columns.quantity, "la cantidad", "la venta"));
  row.total = TRY(detail_line_number(columns.total, "el total", "la venta"));
  row.tax_net = TRY(detail_line_number(columns.tax_net, "el IVA", "la venta"));
  row.tax_percent = TRY(detail_line_number(columns.tax_percent, "la tarifa", "la venta"));
  row.discount_net = TRY(detail_line_number(columns.discount_net, "el descuento", "la venta"));
  return row;
}

}  // namespace

// Rows come in the order of the lines' rowid, and a sale without lines gives an empty list, not an
// error. One bad line fails the whole read, so a caller never gets a sale with a line missing.
Result<std::vector<SaleDetailRow>> read_sale_detail_rows(db::Conn& c, std::string_view sale_local_id) {
  auto st = c.prepare(kSaleDetailRowsSql);
  if (!st.ok()) return std::move(st).error();
  st->bind(1, sale_local_id);
  std::vector<SaleDetailRow> rows;
  for (auto& columns : TRY(db::read_remaining_records<SaleDetailColumns>(*st))) {
    rows.push_back(TRY(sale_detail_row_of(std::move(columns))));
  }
  return rows;
}

// The two texts complete the message: "el IVA" and "la venta" give "No se pudo leer el IVA de un
// detalle de la venta: no es un número." A value of 0 passes; an absent one is refused.
Result<double> detail_line_number(const std::optional<double>& value, std::string_view what,
                                  std::string_view document) {
  if (!value) return Error{fmt::format("No se pudo leer {} de un detalle de {}: no es un número.", what, document)};
  return *value;
}

}  // namespace mq::fiscal
