// The typed rows of the receipts.
#include "commands/printing/printer/receipt_rows.hpp"

#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {

namespace {

// The purchase header: the print data without its lines and payments.
struct PurchasePrintHeaderRow {
  std::string date;
  std::string receipt_type;
  // Kept optional so that NULL survives to the receipts, which drop the row or print a dash.
  std::optional<std::string> invoice_number;
  // Holds 'N/A' when no supplier matches, so it is not a sign that a supplier exists.
  std::string supplier_name;
  std::string warehouse_name;
  double sub_total = 0;
  double tax_net = 0;
  double discount = 0;
  double shipping = 0;
  double grand_total = 0;
  // The amount stored on the purchase itself; it is not added up from the payment rows.
  double paid_amount = 0;
};
// The pointer has no name and is never read; its type alone picks the overload for this row.
constexpr auto json_record(const PurchasePrintHeaderRow*) {
  return json::record_of<PurchasePrintHeaderRow>("PurchasePrintHeaderRow");
}

}  // namespace

// Returns the category, warehouse and user as ids, to be turned into names separately. The aliases
// matter: columns are matched to members by name, so ref must come out as reference. With no
// session row the company subquery is NULL, the comparison is never true and the answer is
// nullopt.
Result<std::optional<ExpenseTicketRow>> expense_ticket_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_record<ExpenseTicketRow>(
      c,
      "SELECT date, COALESCE(ref, '') AS reference, details, amount, expense_category_id AS category_id, "
      "warehouse_id, metodo_pago AS payment_method, user_id "
      "FROM expenses_local WHERE local_id = ?1 AND deleted_at IS NULL AND empresa_id = (SELECT empresa_id FROM "
      "auth_session WHERE id = 1)",
      {std::string(local_id)});
}

// The names come through LEFT JOINs, so an expense whose category, warehouse or user is not in the
// local tables still prints; inner joins would make it look missing. A category without a name
// becomes 'N/A', the other names become empty text.
Result<std::optional<ExpensePrintRow>> expense_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_record<ExpensePrintRow>(
      c,
      "SELECT e.date, COALESCE(e.ref, '') AS reference, e.details, e.amount, COALESCE(c.name, 'N/A') AS category, "
      "COALESCE(w.name, '') AS warehouse, COALESCE(e.metodo_pago, '') AS payment_method, "
      "COALESCE(u.name, '') AS user FROM expenses_local e LEFT JOIN expense_categories_local "
      "c ON c.remote_id = e.expense_category_id LEFT JOIN warehouses w ON w.remote_id = e.warehouse_id LEFT JOIN "
      "desktop_users u ON u.remote_id = e.user_id WHERE e.local_id = ?1 AND e.deleted_at IS NULL AND e.empresa_id "
      "= (SELECT empresa_id FROM auth_session WHERE id = 1)",
      {std::string(local_id)});
}

