// A restaurant order of company 7 for the kitchen-ticket tests: areas 4
// (Cocina, printer Cocina1 for warehouse 1) and 5 (Barra, printer Barra1 for
// every warehouse), and the order "ord-1" at table "Mesa 9" of "Terraza"
// with Pan (no area), Sopa and Postre (Cocina) and Cerveza (Barra).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/printing/printer/receipt_test_support.hpp"

namespace mq::order_comandas_tests {

// One line of an order of company 7.
inline std::string kitchen_line_sql(const std::string& order_id, const std::string& id, int product,
                                    double quantity) {
  return fmt::format("INSERT INTO sale_details (local_id, sale_local_id, empresa_id, product_id, quantity, "
                     "unit_price, total, total_price, created_at, updated_at) VALUES ('{}', '{}', 7, {}, {}, 1, 1, "
                     "1, 't', 't');",
                     id, order_id, product, quantity);
}

// An order of company 7 in warehouse 1 at table 9, without lines.
inline std::string kitchen_sale_sql(const std::string& id) {
  return "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, table_id, type_order, "
         "order_time, statut, date, created_at, updated_at) VALUES ('" + id + "', 7, 3, 1, 0, 9, NULL, "
         "'2026-03-05T15:30:00Z', 'Ordenado', 't', 't', 't');";
}

// The dishes of the fixture's orders a printed comanda holds (the names are
// plain ASCII, the same in every character set).
inline std::vector<std::string> dishes_in(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> out;
  for (std::string_view name : {"Pan", "Sopa", "Postre", "Cerveza", "Queso"}) {
    if (std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end()) out.emplace_back(name);
  }
  return out;
}

// The areas, products, printers, table and order above.
inline std::string kitchen_order_sql() {
  return "INSERT INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES "
         "(4, 7, 'Cocina', 't'), (5, 7, 'Barra', 't'), (6, 8, 'Ajena', 't');"
         "INSERT INTO products_local (remote_id, empresa_id, name, local_id, impresora_logica_id, updated_at) VALUES "
         "(101, 7, 'Sopa', 'p-101', 4, 't'), (102, 7, 'Cerveza', 'p-102', 5, 't'), "
         "(103, 7, 'Pan', 'p-103', NULL, 't'), (104, 7, 'Postre', 'p-104', 4, 't');"
         "INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, tipo_impresora, "
         "impresion_directa, copies, updated_at) VALUES (4, 'Cocina1', 1, 'comandas', 1, 1, 't'), "
         "(5, 'Barra1', 0, 'comandas', 1, 1, 't');"
         "INSERT INTO spaces_local (remote_id, empresa_id, name, warehouse_id, updated_at) "
         "VALUES (2, 7, 'Terraza', 1, 't');"
         "INSERT INTO tables_local (remote_id, empresa_id, name, space_id, updated_at) VALUES (9, 7, 'Mesa 9', 2, 't');" +
         kitchen_sale_sql("ord-1") +
         kitchen_line_sql("ord-1", "d1", 103, 1) + kitchen_line_sql("ord-1", "d2", 101, 2) +
         "UPDATE sale_details SET nota_res = 'sin sal' WHERE local_id = 'd2';" +
         kitchen_line_sql("ord-1", "d3", 102, 1) + kitchen_line_sql("ord-1", "d4", 104, 1);
}

class OrderComandasFixture : public printer_tests::ReceiptFixture {
 protected:
  void SetUp() override {
    ReceiptFixture::SetUp();
    install_printers({"Caja", "Cocina1", "Barra1"});
    sql(kitchen_order_sql());
  }

  // An order of company 7 in warehouse 1 at table 9; `changes` (an SQL SET
  // list) alters it.
  void order(const std::string& id, const std::string& changes = "") {
    sql(kitchen_sale_sql(id));
    if (!changes.empty()) sql("UPDATE sales SET " + changes + " WHERE local_id = '" + id + "'");
  }
  void line(const std::string& order_id, const std::string& id, int product, double quantity,
            const std::string& changes = "") {
    sql(kitchen_line_sql(order_id, id, product, quantity));
    if (!changes.empty()) sql("UPDATE sale_details SET " + changes + " WHERE local_id = '" + id + "'");
  }
  int count(const std::string& table) {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(st.ok());
    if (!st.ok() || !st->step().ok()) return -1;
    return static_cast<int>(st->int64(0));
  }
  bool job_has(std::size_t job, std::string_view text) {
    const auto& bytes = jobs().at(job).bytes;
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
  }
  std::vector<std::string> dishes_of(std::size_t job) { return dishes_in(jobs().at(job).bytes); }
};

}  // namespace mq::order_comandas_tests
