// The lines of the box's sales, for the box report's product list: the same
// sales the report counts (its own periods, sales at all). Any box may be
// asked for, deleted ones too.
#include <fmt/format.h>

#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::cash_register {

namespace {

// The box whose period the product list covers.
struct ProductSalesBoxRow {
  std::string opened_at;
  std::optional<std::string> closed_at;
  std::int64_t user_id = 0;
};
constexpr auto json_record(const ProductSalesBoxRow*) {
  return json::record_of<ProductSalesBoxRow>("ProductSalesBoxRow");
}

}  // namespace

Result<std::vector<BoxProductSale>> get_box_product_sales(const RequestCtx& ctx, db::Database& db,
                                                          std::string box_local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  TRY(require_box_in_view(ctx, c, box_local_id));
  auto st =
      db::prepare_bound(c, "SELECT opened_at, closed_at, user_id FROM boxes_local WHERE local_id = ?1", {box_local_id});
  if (!st.ok()) return db::db_error("Error consultando caja", st.error());
  const auto columns = db::RecordColumns<ProductSalesBoxRow>::of(*st);
  if (!columns.ok()) return db::db_error("Error consultando caja", columns.error());
  auto found = st->step();
  if (!found.ok()) return db::db_error("Error consultando caja", found.error());
  if (!*found) return Error{"Caja no encontrada"};
  auto box = columns->read(*st);
  if (!box.ok()) return Error{"Caja no encontrada"};
  const BoxPeriod period{box_local_id, box->opened_at, box->closed_at.value_or(time::now_rfc3339()), box->user_id};

  // A line that cannot be read is left out; the others are answered.
  auto lines = db::read_fitting_records<BoxProductSale>(
      c,
      fmt::format(
      "SELECT s.date, COALESCE(sd.custom_name, COALESCE(sd.product_name, p.name), 'Producto #' || sd.product_id) "
      "AS product_name, COALESCE(c.name, 'Sin categoria') AS category_name, "
      "sd.quantity, sd.unit_price, sd.total_price AS total "
      "FROM sale_details sd "
      "JOIN sales s ON sd.sale_local_id = s.local_id "
      "LEFT JOIN products_local p ON sd.product_id = p.remote_id "
      "LEFT JOIN categories c ON p.category_id = c.remote_id "
      "WHERE {} AND {} ORDER BY s.date ASC",
      kBoxSalesFilter, kCountedAsSale),
      {period.box, period.opened, period.end, period.owner});
  if (!lines.ok()) return db::db_error("Error consultando productos", lines.error());
  return std::move(lines).value();
}

}  // namespace mq::cash_register
