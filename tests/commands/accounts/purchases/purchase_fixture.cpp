#include "commands/accounts/purchases/purchase_fixture.hpp"

#include <fmt/format.h>

namespace mq::testing {

void PurchaseFixture::SetUp() {
  StoredSaleFixture::SetUp();
  if (HasFatalFailure()) return;
  grant({"Purchases_view", "Purchases_add", "Purchases_edit", "Purchases_delete", "payment_purchases_view",
         "payment_purchases_add"});
}

void PurchaseFixture::store_supplier(const StoredSupplier& s) {
  exec(fmt::format("INSERT INTO suppliers_local (local_id, remote_id, empresa_id, name, dni, sync_status, updated_at, "
                   "deleted_at) VALUES ({}, {}, {}, {}, {}, 'local', 'x', {})",
                   sql_value(s.local_id), sql_value(s.remote_id), s.empresa_id, sql_value(s.name), sql_value(s.dni),
                   sql_value(s.deleted_at)));
}

void PurchaseFixture::add_supplier_deposit(const std::string& supplier_local_id, double amount) {
  exec(fmt::format("INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, "
                   "amount, payment_method_id, date, created_at) "
                   "VALUES ('dep-{0}-{1}', 1, 'supplier', '{0}', 'deposit', {1}, 1, 'x', 'x')",
                   supplier_local_id, amount));
}

void PurchaseFixture::add_purchase_catalogue() {
  add_unit(12, "*", 12);
  add_unit(4, "/", 4);
  add_product({.id = 10, .name = "Caja de clavos", .unit_id = 1, .cost = 1});
  add_product({.id = 11, .name = "Cable", .unit_id = 1, .cost = 1});
  add_product({.id = 12, .name = "Leche", .unit_id = 1, .cost = 1, .sin_lote = 0});
}

void PurchaseFixture::store_purchase(const StoredPurchase& p) {
  exec(fmt::format("INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, supplier_local_id, "
                   "ref, invoice_number, grand_total, paid_amount, payment_statut, date, created_at, updated_at, "
                   "due_date, deleted_at) VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
                   sql_value(p.local_id), p.empresa_id, kUser, p.warehouse_id, sql_value(p.supplier_local_id),
                   sql_value(p.invoice_number), sql_value(p.invoice_number), p.grand_total, p.paid_amount,
                   sql_value(p.payment_statut), sql_value(p.date), sql_value(p.created_at), sql_value(p.created_at),
                   sql_value(p.due_date), sql_value(p.deleted_at)));
}

json::Json PurchaseFixture::purchase_line(std::int64_t product_id, double quantity, double cost) {
  return json::Json{{"product_id", product_id}, {"quantity", quantity},   {"cost", cost},
                    {"tax_percent", 0.0},       {"tax_method", "1"},      {"discount", 0.0},
                    {"total", quantity * cost}, {"product_name", fmt::format("Producto {}", product_id)}};
}

json::Json PurchaseFixture::purchase_payment(std::int64_t method, double amount) {
  return json::Json{{"payment_method_id", method}, {"amount", amount}};
}

json::Json PurchaseFixture::purchase_request(const std::vector<json::Json>& lines,
                                             const std::vector<json::Json>& payments, double grand_total) {
  json::Json request{{"warehouse_id", kWarehouse}, {"date", "2025-03-01"}, {"invoice_number", "001-001-000000123"},
                     {"sub_total", grand_total},   {"tax_net", 0.0},        {"grand_total", grand_total},
                     {"discount", 0.0},            {"shipping", 0.0},       {"is_xml", false},
                     {"notes", "compra de prueba"}};
  request["payments"] = json::Json::array();
  for (const auto& p : payments) request["payments"].push_back(p);
  request["details"] = json::Json::array();
  for (const auto& l : lines) request["details"].push_back(l);
  return json::Json{{"request", request}};
}

std::string PurchaseFixture::purchase_dump() {
  return dump({"purchases_local", "purchase_details_local", "payment_purchases_local", "product_warehouses_local",
               "product_dates_local", "products_local", "advance_transactions_local", "suppliers_local"});
}

void PurchaseFixture::refuse_inserts_into(const std::string& table) {
  exec(fmt::format("CREATE TRIGGER refuse_insert_{0} BEFORE INSERT ON {0} BEGIN SELECT RAISE(ABORT, 'escritura "
                   "rechazada'); END",
                   table));
}

void PurchaseFixture::refuse_updates_of(const std::string& table) {
  exec(fmt::format("CREATE TRIGGER refuse_update_{0} BEFORE UPDATE ON {0} BEGIN SELECT RAISE(ABORT, 'escritura "
                   "rechazada'); END",
                   table));
}

}  // namespace mq::testing
