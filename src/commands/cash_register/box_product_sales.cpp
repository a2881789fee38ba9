// The lines a box's owner sold while the box was open, for the box report's
// product list. Any box may be asked for, deleted ones too.
#include "commands/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"

namespace mq::cash_register {

Result<std::vector<BoxProductSale>> get_box_product_sales(db::Database& db, std::string box_local_id) {
  // Held until the return, so the box's period and its lines are read under one lock.
  auto g = db.lock();
  db::Conn& c = g.conn();
  auto box = db::query_row(c, "SELECT opened_at, closed_at, user_id FROM boxes_local WHERE local_id = ?1",
                           box_local_id);
  if (!box.ok()) {
    if (box.error().kind == ErrorKind::NotFound) return Error{"Caja no encontrada"};
    return db::db_error("Error consultando caja", box.error());
  }
  auto opened = db::read_text(*box, 0);
  auto closed = db::read_opt_text(*box, 1);
  auto owner = db::read_int(*box, 2);
  // A box whose times or owner cannot be read is answered like a missing one, since no period can
  // be built from it.
  if (!opened.ok() || !closed.ok() || !owner.ok()) return Error{"Caja no encontrada"};
  // An open box has no closing time, so its period ends at the moment of the request.
  const std::string end = closed->value_or(time::now_rfc3339());

  // Lines are matched by the sale's user and date, not by a box id. Dates compare as stored text
  // with both ends included, so a sale dated exactly at the closing counts. The name falls back
  // from custom_name to the line's product_name, then the catalogue's, then for product 12
  // "Producto #12"; the left joins keep lines whose product or category row is absent.
  auto st = c.prepare(
      "SELECT s.date, COALESCE(sd.custom_name, COALESCE(sd.product_name, p.name), 'Producto #' || sd.product_id) "
      "AS product_name, COALESCE(c.name, 'Sin categoria') AS category_name, "
      "sd.quantity, sd.unit_price, sd.total_price "
      "FROM sale_details sd "
      "JOIN sales s ON sd.sale_local_id = s.local_id "
      "LEFT JOIN products_local p ON sd.product_id = p.remote_id "
      "LEFT JOIN categories c ON p.category_id = c.remote_id "
      "WHERE s.date >= ?1 AND s.date <= ?2 AND s.user_id = ?3 AND s.deleted_at IS NULL "
      "ORDER BY s.date ASC");
  if (!st.ok()) return db::db_error("Error consultando productos", st.error());
  st->bind(1, *opened).bind(2, end).bind(3, *owner);
  std::vector<BoxProductSale> lines;
  for (;;) {
    // A failed step drops the lines gathered so far and answers the error, unlike an unreadable
    // line, which is only skipped.
    auto row = st->step();
    if (!row.ok()) return db::db_error("Error consultando productos", row.error());
    if (!*row) break;
    auto date = db::read_text(*st, 0);
    auto name = db::read_text(*st, 1);
    auto category = db::read_text(*st, 2);
    auto quantity = db::read_real(*st, 3);
    auto unit_price = db::read_real(*st, 4);
    auto total = db::read_real(*st, 5);
    // A line that cannot be read is left out; the others are answered.
    if (!date.ok() || !name.ok() || !category.ok() || !quantity.ok() || !unit_price.ok() || !total.ok()) continue;
    lines.push_back(BoxProductSale{std::move(date).value(), std::move(name).value(), std::move(category).value(),
                                   *quantity, *unit_price, *total});
  }
  return lines;
}

}  // namespace mq::cash_register
