// The typed rows of the receipts.
#include "commands/printer/receipt_rows.hpp"

#include "core/db/conn.hpp"
#include "db/queries/row_read.hpp"

namespace mq::printer {

using db::read_int;
using db::read_opt_int;
using db::read_opt_number;
using db::read_opt_text;
using db::read_real;
using db::read_text;

// The expense for its ticket, with category, warehouse and user left as ids, which
// receipt_name_by_id can turn into names. Only a live expense of the signed-in company is found:
// without a session row the subquery is NULL, the comparison matches nothing and the answer is
// none.
Result<std::optional<ExpenseTicketRow>> expense_ticket_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_one(
      c,
      "SELECT date, COALESCE(ref, ''), details, amount, expense_category_id, warehouse_id, metodo_pago, user_id "
      "FROM expenses_local WHERE local_id = ?1 AND deleted_at IS NULL AND empresa_id = (SELECT empresa_id FROM "
      "auth_session WHERE id = 1)",
      {std::string(local_id)}, [](const db::Stmt& s) -> Result<ExpenseTicketRow> {
        // Columns are read by position, so a change to the SELECT list must be carried into these
        // indexes.
        ExpenseTicketRow r;
        r.date = TRY(read_text(s, 0));
        // The COALESCE turns a NULL ref into empty text, so a missing reference arrives here as ""
        // and not as none.
        r.reference = TRY(read_opt_text(s, 1));
        r.details = TRY(read_text(s, 2));
        r.amount = TRY(read_real(s, 3));
        r.category_id = TRY(read_opt_int(s, 4));
        r.warehouse_id = TRY(read_opt_int(s, 5));
        r.payment_method = TRY(read_opt_text(s, 6));
        r.user_id = TRY(read_opt_int(s, 7));
        return r;
      });
}

// The same expense as expense_ticket_print_row finds, but with the names already joined in. The
// joins are LEFT so that an expense whose category, warehouse or user is not stored locally still
// prints, with 'N/A' for the category and empty text for the others.
Result<std::optional<ExpensePrintRow>> expense_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_one(
      c,
      "SELECT e.date, COALESCE(e.ref, ''), e.details, e.amount, COALESCE(c.name, 'N/A'), COALESCE(w.name, ''), "
      "COALESCE(e.metodo_pago, ''), COALESCE(u.name, '') FROM expenses_local e LEFT JOIN expense_categories_local "
      "c ON c.remote_id = e.expense_category_id LEFT JOIN warehouses w ON w.remote_id = e.warehouse_id LEFT JOIN "
      "desktop_users u ON u.remote_id = e.user_id WHERE e.local_id = ?1 AND e.deleted_at IS NULL AND e.empresa_id "
      "= (SELECT empresa_id FROM auth_session WHERE id = 1)",
      {std::string(local_id)}, [](const db::Stmt& s) -> Result<ExpensePrintRow> {
        ExpensePrintRow r;
        r.date = TRY(read_text(s, 0));
        r.reference = TRY(read_text(s, 1));
        r.details = TRY(read_text(s, 2));
        r.amount = TRY(read_real(s, 3));
        r.category = TRY(read_text(s, 4));
        r.warehouse = TRY(read_text(s, 5));
        r.payment_method = TRY(read_text(s, 6));
        r.user = TRY(read_text(s, 7));
        return r;
      });
}

