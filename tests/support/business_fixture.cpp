/*
 * Fills a test database by direct INSERTs and builds the JSON requests that tests send to the
 * commands, so a test can start from stored rows without running the commands that would make
 * them. The set-up steps come first and leave behind the rights, payment methods, clock and cash
 * control; the row helpers then add to that state, while the request builders only return values
 * and touch no table. Rows and requests share the fixture's user and warehouse constants, which is
 * how a request finds what was stored. Optional values pass through small quoting helpers that
 * turn an absent one into a bare SQL NULL.
 */
#include "support/business_fixture.hpp"

#include <fmt/format.h>

#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing {

// Signs in before the device id is written; OR REPLACE makes a conflicting row give way instead of
// failing the insert.
void BusinessFixture::set_up_box_state() {
  sign_in();
  exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', '") + kDeviceId +
       "', 'x')");
}

// The three methods differ in id and in tipo_pago, which is stored exactly as spelt here, capitals
// included; payment rows and requests then refer to a method by its id alone.
void BusinessFixture::set_up_sale_state() {
  add_warehouse(kWarehouse);
  add_method(kCash, "Efectivo", "efectivo");
  add_method(kCard, "Tarjeta", "tarjeta");
  add_method(kStoreCredit, "Saldo", "Saldo_Favor");
}

void BusinessFixture::set_up_purchase_state() {
  grant({"Purchases_view", "Purchases_add", "Purchases_edit", "Purchases_delete", "payment_purchases_view",
         "payment_purchases_add"});
}

// Leaves the cash control at 0, so open_box, which sets it to 1, has to come after this step; in
// the other order the box would stay open with the control off. The clock is pinned here too, so a
// test that wants another time sets it afterwards.
void BusinessFixture::set_up_expense_state() {
  grant({"expense_view", "expense_add", "expense_edit", "expense_delete"});
  set_cash_control(0);
  set_clock(kClock);
  exec(fmt::format("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, "
                   "is_active, updated_at, role) VALUES ({}, 1, 'Ana Cajera', 'ana@example.com', 'x', 'x', 1, 'x', "
                   "'cajero')",
                   kUser));
}

// A fatal assertion inside a helper returns from that helper only, so each step is followed by a
// check that keeps the next from running on half-built state. The last step needs none because
// nothing follows it.
void BusinessFixture::set_up_business_state() {
  set_up_box_state();
  if (HasFatalFailure()) return;
  set_up_sale_state();
  if (HasFatalFailure()) return;
  set_up_purchase_state();
  if (HasFatalFailure()) return;
  set_up_expense_state();
}

void BusinessFixture::set_clock(const char* rfc3339) { time::for_test_set_now(time::parse_rfc3339(rfc3339)); }

// Updates row 1 and inserts nothing: without that row the statement succeeds and changes no
// setting, so the settings row has to exist beforehand.
void BusinessFixture::set_cash_control(int value) {
  exec("UPDATE settings_snapshot SET control_caja = " + std::to_string(value) + " WHERE id = 1");
}

// The opening time also serves as created_at, and the warehouse is fixed at 2. Amounts go through
// std::to_string, which keeps six decimals: 100.5 is written as 100.500000. The texts are put
// between quotes as they are, so they must not contain an apostrophe. A null deleted_at or an
// absent remote id becomes NULL.
void BusinessFixture::insert_box(const std::string& local_id, std::int64_t user_id, const std::string& opened_at,
                                 std::int64_t empresa_id, int status, const char* deleted_at, double opening_amount,
                                 std::optional<std::int64_t> remote_id) {
  exec("INSERT INTO boxes_local (local_id, remote_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, "
       "status, sync_status, created_at, deleted_at) VALUES ('" +
       local_id + "', " + (remote_id ? std::to_string(*remote_id) : "NULL") + ", " + std::to_string(empresa_id) +
       ", " + std::to_string(user_id) + ", 2, " + std::to_string(opening_amount) + ", '" + opened_at + "', " +
       std::to_string(status) + ", 'synced', '" + opened_at + "', " +
       (deleted_at ? "'" + std::string(deleted_at) + "'" : "NULL") + ")");
}

