#include "commands/selling/sales/sale_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void SaleFixture::SetUp() {
  CashFixture::SetUp();
  if (HasFatalFailure()) return;
  add_warehouse(kWarehouse);
  add_method(kCash, "Efectivo", "efectivo");
  add_method(kCard, "Tarjeta", "tarjeta");
  add_method(kStoreCredit, "Saldo", "Saldo_Favor");
}

void SaleFixture::add_product(const ProductRow& p) {
  exec(fmt::format("INSERT INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, unit_id, "
                   "cost, tax_id, tax_percent, sinLote, is_active, updated_at) "
                   "VALUES ({}, 'p-{}', 1, '{}', 'C{}', '{}', {}, {}, 4, 15, {}, {}, 'x')",
                   p.id, p.id, p.name, p.id, p.type, p.unit_id ? std::to_string(*p.unit_id) : "NULL", p.cost,
                   p.sin_lote, p.is_active));
  if (p.stock) {
    exec(fmt::format("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) "
                     "VALUES ({}, {}, 1, {}, 'x')",
                     p.id, kWarehouse, *p.stock));
  }
}

void SaleFixture::add_unit(std::int64_t id, const char* op, double value) {
  exec(fmt::format("INSERT INTO units_local (remote_id, empresa_id, name, operator, operator_value, updated_at) "
                   "VALUES ({}, 1, 'U{}', '{}', {}, 'x')",
                   id, id, op, value));
}

void SaleFixture::add_lot(const char* local_id, std::int64_t product_id, const char* expiration, double qty) {
  exec(fmt::format("INSERT INTO product_dates_local (local_id, product_id, lote, expiration_date, qty, updated_at) "
                   "VALUES ('{}', {}, 'L-{}', '{}', {}, 'x')",
                   local_id, product_id, local_id, expiration, qty));
}

void SaleFixture::add_client(const char* local_id, std::optional<std::int64_t> remote_id, const char* name,
                             const char* dni, int credit_available) {
  exec(fmt::format("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, is_credit_available, "
                   "updated_at) VALUES ('{}', {}, 1, '{}', '{}', {}, 'x')",
                   local_id, remote_id ? std::to_string(*remote_id) : "NULL", name, dni, credit_available));
}

void SaleFixture::add_deposit(const char* client_local_id, double amount) {
  exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                   "amount, payment_method_id, date, created_at) "
                   "VALUES ('dep-{}-{}', 1, 'client', '{}', 'deposit', {}, 1, 'x', 'x')",
                   client_local_id, amount, client_local_id, amount));
}

// The order's vehicle, status and sale are not the point here: written
// without their rows.
void SaleFixture::add_work_order(const char* local_id, const char* sale_local_id) {
  exec("PRAGMA foreign_keys=OFF");
  exec(fmt::format("INSERT INTO work_orders_local (local_id, empresa_id, number, vehicle_local_id, status_local_id, "
                   "warehouse_id, user_id, start_date, sale_local_id, created_at, updated_at) "
                   "VALUES ('{}', 1, 1, 'veh-1', 'estado-1', {}, 7, 'x', {}, 'x', 'x')",
                   local_id, kWarehouse, sale_local_id ? fmt::format("'{}'", sale_local_id) : "NULL"));
  exec("PRAGMA foreign_keys=ON");
}

json::Json SaleFixture::line(const char* local_id, std::int64_t product_id, double quantity, double price) {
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

json::Json SaleFixture::payment(const char* local_id, std::int64_t method, double amount, double change) {
  return json::Json{{"local_id", local_id}, {"date", "2025-03-01T14:05:09+00:00"}, {"payment_method_id", method},
                    {"amount", amount},     {"change", change}};
}

double SaleFixture::lines_total(const json::Json& request) {
  double total = 0;
  for (const auto& d : request["details"]) total += d["total_price"].get<double>();
  return total;
}

json::Json SaleFixture::sale_request(const char* local_id, const std::vector<json::Json>& lines,
                                     const std::vector<json::Json>& payments) {
  json::Json request{{"details", lines}, {"payments", payments}, {"device_id", "dev-pagina"}};
  request["sale"] = json::Json{{"local_id", local_id},  {"date", "2025-03-01T09:05:09-05:00"},
                               {"warehouse_id", kWarehouse}, {"client_id", 0},
                               {"receipt_type", "00"},  {"sub_total", 0.0},
                               {"tax_net", 0.0},        {"grand_total", lines_total(request)},
                               {"tax_rate", 0.0},       {"discount", 0.0},
                               {"shipping", 0.0},       {"auto_invoice", false},
                               {"calculation_snapshot_json", "{}"}};
  return json::Json{{"request", request}};
}

std::string SaleFixture::sale_dump() {
  return dump({"sales", "sale_details", "payment_sales", "product_warehouses_local", "product_dates_local",
               "advance_transactions_local", "sync_events", "work_orders_local", "work_order_statuses_local",
               "quotations", "app_meta"});
}

double SaleFixture::stock_of(std::int64_t product_id) {
  return real_of(fmt::format("SELECT qte FROM product_warehouses_local WHERE product_id = {} AND warehouse_id = {}",
                             product_id, kWarehouse));
}

}  // namespace mq::testing
