// The fault sweep's rows of products: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/catalog/products/products_sweep_fixture.hpp"

// A row is a command, its arguments and, where stored rows are needed first, a lambda that inserts
// them. The lambdas capture this because exec, seed_product and add_unit belong to the object the
// rows are built in. The ids must agree: update_brand is given id 5, so its lambda inserts brand
// 5. In the bulk deletion, id 99 is one that the pair set-up does not store, next to 70 and 71,
// which it does.
MQ_FAULT_SWEEP_ROWS(products) {
  return {
    {"create_brand", {{"name", "Nueva"}}},
    {"create_category", {{"name", "Granos"}}},
    {"create_unit", {{"name", "Paca"}}},
    {"create_product", {{"request", product_form("Azúcar")}}},
    {"delete_product", {{"request", {{"remote_id", 70}, {"device_id", "d"}}}},
     [this] { seed_product(70, "Arroz"); }},
    {"update_brand", {{"id", 5}, {"name", "Otra"}},
     [this] { exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Marca', 'x')"); }},
    {"delete_brand", {{"id", 5}},
     [this] { exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Usada', 'x')"); }},
    {"update_category", {{"id", 5}, {"name", "Otra"}},
     [this] {
       // The id is the one in the arguments; without this row there would be no category 5 to
       // rename.
       exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Cat', 'x')");
     }},
    {"delete_category", {{"id", 5}},
     [this] {
       // The deletion inserts its own category 5 and does not count on the one of the row before.
       exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Cat', 'x')");
     }},
    {"delete_unit", {{"id", 5}}, [this] { add_unit(5, "*", 1); }},
    {"update_unit", {{"id", 5}, {"name", " Arroba "}}, [this] { add_unit(5, "*", 1); }},
    {"update_product",
     {{"request",
       {{"remote_id", 70}, {"name", "Arroz flor"}, {"code", "AR1"}, {"unit_id", 1}, {"tax_id", 4},
        {"tax_method", "1"}, {"cost", 1.2}, {"price", 2.5}, {"sin_lote", true}, {"image", "a.png"},
        {"prices", Json::array({{{"price", 2.4}, {"name", "Unidad"}}, {{"price", 2.2}, {"name", "Caja"}}})},
        {"device_id", "d"}}}},
     [this] { ProductsSweep::pair(*this); }},
    {"delete_products_bulk", {{"request", {{"remote_ids", {70, 71, 99}}}}}, [this] { ProductsSweep::pair(*this); }},
    {"bulk_update_product_taxes",
     {{"request", {{"remote_ids", {70, 71}}, {"tax_id", 4}, {"tax_method", "2"}}}},
     [this] { ProductsSweep::pair(*this); }},
  };
}