// Writes the box for the fixture's own user and company with status 0 and no deletion. Its opening
// at 08:00 UTC comes before the 14:05:09 UTC that the sale and payment builders use, so those fall
// after the opening.
void BusinessFixture::open_box(const char* local_id, double opening_amount, std::optional<std::int64_t> remote_id) {
  set_cash_control(1);
  insert_box(local_id, kUser, "2025-03-01T08:00:00+00:00", kCompany, 0, nullptr, opening_amount, remote_id);
}

json::Json BusinessFixture::open_request(double opening_amount, std::int64_t warehouse_id,
                                         std::optional<std::int64_t> cash_management_id) {
  json::Json request{{"opening_amount", opening_amount}, {"warehouse_id", warehouse_id}};
  // Without an id the key is left out altogether, which differs from sending it as null.
  if (cash_management_id) request["cash_management_id"] = *cash_management_id;
  return json::Json{{"request", request}};
}

json::Json BusinessFixture::movement_request(const char* type, double amount) {
  return json::Json{{"request", {{"movement_type", type}, {"amount", amount}}}};
}

// The type may be null and is then stored as NULL; the name is quoted in place and must not
// contain an apostrophe. Both billing columns get the same '01'.
void BusinessFixture::add_method(std::int64_t id, const char* name, const char* tipo_pago, bool active) {
  exec(fmt::format("INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
                   "billing_method_code, is_active, updated_at) VALUES ({}, 1, '{}', {}, '01', '01', {}, 'x')",
                   id, name, sql_text(tipo_pago), active ? 1 : 0));
}

// One date fills the sale's date, created_at and updated_at. Only the header is written: lines and
// payments need their own helpers, and the total is stored as given, whatever they add up to.
void BusinessFixture::add_sale(const char* id, std::int64_t user, const char* date, double total,
                               const char* deleted_at) {
  exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, "
                   "created_at, updated_at, deleted_at) VALUES ('{}', 1, {}, 2, 0, {}, '{}', '{}', '{}', {})",
                   id, user, total, date, date, date, sql_text(deleted_at)));
}

// The payment carries its own user and box, independent of those of its sale, so a test can have
// one user's sale paid into another's box. A null box stores NULL. The creation time is also the
// payment's date.
void BusinessFixture::add_payment(const PaymentRow& row) {
  exec(fmt::format("INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, "
                   "montant, created_at, updated_at, box_id, deleted_at) "
                   "VALUES ('{}', '{}', 1, {}, '{}', {}, {}, '{}', '{}', {}, {})",
                   row.id, row.sale, row.user, row.created_at, row.method, row.amount, row.created_at, row.created_at,
                   sql_text(row.box), sql_text(row.deleted_at)));
}

// The other identifiers derive from the id: product 10 gets local_id p-10 and code C10, so ids
// must differ between products. Each product is stored with tax 4 at 15 percent, although the
// request builders' lines carry 0 percent.
void BusinessFixture::add_product(const ProductRow& p) {
  exec(fmt::format("INSERT INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, unit_id, "
                   "cost, tax_id, tax_percent, sinLote, is_active, updated_at) "
                   "VALUES ({}, 'p-{}', 1, '{}', 'C{}', '{}', {}, {}, 4, 15, {}, {}, 'x')",
                   p.id, p.id, p.name, p.id, p.type, p.unit_id ? std::to_string(*p.unit_id) : "NULL", p.cost,
                   p.sin_lote, p.is_active));
  // Stock that is not given leaves the product with no row for the warehouse, whereas a stock of 0
  // writes a row holding 0.
  if (p.stock) {
    exec(fmt::format("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
                     "VALUES ({}, {}, 1, {}, 'x')",
                     p.id, kWarehouse, *p.stock));
  }
}