// Builds the purchase in three reads on the caller's connection: the header, then its lines, then
// its payments. The header read alone checks the company and the deletion mark, so it must come
// first; the other two go by the purchase's id only.
Result<PurchasePrintData> load_purchase_print_data(db::Conn& c, std::string_view local_id) {
  const std::string id(local_id);
  auto header = db::read_one(
      c,
      "SELECT p.date, p.receipt_type, p.invoice_number, COALESCE(s.name, 'N/A'), COALESCE(w.name, ''), "
      "p.sub_total, p.tax_net, p.discount, p.shipping, p.grand_total, p.paid_amount FROM purchases_local p LEFT "
      "JOIN suppliers_local s ON s.local_id = p.supplier_local_id LEFT JOIN warehouses w ON w.remote_id = "
      "p.warehouse_id WHERE p.local_id = ?1 AND p.deleted_at IS NULL AND p.empresa_id = (SELECT empresa_id FROM "
      "auth_session WHERE id = 1)",
      {id}, [](const db::Stmt& s) -> Result<PurchasePrintData> {
        PurchasePrintData d;
        d.date = TRY(read_text(s, 0));
        d.receipt_type = TRY(read_text(s, 1));
        d.invoice_number = TRY(read_opt_text(s, 2));
        d.supplier_name = TRY(read_text(s, 3));
        d.warehouse_name = TRY(read_text(s, 4));
        // The order must match columns 5 to 10 of the SELECT: index 0 takes column 5 (sub_total)
        // and index 5 takes column 10 (paid_amount).
        double* amounts[] = {&d.sub_total, &d.tax_net, &d.discount, &d.shipping, &d.grand_total, &d.paid_amount};
        for (int i = 0; i < 6; ++i) *amounts[i] = TRY(read_real(s, 5 + i));
        return d;
      });
  // A failed header read and a purchase that does not exist give the same message; the database's
  // own error is dropped here. Failures in the two lists below are passed on as they are.
  if (!header.ok() || !*header) return Error{"Compra no encontrada"};
  // Two dereferences: one for the Result, one for the optional row, both checked just above.
  PurchasePrintData data = std::move(**header);
  // A line without a product name prints as 'Producto'. Lines come oldest first.
  data.lines = TRY(db::read_list(c,
                                 "SELECT COALESCE(product_name, 'Producto'), quantity, total FROM "
                                 "purchase_details_local WHERE purchase_local_id = ?1 ORDER BY created_at ASC",
                                 {id}, [](const db::Stmt& s) -> Result<PurchasePrintLine> {
                                   PurchasePrintLine l;
                                   l.product_name = TRY(read_text(s, 0));
                                   l.quantity = TRY(read_real(s, 1));
                                   l.total = TRY(read_real(s, 2));
                                   return l;
                                 }));
  // The bank is the first non-empty of nombre and nombre_banco, else a text made from the id: bank
  // 7 with neither name gives 'Banco #7'. Without a bank id the concatenation is NULL as well, so
  // the bank is none. A payment whose method is not found is named 'Efectivo'.
  data.payments = TRY(db::read_list(
      c,
      "SELECT COALESCE(pm.name, 'Efectivo'), COALESCE(NULLIF(b.nombre, ''), NULLIF(b.nombre_banco, ''), 'Banco #' "
      "|| pp.bank_account_id), pp.montant FROM payment_purchases_local pp LEFT JOIN payment_methods_local pm ON "
      "pm.remote_id = pp.payment_method_id LEFT JOIN banks_local b ON b.remote_id = pp.bank_account_id WHERE "
      "pp.purchase_local_id = ?1 ORDER BY pp.created_at ASC",
      {id}, [](const db::Stmt& s) -> Result<PurchasePrintPayment> {
        PurchasePrintPayment p;
        p.method = TRY(read_text(s, 0));
        // Optional because a payment without a bank account yields NULL here.
        p.bank = TRY(read_opt_text(s, 1));
        p.amount = TRY(read_real(s, 2));
        return p;
      }));
  return data;
}