// Reads the header, then the lines, then the payments. The header must come first: it alone checks
// the company and the deletion mark, while the other two statements filter just by purchase id. A
// failed read and a missing purchase give different errors.
Result<PurchasePrintData> load_purchase_print_data(db::Conn& c, std::string_view local_id) {
  const std::string id(local_id);
  auto header = db::read_record<PurchasePrintHeaderRow>(
      c,
      "SELECT p.date, p.receipt_type, p.invoice_number, COALESCE(s.name, 'N/A') AS supplier_name, "
      "COALESCE(w.name, '') AS warehouse_name, "
      "p.sub_total, p.tax_net, p.discount, p.shipping, p.grand_total, p.paid_amount FROM purchases_local p LEFT "
      "JOIN suppliers_local s ON s.local_id = p.supplier_local_id LEFT JOIN warehouses w ON w.remote_id = "
      "p.warehouse_id WHERE p.local_id = ?1 AND p.deleted_at IS NULL AND p.empresa_id = (SELECT empresa_id FROM "
      "auth_session WHERE id = 1)",
      {id});
  // Two layers to test in this order: the Result says whether the read worked, the optional inside
  // it whether a row was found. Dereferencing before the first test would touch a value that is
  // not there.
  if (!header.ok()) return db::db_error("Error leyendo la compra", header.error());
  if (!*header) return Error{"Compra no encontrada"};
  // A reference into the result, so the strings can be moved out rather than copied; after the
  // initialiser below, h's texts must not be used. The designated names have to follow the member
  // order of PurchasePrintData, or it does not compile.
  PurchasePrintHeaderRow& h = **header;
  PurchasePrintData data{.date = std::move(h.date),
                         .receipt_type = std::move(h.receipt_type),
                         .invoice_number = std::move(h.invoice_number),
                         .supplier_name = std::move(h.supplier_name),
                         .warehouse_name = std::move(h.warehouse_name),
                         .sub_total = h.sub_total,
                         .tax_net = h.tax_net,
                         .discount = h.discount,
                         .shipping = h.shipping,
                         .grand_total = h.grand_total,
                         .paid_amount = h.paid_amount,
                         .lines = {},
                         .payments = {}};
  // 'Producto' replaces only a NULL name; an empty one stays empty. Oldest line first.
  auto lines = db::read_fitting_records<PurchasePrintLine>(
      c,
      "SELECT COALESCE(product_name, 'Producto') AS product_name, quantity, total FROM "
      "purchase_details_local WHERE purchase_local_id = ?1 ORDER BY created_at ASC",
      {id});
  if (!lines.ok()) return db::db_error("Error leyendo los productos de la compra", lines.error());
  data.lines = std::move(lines).value();
  // The bank text takes the first that is not empty: nombre, nombre_banco, then the id, so account
  // 3 without names gives 'Banco #3'. For a payment with no bank account, joining text to NULL
  // gives NULL, and bank stays nullopt instead of reading 'Banco #'.
  auto payments = db::read_fitting_records<PurchasePrintPayment>(
      c,
      "SELECT COALESCE(pm.name, 'Efectivo') AS method, COALESCE(NULLIF(b.nombre, ''), NULLIF(b.nombre_banco, ''), "
      "'Banco #' || pp.bank_account_id) AS bank, pp.montant AS amount FROM payment_purchases_local pp LEFT JOIN "
      "payment_methods_local pm ON "
      "pm.remote_id = pp.payment_method_id LEFT JOIN banks_local b ON b.remote_id = pp.bank_account_id WHERE "
      "pp.purchase_local_id = ?1 ORDER BY pp.created_at ASC",
      {id});
  if (!payments.ok()) return db::db_error("Error leyendo los pagos de la compra", payments.error());
  data.payments = std::move(payments).value();
  return data;
}

// Gives the cashier as user_id; cash_movement_print_row joins the name instead. Both tie the
// movement to the session's company, so an id of another company gives nullopt.
Result<std::optional<CashMovementTicketRow>> cash_movement_ticket_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_record<CashMovementTicketRow>(
      c,
      "SELECT movement_type, amount, description, created_at, user_id, box_local_id FROM "
      "box_cash_movements WHERE local_id = ?1 AND empresa_id = (SELECT empresa_id FROM auth_session "
      "WHERE id = 1)",
      {std::string(local_id)});
}

// The cashier is empty text when user_id is NULL or matches no user; the movement is still
// returned.
Result<std::optional<CashMovementPrintRow>> cash_movement_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_record<CashMovementPrintRow>(
      c,
      "SELECT m.movement_type, m.amount, m.description, m.created_at, m.box_local_id, "
      "COALESCE(u.name, '') AS cashier FROM box_cash_movements m LEFT JOIN desktop_users u ON u.remote_id = "
      "m.user_id WHERE m.local_id = ?1 AND m.empresa_id = (SELECT empresa_id FROM auth_session "
      "WHERE id = 1)",
      {std::string(local_id)});
}