// The id also makes the name, so unit 12 is called U12; operator and value are stored as given,
// with no check that they fit together.
void BusinessFixture::add_unit(std::int64_t id, const char* op, double value) {
  exec(fmt::format("INSERT INTO units_local (remote_id, empresa_id, name, operator, operator_value, updated_at) "
                   "VALUES ({}, 1, 'U{}', '{}', {}, 'x')",
                   id, id, op, value));
}

// A client without a remote id is stored with NULL there and is known by its local id alone.
void BusinessFixture::add_client(const char* local_id, std::optional<std::int64_t> remote_id, const char* name,
                                 const char* dni, int credit_available) {
  exec(fmt::format("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, is_credit_available, "
                   "updated_at) VALUES ('{}', {}, 1, '{}', '{}', {}, 'x')",
                   local_id, remote_id ? std::to_string(*remote_id) : "NULL", name, dni, credit_available));
}

// The order's vehicle, status and sale are not the point here: written
// without their rows.
void BusinessFixture::add_work_order(const char* local_id, const char* sale_local_id) {
  exec("PRAGMA foreign_keys=OFF");
  exec(fmt::format("INSERT INTO work_orders_local (local_id, empresa_id, number, vehicle_local_id, status_local_id, "
                   "warehouse_id, user_id, start_date, sale_local_id, created_at, updated_at) "
                   "VALUES ('{}', 1, 1, 'veh-1', 'estado-1', {}, 7, 'x', {}, 'x', 'x')",
                   local_id, kWarehouse, sale_local_id ? fmt::format("'{}'", sale_local_id) : "NULL"));
  // The setting belongs to the connection and would otherwise stay off for later statements.
  // Turning it back on does not check rows already written, so the order keeps its dangling
  // references.
  exec("PRAGMA foreign_keys=ON");
}

json::Json BusinessFixture::line(const char* local_id, std::int64_t product_id, double quantity, double price) {
  const double total = quantity * price;
  return json::Json{{"local_id", local_id},          {"product_id", product_id},
                    {"quantity", quantity},          {"unit_price", price},
                    {"unit_price_for_backend", price}, {"subtotal", total},
                    {"taxe", 0.0},                   {"total_price", total},
                    {"discount_net", 0.0},           {"discount", 0.0},
                    {"discount_method", "2"},        {"discount_distributed", 0.0},
                    {"individual_discount_on_subtotal", 0.0}, {"tax_percent", 0.0},
                    {"tax_method", "1"},             {"product_name", fmt::format("Producto {}", product_id)}};
}

// Amount and change are sent side by side and not netted: an amount of 20 with a change of 5 stays
// 20 and 5.
json::Json BusinessFixture::payment(const char* local_id, std::int64_t method, double amount, double change) {
  return json::Json{{"local_id", local_id}, {"date", "2025-03-01T14:05:09+00:00"}, {"payment_method_id", method},
                    {"amount", amount},     {"change", change}};
}

// Takes the inner request, not the object that wraps it under "request". Reading through a const
// reference cannot create a key, so details and each total_price must already be there; an empty
// list gives 0.
double BusinessFixture::lines_total(const json::Json& request) {
  double total = 0;
  for (const auto& d : request["details"]) total += d["total_price"].get<double>();
  return total;
}

json::Json BusinessFixture::sale_request(const char* local_id, const std::vector<json::Json>& lines,
                                         const std::vector<json::Json>& payments) {
  json::Json request{{"details", lines}, {"payments", payments}, {"device_id", "dev-pagina"}};
  // Details must be in the request before this point, since grand_total is summed from them: lines
  // of 7.5 and 2 give 9.5. Payments are not compared with that sum, and sub_total stays 0. The
  // date, 09:05:09 at -05:00, is the same instant as the payments' 14:05:09 UTC.
  request["sale"] = json::Json{{"local_id", local_id},  {"date", "2025-03-01T09:05:09-05:00"},
                               {"warehouse_id", kWarehouse}, {"client_id", 0},
                               {"receipt_type", "00"},  {"sub_total", 0.0},
                               {"tax_net", 0.0},        {"grand_total", lines_total(request)},
                               {"tax_rate", 0.0},       {"discount", 0.0},
                               {"shipping", 0.0},       {"auto_invoice", false},
                               {"calculation_snapshot_json", "{}"}};
  return json::Json{{"request", request}};
}