// A cash movement of the signed-in company with its user left as an id. No deletion mark is
// tested, unlike for expenses and purchases.
Result<std::optional<CashMovementTicketRow>> cash_movement_ticket_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_one(c,
                      "SELECT movement_type, amount, description, created_at, user_id, box_local_id FROM "
                      "box_cash_movements WHERE local_id = ?1 AND empresa_id = (SELECT empresa_id FROM auth_session "
                      "WHERE id = 1)",
                      {std::string(local_id)}, [](const db::Stmt& s) -> Result<CashMovementTicketRow> {
                        CashMovementTicketRow r;
                        r.movement_type = TRY(read_text(s, 0));
                        r.amount = TRY(read_real(s, 1));
                        r.description = TRY(read_opt_text(s, 2));
                        r.created_at = TRY(read_text(s, 3));
                        // A movement may have no user, so the id is optional.
                        r.user_id = TRY(read_opt_int(s, 4));
                        r.box_local_id = TRY(read_text(s, 5));
                        return r;
                      });
}

// The same movement with the cashier's name joined in. The LEFT JOIN keeps a movement whose user
// is not stored locally; its cashier is then empty text.
Result<std::optional<CashMovementPrintRow>> cash_movement_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_one(c,
                      "SELECT m.movement_type, m.amount, m.description, m.created_at, m.box_local_id, "
                      "COALESCE(u.name, '') FROM box_cash_movements m LEFT JOIN desktop_users u ON u.remote_id = "
                      "m.user_id WHERE m.local_id = ?1 AND m.empresa_id = (SELECT empresa_id FROM auth_session "
                      "WHERE id = 1)",
                      {std::string(local_id)}, [](const db::Stmt& s) -> Result<CashMovementPrintRow> {
                        CashMovementPrintRow r;
                        r.movement_type = TRY(read_text(s, 0));
                        r.amount = TRY(read_real(s, 1));
                        r.description = TRY(read_opt_text(s, 2));
                        r.created_at = TRY(read_text(s, 3));
                        r.box_local_id = TRY(read_text(s, 4));
                        // Empty text stands for an unknown cashier, so this is never none.
                        r.cashier = TRY(read_text(s, 5));
                        return r;
                      });
}

// Finds a display name by remote id in the chosen table. A name is treated as optional decoration:
// a failed read answers none just like a missing row, so callers can't tell the two apart.
std::optional<std::string> receipt_name_by_id(db::Conn& c, ReceiptNameTable table, std::int64_t remote_id) {
  // Warehouses is the starting choice, so a table value without a test of its own below would be
  // looked up there. A new one needs its own line.
  std::string_view sql = "SELECT name FROM warehouses WHERE remote_id = ?1";
  if (table == ReceiptNameTable::DesktopUsers) sql = "SELECT name FROM desktop_users WHERE remote_id = ?1";
  if (table == ReceiptNameTable::ExpenseCategories) sql = "SELECT name FROM expense_categories_local WHERE remote_id = ?1";
  auto name = db::read_one(c, sql, {remote_id}, [](const db::Stmt& s) { return read_text(s, 0); });
  if (!name.ok()) return std::nullopt;
  return std::move(*name);
}

// The printed header of a work order that is not deleted. The status is joined by local id and is
// empty text when it is unset or not found.
Result<std::optional<WorkOrderPrintRow>> work_order_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_one(
      c,
      "SELECT w.number, w.start_date, w.mileage_in, w.problem_description, w.sub_total, w.tax_net, w.grand_total, "
      "COALESCE(st.name, '') FROM work_orders_local w LEFT JOIN work_order_statuses_local st ON st.local_id = "
      "w.status_local_id WHERE w.local_id = ?1 AND w.deleted_at IS NULL",
      {std::string(local_id)}, [](const db::Stmt& s) -> Result<WorkOrderPrintRow> {
        WorkOrderPrintRow r;
        r.number = TRY(read_int(s, 0));
        r.start_date = TRY(read_text(s, 1));
        // The intake mileage may be absent, so it is kept apart from a real zero.
        r.mileage_in = TRY(read_opt_number(s, 2));
        r.problem = TRY(read_opt_text(s, 3));
        r.sub_total = TRY(read_real(s, 4));
        r.tax_net = TRY(read_real(s, 5));
        r.grand_total = TRY(read_real(s, 6));
        r.status = TRY(read_text(s, 7));
        return r;
      });
}