Result<std::optional<std::string>> receipt_name_by_id(db::Conn& c, ReceiptNameTable table, std::int64_t remote_id) {
  // A name that is not text is no name.
  std::string_view sql = "SELECT name FROM warehouses WHERE remote_id = ?1 AND typeof(name) = 'text'";
  // A table name cannot be a bound parameter, so each choice has its own fixed statement and only
  // the id is bound. Warehouses is the starting value: a new enum member without its own branch
  // would silently read warehouse names.
  if (table == ReceiptNameTable::DesktopUsers) {
    sql = "SELECT name FROM desktop_users WHERE remote_id = ?1 AND typeof(name) = 'text'";
  }
  if (table == ReceiptNameTable::ExpenseCategories) {
    sql = "SELECT name FROM expense_categories_local WHERE remote_id = ?1 AND typeof(name) = 'text'";
  }
  return db::query_value<std::string>(c, "Error leyendo los nombres del comprobante", sql, remote_id);
}

// An order whose status is not found keeps its row with an empty status. Deleted orders give
// nullopt.
Result<std::optional<WorkOrderPrintRow>> work_order_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_record<WorkOrderPrintRow>(
      c,
      "SELECT w.number, w.start_date, w.mileage_in, w.problem_description AS problem, w.sub_total, w.tax_net, "
      "w.grand_total, COALESCE(st.name, '') AS status FROM work_orders_local w LEFT JOIN work_order_statuses_local "
      "st ON st.local_id = w.status_local_id WHERE w.local_id = ?1 AND w.deleted_at IS NULL",
      {std::string(local_id)});
}

// The client is found by local id when the order has one, otherwise by a remote id above 0. With
// client_local_id 'a1' and client_id 7 only 'a1' is tried, and no match leaves the name NULL; with
// a NULL local id, client 7 is looked up. Without a vehicle, plate is empty and brand, model and
// year stay NULL.
Result<std::optional<WorkOrderDetailRow>> work_order_detail_print_row(db::Conn& c, std::string_view local_id) {
  return db::read_record<WorkOrderDetailRow>(
      c,
      "SELECT COALESCE(v.plate, '') AS plate, v.brand, v.model, v.year, (SELECT c.name FROM clients_local c WHERE "
      "(w.client_local_id IS NOT NULL AND c.local_id = w.client_local_id) OR (w.client_local_id IS NULL AND "
      "w.client_id > 0 AND c.remote_id = w.client_id) LIMIT 1) AS client_name FROM work_orders_local w LEFT JOIN "
      "vehicles_local v ON v.local_id = w.vehicle_local_id WHERE w.local_id = ?1",
      {std::string(local_id)});
}

// The company is paired with the single settings row of id 1, so without that row both statements
// come back empty. A NULL mostrar_logo counts as 1, that is, shown.
Result<std::optional<WorkOrderLogoRow>> work_order_logo_print_row(db::Conn& c) {
  auto signed_in = db::read_record<WorkOrderLogoRow>(c,
                                                     "SELECT c.logo_url, COALESCE(ps.mostrar_logo, 1) AS show_logo "
                                                     "FROM companies c, pos_settings_snapshot ps WHERE c.remote_id = "
                                                     "(SELECT empresa_id FROM auth_session WHERE id = 1) AND ps.id = 1",
                                                     {});
  // A failed first read falls through just like an empty one; the caller then sees only the
  // outcome of the second statement.
  if (signed_in.ok() && *signed_in) return signed_in;
  return db::read_record<WorkOrderLogoRow>(c,
                                           "SELECT c.logo_url, COALESCE(ps.mostrar_logo, 1) AS show_logo FROM "
                                           "companies c, pos_settings_snapshot ps WHERE ps.id = 1 ORDER BY "
                                           "c.remote_id ASC LIMIT 1",
                                           {});
}

// Uses read_records, not the read_fitting_records of the purchase lines: one unreadable row fails
// the whole list instead of being left out.
Result<std::vector<WorkOrderLine>> work_order_print_lines(db::Conn& c, std::string_view local_id) {
  return db::read_records<WorkOrderLine>(c,
                                         "SELECT quantity, COALESCE(product_name, 'Ítem') AS name, total FROM "
                                         "work_order_details_local WHERE work_order_local_id = ?1 ORDER BY "
                                         "created_at",
                                         {std::string(local_id)});
}

}  // namespace mq::printer