// Adds the surrounding quotes itself and doubles inner apostrophes, so d'or becomes 'd''or'.
// Format strings therefore use a bare {} for it; quotes around the placeholder would break the
// statement.
std::string BusinessFixture::sql_value(const std::optional<std::string>& text) {
  if (!text) return "NULL";
  std::string quoted = "'";
  for (char ch : *text) {
    if (ch == '\'') quoted += '\'';
    quoted += ch;
  }
  return quoted + "'";
}

// Takes an optional on purpose: a plain 64-bit integer would convert to this overload and to the
// one for doubles equally well, and the call would not compile.
std::string BusinessFixture::sql_value(const std::optional<std::int64_t>& number) {
  return number ? std::to_string(*number) : "NULL";
}

// fmt writes the shortest text that reads back as the same double, so 0.1 stays 0.1 and small
// fractions are not cut at six decimals.
std::string BusinessFixture::sql_value(const std::optional<double>& number) {
  return number ? fmt::format("{}", *number) : "NULL";
}

// Unlike sql_value it does not double apostrophes, so it suits only text without them, such as
// ids, dates and type names.
std::string BusinessFixture::sql_text(const char* value) {
  return value ? fmt::format("'{}'", value) : std::string("NULL");
}

// Columns, placeholders and arguments match by position alone, so a new column has to be added at
// the same place in all three lists. created_at is passed twice, the second time for updated_at.
// The paid and retention amounts are stored as given, with no payment row behind them.
void BusinessFixture::store_sale(const StoredSale& s) {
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
  // A sale with neither document gets no row here; with only one of them, the other column is
  // NULL.
  if (s.ride_pdf || s.xml_autorizado) {
    exec(fmt::format("INSERT INTO sale_documents (local_id, xml_autorizado, ride_pdf) VALUES ({}, {}, {})",
                     sql_value(s.local_id), sql_value(s.xml_autorizado), sql_value(s.ride_pdf)));
  }
}

// The unit price is fixed at 1, so the quantity doubles as both totals: 3 units store 3 and 3. The
// sale's grand_total and the warehouse stock are left as they were, and a test that compares them
// has to set them itself.
void BusinessFixture::store_line(const std::string& sale_local_id, const std::string& line_local_id,
                                 std::int64_t product_id, double quantity, std::optional<std::int64_t> sale_unit_id,
                                 const std::string& created_at) {
  exec(fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, sale_unit_id, "
                   "quantity, unit_price, total, total_price, created_at, updated_at) "
                   "VALUES ('{}', '{}', 1, {}, {}, {}, 1, {}, {}, '{}', '{}')",
                   line_local_id, sale_local_id, product_id, sql_value(sale_unit_id), quantity, quantity, quantity,
                   created_at, created_at));
}

void BusinessFixture::store_supplier(const StoredSupplier& s) {
  exec(fmt::format("INSERT INTO suppliers_local (local_id, remote_id, empresa_id, name, dni, sync_status, updated_at, "
                   "deleted_at) VALUES ({}, {}, {}, {}, {}, 'local', 'x', {})",
                   sql_value(s.local_id), sql_value(s.remote_id), s.empresa_id, sql_value(s.name), sql_value(s.dni),
                   sql_value(s.deleted_at)));
}

// Gives a unit with operator "*" and one with "/", whose ids equal their values, 12 and 4. The
// products are stored under unit 1, so a purchase line has to name one of these units to use it.
// Only product 12 sets sin_lote to 0.
void BusinessFixture::add_purchase_catalogue() {
  add_unit(12, "*", 12);
  add_unit(4, "/", 4);
  add_product({.id = 10, .name = "Caja de clavos", .unit_id = 1, .cost = 1});
  add_product({.id = 11, .name = "Cable", .unit_id = 1, .cost = 1});
  add_product({.id = 12, .name = "Leche", .unit_id = 1, .cost = 1, .sin_lote = 0});
}

