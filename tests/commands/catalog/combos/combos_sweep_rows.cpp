// The fault sweep's rows of combos: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/catalog/combos/combos_sweep_fixture.hpp"

// Four combo commands are listed for the fault sweep, each with its arguments and a step that
// inserts the products it needs. The create, update and delete rows start from the combo 502 and
// the chips 600, while the import starts from the chips alone. The import passes a PerRowImport in
// place of fixed arguments, because its rows can fail one by one.
MQ_FAULT_SWEEP_ROWS(combos) {
  return {
    {"create_combo",
     {{"input", {{"name", "Menu"}, {"tax_method", "1"}, {"price", 5},
                 {"items", Json::array({{{"product_id", 600}, {"quantity", 2}}})},
                 {"variants", Json::array({{{"product_id", 600}, {"quantity", 1}, {"extra_price", 0.5}}})}}}},
     [this] {
       exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
            "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
     }},
    {"update_combo",
     {{"remoteId", 502},
      {"input", {{"name", "Cambiado"}, {"tax_method", "1"}, {"price", 6},
                 {"items", Json::array({{{"product_id", 600}, {"quantity", 1}}})}}}},
     [this] {
       exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
            "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
     }},
    {"delete_combo", {{"remoteId", 502}}, [this] {
       exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
            "(502, 1, 'Menu', 'M1', 'combo', 'x'), (600, 1, 'Papas', 'P1', '1', 'x')");
     }},
    {"import_combos", CombosSweep::combo_import(), [this] {
       // The code P1 is the one combo_import puts into its items; without this product no
       // ingredient would be found and all three combos would be left out.
       exec("INSERT INTO products_local (remote_id, empresa_id, name, code, type_product, updated_at) VALUES "
            "(600, 1, 'Papas', 'P1', '1', 'x')");
     }},
  };
}