// The vehicle and client of a work order. A local client id wins: with one set, client_id is
// ignored even if that local client is not found. Only when it is NULL and client_id is above 0 is
// the client sought by remote id, so a client_id of 0 means no client.
Result<std::optional<WorkOrderDetailRow>> work_order_detail_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_one(
      c,
      "SELECT COALESCE(v.plate, ''), v.brand, v.model, v.year, (SELECT c.name FROM clients_local c WHERE "
      "(w.client_local_id IS NOT NULL AND c.local_id = w.client_local_id) OR (w.client_local_id IS NULL AND "
      "w.client_id > 0 AND c.remote_id = w.client_id) LIMIT 1) FROM work_orders_local w LEFT JOIN vehicles_local "
      "v ON v.local_id = w.vehicle_local_id WHERE w.local_id = ?1",
      {std::string(local_id)}, [](const db::Stmt& s) -> Result<WorkOrderDetailRow> {
        WorkOrderDetailRow r;
        // Without a vehicle the plate is empty text, while brand, model and year are none.
        r.plate = TRY(read_text(s, 0));
        r.brand = TRY(read_opt_text(s, 1));
        r.model = TRY(read_opt_text(s, 2));
        r.year = TRY(read_opt_int(s, 3));
        r.client_name = TRY(read_opt_text(s, 4));
        return r;
      });
}

// The logo and whether to show it, tried first for the signed-in company and then for any company.
// Both queries need row 1 of pos_settings_snapshot, so without it the answer is none.
Result<std::optional<WorkOrderLogoRow>> work_order_logo_print_row(db::Conn& c) {
  // Shared by both queries, which must therefore keep the same two columns in the same order.
  const auto read = [](const db::Stmt& s) -> Result<WorkOrderLogoRow> {
    WorkOrderLogoRow r;
    r.logo_url = TRY(read_opt_text(s, 0));
    // A NULL setting counts as 1, so the logo is shown unless it was turned off.
    r.show_logo = TRY(read_int(s, 1));
    return r;
  };
  auto signed_in = db::read_one(c,
                                "SELECT c.logo_url, COALESCE(ps.mostrar_logo, 1) FROM companies c, "
                                "pos_settings_snapshot ps WHERE c.remote_id = (SELECT empresa_id FROM auth_session "
                                "WHERE id = 1) AND ps.id = 1",
                                {}, read);
  // Only a row that was found ends the search; a failed first read falls through to the second
  // query as well.
  if (signed_in.ok() && *signed_in) return signed_in;
  // The company with the lowest remote id is taken, which keeps the choice stable between prints.
  // An error from this read is returned to the caller.
  return db::read_one(c,
                      "SELECT c.logo_url, COALESCE(ps.mostrar_logo, 1) FROM companies c, pos_settings_snapshot ps "
                      "WHERE ps.id = 1 ORDER BY c.remote_id ASC LIMIT 1",
                      {}, read);
}

// The lines of a work order, oldest first, found by its id alone: whether the order exists or is
// deleted is not checked here.
Result<std::vector<WorkOrderLine>> work_order_print_lines(db::Conn& c, std::string_view local_id) {
  return db::read_all(c,
                      "SELECT quantity, COALESCE(product_name, 'Ítem'), total FROM work_order_details_local WHERE "
                      "work_order_local_id = ?1 ORDER BY created_at",
                      {std::string(local_id)}, [](const db::Stmt& s) -> Result<WorkOrderLine> {
                        WorkOrderLine l;
                        l.quantity = TRY(read_real(s, 0));
                        // A line without a stored product name prints as 'Ítem'.
                        l.name = TRY(read_text(s, 1));
                        l.total = TRY(read_real(s, 2));
                        return l;
                      });
}

}  // namespace mq::printer
