// A work order read back whole, and its hand-over to the sale screen. The
// reads change nothing; a status, client or vehicle that cannot be read
// never fails the order.
#include "commands/selling/workshop/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"

namespace mq::workshop {

namespace {

// The rows of one list of the order: `prepare_context` names a statement
// that cannot be prepared, "Error" one that fails while it runs; a row that
// does not fit is left out.
template <class Row>
Result<std::vector<Row>> order_rows(db::Conn& c, std::string_view prepare_context, std::string_view sql,
                                    std::string_view order_local_id) {
  auto st = c.prepare(sql);
  if (!st.ok()) return db::db_error(prepare_context, st.error());
  st->bind(1, order_local_id);
  auto rows = db::read_remaining_fitting_records<Row>(*st);
  if (!rows.ok()) return db::db_error("Error", rows.error());
  return rows;
}

}  // namespace

Result<WorkOrderHeader> read_work_order_header(db::Conn& c, std::string_view local_id) {
  auto header = db::read_record<WorkOrderHeader>(
      c,
      "SELECT number, client_id, client_local_id, vehicle_local_id, warehouse_id, technician_user_id, "
      "mileage_in, problem_description, diagnosis, notes, sub_total, tax_net, discount, "
      "grand_total, status_local_id, start_date, end_date, sale_local_id "
      "FROM work_orders_local WHERE local_id = ?1 AND deleted_at IS NULL",
      {std::string(local_id)});
  if (!header.ok()) return std::move(header).error();
  if (!*header) return Error{"Orden de trabajo no encontrada."};
  return std::move(**header);
}

Result<WorkOrder> load_work_order(db::Conn& c, std::string_view local_id) {
  auto read = read_work_order_header(c, local_id);
  if (!read.ok()) return Error{"Orden de trabajo no encontrada."};
  WorkOrderHeader h = std::move(read).value();
  WorkOrder o;
  o.local_id = std::string(local_id);
  o.number = h.number;
  o.client_id = h.client_id;
  o.client_local_id = h.client_local_id;
  o.warehouse_id = h.warehouse_id;
  o.technician_user_id = h.technician_user_id;
  o.mileage_in = h.mileage_in;
  o.problem_description = std::move(h.problem_description);
  o.diagnosis = std::move(h.diagnosis);
  o.notes = std::move(h.notes);
  o.sub_total = h.sub_total;
  o.tax_net = h.tax_net;
  o.discount = h.discount;
  o.grand_total = h.grand_total;
  o.status_local_id = h.status_local_id;
  o.start_date = std::move(h.start_date);
  o.end_date = std::move(h.end_date);
  o.sale_local_id = std::move(h.sale_local_id);

  o.status_name = TRY(db::query_value<std::string>(c, "Error leyendo el estado de la orden de trabajo",
                                                  "SELECT name FROM work_order_statuses_local WHERE local_id = ?1",
                                                  h.status_local_id))
                      .value_or("");
  // Known by its local id, the client is not looked up by its cloud id.
  o.client_name = TRY(db::query_value<std::string>(
      c, "Error leyendo el cliente de la orden de trabajo",
      "SELECT c.name FROM clients_local c WHERE (?1 IS NOT NULL AND c.local_id = ?1) "
      "OR (?1 IS NULL AND ?2 > 0 AND c.remote_id = ?2) LIMIT 1",
      h.client_local_id, h.client_id));

  o.lines = TRY(order_rows<WorkOrderLine>(
      c, "Error leyendo detalles",
      "SELECT local_id, product_id, sale_unit_id, type_product, product_name, product_code, quantity, unit_price, "
      "unit_cost, tax_percent, tax_method, discount, discount_method, total, stock_deducted_qty "
      "FROM work_order_details_local WHERE work_order_local_id = ?1 ORDER BY created_at, rowid",
      local_id));
  o.advances = TRY(order_rows<WorkOrderAdvance>(
      c, "Error leyendo anticipos",
      "SELECT a.local_id, a.amount, a.date, pm.name AS method_name, a.notes FROM advance_transactions_local a "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = a.payment_method_id "
      "WHERE a.kind = 'deposit' AND a.reference_kind = 'work_order' AND a.reference_local_id = ?1 "
      "ORDER BY a.created_at, a.rowid",
      local_id));
  o.images = TRY(order_rows<WorkOrderImage>(
      c, "Error leyendo imágenes",
      "SELECT local_id, image_data, caption, created_at FROM work_order_images_local "
      "WHERE work_order_local_id = ?1 AND deleted_at IS NULL ORDER BY created_at, rowid",
      local_id));
  o.vehicle = TRY(load_vehicle(c, h.vehicle_local_id));
  return o;
}

Result<WorkOrder> get_work_order(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  TRY(enter_workshop(ctx, c, "work_orders_view"));
  return load_work_order(c, local_id);
}

// The status is not looked at: an order without a sale is handed over in
// any status, the billed one included (its sale was cancelled).
Result<WorkOrder> get_work_order_for_sale(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  TRY(enter_workshop(ctx, c, "work_orders_view"));
  WorkOrder order = TRY(load_work_order(c, local_id));
  if (order.sale_local_id) return Error{"Esta orden ya fue facturada."};
  return order;
}

}  // namespace mq::workshop