// The invoice number fills ref as well, and the user is always the fixture's own, while company
// and warehouse come from the argument. Only the header is stored; the paid amount and status are
// taken as given, without lines or payments to support them.
void BusinessFixture::store_purchase(const StoredPurchase& p) {
  exec(fmt::format("INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, supplier_local_id, "
                   "ref, invoice_number, grand_total, paid_amount, payment_statut, date, created_at, updated_at, "
                   "due_date, deleted_at) VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
                   sql_value(p.local_id), p.empresa_id, kUser, p.warehouse_id, sql_value(p.supplier_local_id),
                   sql_value(p.invoice_number), sql_value(p.invoice_number), p.grand_total, p.paid_amount,
                   sql_value(p.payment_statut), sql_value(p.date), sql_value(p.created_at), sql_value(p.created_at),
                   sql_value(p.due_date), sql_value(p.deleted_at)));
}

// The total is quantity times cost, so 4 at 2.5 gives 10, with no tax or discount taken into
// account.
json::Json BusinessFixture::purchase_line(std::int64_t product_id, double quantity, double cost) {
  return json::Json{{"product_id", product_id}, {"quantity", quantity},   {"cost", cost},
                    {"tax_percent", 0.0},       {"tax_method", "1"},      {"discount", 0.0},
                    {"total", quantity * cost}, {"product_name", fmt::format("Producto {}", product_id)}};
}

// Unlike a sale request, the total is the caller's and not summed from the lines, so a test can
// send one that disagrees with them. It is used for sub_total too, as tax, discount and shipping
// are 0.
json::Json BusinessFixture::purchase_request(const std::vector<json::Json>& lines,
                                             const std::vector<json::Json>& payments, double grand_total) {
  json::Json request{{"warehouse_id", kWarehouse}, {"date", "2025-03-01"}, {"invoice_number", "001-001-000000123"},
                     {"sub_total", grand_total},   {"tax_net", 0.0},        {"grand_total", grand_total},
                     {"discount", 0.0},            {"shipping", 0.0},       {"is_xml", false},
                     {"notes", "compra de prueba"}};
  // Started as an array so that an empty list is sent as [] and not as null, which is what a fresh
  // key would hold; the same goes for the details below.
  request["payments"] = json::Json::array();
  for (const auto& p : payments) request["payments"].push_back(p);
  request["details"] = json::Json::array();
  for (const auto& l : lines) request["details"].push_back(l);
  return json::Json{{"request", request}};
}

json::Json BusinessFixture::expense_request(const json::Json& overrides) {
  json::Json request{{"date", "2025-03-01"},   {"warehouse_id", kWarehouse}, {"expense_category_id", -3},
                     {"details", " Pago de luz "}, {"amount", 20}};
  // Replaces whole values by key and adds keys the defaults lack: {"amount": 5} changes the amount
  // alone. An override can set a key to null but cannot remove it.
  for (const auto& [key, value] : overrides.items()) request[key] = value;
  return json::Json{{"request", request}};
}

// Date, amount and sync status are fixed at 2025-03-01, 12.5 and 'pending', so two stored expenses
// add up to 25. Tests tell the rows apart by ids, company, user, warehouse, category, texts,
// creation time and deletion.
void BusinessFixture::store_expense(const StoredExpense& e) {
  exec(fmt::format("INSERT INTO expenses_local (local_id, remote_id, empresa_id, user_id, warehouse_id, "
                   "expense_category_id, date, ref, details, amount, sync_status, created_at, updated_at, deleted_at) "
                   "VALUES ({}, {}, {}, {}, {}, {}, '2025-03-01', {}, {}, 12.5, 'pending', {}, {}, {})",
                   sql_value(e.local_id), sql_value(e.remote_id), e.empresa_id, e.user_id, e.warehouse_id,
                   sql_value(e.expense_category_id), sql_value(e.ref), sql_value(e.details), sql_value(e.created_at),
                   sql_value(e.created_at), sql_value(e.deleted_at)));
}

}  // namespace mq::testing
