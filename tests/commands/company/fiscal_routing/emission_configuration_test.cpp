/*
 * Drives the two commands that save and read a company's fiscal emission configuration, which is a
 * mode plus one route per warehouse. Saves send JSON with camel-case keys; results are checked in
 * the tables and through the read command, whose keys are in snake case. Warehouse mode checks the
 * whole list and replaces the stored routes, while ruc_selector mode clears them. The refusal test
 * saves one complete configuration first and expects both tables to stay as they were after each
 * failure.
 */
#include <gtest/gtest.h>

#include "support/fiscal_fixture.hpp"

namespace mq::testing {
namespace {

class EmissionConfigurationTest : public FiscalFixture {
 protected:
  void SetUp() override {
    FiscalFixture::SetUp();
    if (HasFatalFailure()) return;
    add_company_issuers();
    add_warehouse(1);
    add_warehouse(2);
    // Not transactional, yet it needs a route like the others; a refusal below leaves it out to
    // show that.
    add_warehouse(3, kCompany, false, /*transactional=*/false);
    add_warehouse(9, 2);  // another company's
  }

  std::string touched() { return dump({"fiscal_emission_settings_local", "fiscal_warehouse_routing_local"}); }

  static json::Json route(std::int64_t warehouse, const char* type = "sridata", std::int64_t issuer = 1,
                          const char* estab = "001", const char* pto = "001") {
    return json::Json{{"warehouseId", warehouse}, {"emisorType", type}, {"emisorId", issuer},
                      {"establecimientoCode", estab}, {"ptoEmisionCode", pto}};
  }
  static json::Json config(const char* mode, json::Json routes) {
    return json::Json{{"config", {{"invoiceEmissionMode", mode}, {"warehouseRoutes", std::move(routes)}}}};
  }
  // One entry per warehouse in id order. A null id or address shows as a dash, and a stored
  // address sits in brackets so that blanks around it can be seen.
  std::string routes_stored() {
    return text_of(
        "SELECT COALESCE(group_concat(line, ';'), '') FROM (SELECT warehouse_id || ',' || emisor_type || ',' || "
        "emisor_id || ',' || COALESCE(rucadicional_id, '-') || ',' || establecimiento_code || ',' || "
        "pto_emision_code || ',' || COALESCE('[' || dir_establecimiento || ']', '-') || ',' || is_active AS line "
        "FROM fiscal_warehouse_routing_local ORDER BY warehouse_id)");
  }
};

TEST_F(EmissionConfigurationTest, SaveStoresTheModeAndOneNormalisedRoutePerWarehouse) {
  // Sent out of order and with loose codes: 1 becomes 001, and 02 between blanks becomes 002.
  json::Json routes = json::Json::array({route(3, "rucadicional", 7, "1", " 02 "), route(1), route(2)});
  // A real address is kept as sent, blanks included, while one of blanks alone is stored as null,
  // like a null one.
  routes[0]["dirEstablecimiento"] = " Av. 2 ";
  routes[1]["dirEstablecimiento"] = "   ";
  routes[2]["dirEstablecimiento"] = nullptr;
  // A route of a warehouse that no longer exists goes with the next save.
  exec("INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
       "establecimiento_code, pto_emision_code, updated_at) VALUES (5, 1, 'sridata', 1, '001', '001', 'x')");
  // The mode is trimmed before it is compared, but capitals are not folded, as a refusal below
  // shows. The command answers with JSON null.
  EXPECT_EQ(ok("save_fiscal_emission_configuration", config(" warehouse ", routes)), json::Json());
  EXPECT_EQ(text_of("SELECT invoice_emission_mode || ',' || source || ',' || updated_at "
                    "FROM fiscal_emission_settings_local WHERE empresa_id = 1"),
            std::string("warehouse,local,") + kNowText);
  // The issuer id 7 is repeated in the rucadicional column for an additional RUC, and the column
  // stays null for the main issuer. Warehouse 5 is gone.
  EXPECT_EQ(routes_stored(),
            "1,sridata,1,-,001,001,-,1;2,sridata,1,-,001,001,-,1;3,rucadicional,7,7,001,002,[ Av. 2 ],1");

  const json::Json expected = json::Json::parse(R"({"invoice_emission_mode":"warehouse","warehouse_routes":[
    {"warehouse_id":1,"warehouse_name":"Bodega 1","emisor_type":"sridata","emisor_id":1,"rucadicional_id":null,
     "establecimiento_id":null,"ptoemision_id":null,"establecimiento_code":"001","pto_emision_code":"001",
     "dir_establecimiento":null},
    {"warehouse_id":2,"warehouse_name":"Bodega 2","emisor_type":"sridata","emisor_id":1,"rucadicional_id":null,
     "establecimiento_id":null,"ptoemision_id":null,"establecimiento_code":"001","pto_emision_code":"001",
     "dir_establecimiento":null},
    {"warehouse_id":3,"warehouse_name":"Bodega 3","emisor_type":"rucadicional","emisor_id":7,"rucadicional_id":7,
     "establecimiento_id":null,"ptoemision_id":null,"establecimiento_code":"001","pto_emision_code":"002",
     "dir_establecimiento":" Av. 2 "}]})");
  EXPECT_EQ(ok("get_fiscal_emission_configuration"), expected);

  // The selector mode deletes every route of the company, looking at none.
  exec("UPDATE fiscal_warehouse_routing_local SET is_active = 0 WHERE warehouse_id = 2");
  // In warehouse mode this route would be refused, since its warehouse is not the company's and
  // its type and codes are invalid. Warehouse 2's stored route is inactive by now and has to go as
  // well.
  ok("save_fiscal_emission_configuration", config("ruc_selector", json::Json::array({route(99, "x", 5, "A", "B")})));
  EXPECT_EQ(routes_stored(), "");
  EXPECT_EQ(text_of("SELECT invoice_emission_mode FROM fiscal_emission_settings_local"), "ruc_selector");
  ok("save_fiscal_emission_configuration", json::Json{{"config", {{"invoiceEmissionMode", "ruc_selector"}}}});
}

TEST_F(EmissionConfigurationTest, ReadingListsEveryWarehouseWithItsActiveRoute) {
  EXPECT_EQ(ok("get_fiscal_emission_configuration")["invoice_emission_mode"], "ruc_selector");
  // Inserted directly to give warehouse 2 the ids 40 and 41, which the saves above leave null, and
  // warehouse 3 an inactive route. Warehouse 1 gets none and must still be listed.
  exec("INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
       "rucadicional_id, establecimiento_id, ptoemision_id, establecimiento_code, pto_emision_code, "
       "dir_establecimiento, is_active, updated_at) VALUES "
       "(2, 1, 'rucadicional', 7, 7, 40, 41, '004', '005', 'Norte', 1, 'x'), "
       "(3, 1, 'sridata', 1, NULL, NULL, NULL, '001', '001', NULL, 0, 'x')");
  const auto read = ok("get_fiscal_emission_configuration");
  ASSERT_EQ(read["warehouse_routes"].size(), 3u);
  EXPECT_EQ(read["warehouse_routes"][0]["emisor_type"], nullptr);
  EXPECT_EQ(read["warehouse_routes"][1],
            json::Json::parse(R"({"warehouse_id":2,"warehouse_name":"Bodega 2","emisor_type":"rucadicional",
              "emisor_id":7,"rucadicional_id":7,"establecimiento_id":40,"ptoemision_id":41,
              "establecimiento_code":"004","pto_emision_code":"005","dir_establecimiento":"Norte"})"));
  // An inactive route reads like none at all.
  EXPECT_EQ(read["warehouse_routes"][2]["establecimiento_code"], nullptr);

  sign_out();
  EXPECT_EQ(refused("get_fiscal_emission_configuration"), "No hay una empresa local configurada.");
}

TEST_F(EmissionConfigurationTest, RefusedSavesChangeNothing) {
  // Gives the refusals something to lose: against empty tables, a save that deleted the routes and
  // then failed would pass unnoticed.
  ok("save_fiscal_emission_configuration", config("warehouse", json::Json::array({route(1), route(2), route(3)})));
  const std::string before = touched();
  struct Case {
    const char* label;
    json::Json args;
    std::string error;
  };
  json::Json no_issuer_id = route(3);
  no_issuer_id.erase("emisorId");
  // Three routes including warehouse 9 match the number of warehouses, so ownership and not the
  // count must refuse them. The cases that route warehouse 1 alone get the error of their own
  // field, so a warehouse without a route is looked for after those checks. Issuer id 1 is valid
  // with sridata but not with rucadicional. Errors of shape name the path to the value, down to
  // its index in the list.
  const Case cases[] = {
      {"a mode in capitals", config("Warehouse", json::Json::array()), "El modo de emisión fiscal es inválido."},
      {"an empty mode", config("", json::Json::array()), "El modo de emisión fiscal es inválido."},
      {"another company's warehouse", config("warehouse", json::Json::array({route(1), route(2), route(9)})),
       "Una bodega de la ruta fiscal no pertenece a esta empresa."},
      {"a second route is refused before the count",
       config("warehouse", json::Json::array({route(1), route(2), route(3), route(2)})),
       "Cada bodega solo puede tener una ruta fiscal."},
      {"an issuer type in capitals", config("warehouse", json::Json::array({route(1, "SRIDATA")})),
       "El tipo de emisor de una bodega es inválido."},
      {"the main issuer's id as a RUC", config("warehouse", json::Json::array({route(1, "rucadicional", 1)})),
       "INVOICE_EMITTER_NOT_ALLOWED: El emisor fiscal no pertenece a esta empresa o está inactivo."},
      {"a code of four digits", config("warehouse", json::Json::array({route(1, "sridata", 1, "1000")})),
       "INVOICE_WAREHOUSE_CONFIGURATION_INVALID: El establecimiento y punto de emisión deben tener entre 1 y 3 "
       "dígitos."},
      {"a warehouse without route, the non-transactional one",
       config("warehouse", json::Json::array({route(1), route(2)})),
       "Configura una serie fiscal para cada bodega antes de activar este modo."},
      {"null routes", config("warehouse", nullptr), "Dato inválido en «config.warehouseRoutes» del comando save_fiscal_emission_configuration: se esperaba una lista y llegó un valor nulo"},
      {"a route without issuer id", config("warehouse", json::Json::array({no_issuer_id})),
       "Dato inválido en «config.warehouseRoutes[0].emisorId» del comando save_fiscal_emission_configuration: es obligatorio y no llegó"},
      {"a warehouse id as text", config("warehouse", json::Json::array({{{"warehouseId", "1"}}})),
       "Dato inválido en «config.warehouseRoutes[0].warehouseId» del comando save_fiscal_emission_configuration: se esperaba un número entero y llegó un texto"},
      {"a warehouse id with a fraction", config("warehouse", json::Json::array({{{"warehouseId", 1.5}}})),
       "Dato inválido en «config.warehouseRoutes[0].warehouseId» del comando save_fiscal_emission_configuration: se esperaba un número entero y llegó un número"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("save_fiscal_emission_configuration", c.args), c.error);
    EXPECT_EQ(touched(), before);
  }

  // With no warehouses, an empty list would leave none without a route, so this case needs a check
  // of its own.
  exec("DELETE FROM warehouses WHERE empresa_id = 1");
  EXPECT_EQ(refused("save_fiscal_emission_configuration", config("warehouse", json::Json::array())),
            "Crea al menos una bodega antes de configurar emisión por almacén.");
  EXPECT_EQ(touched(), before);
  add_warehouse(1);
  add_warehouse(2);
  add_warehouse(3);

  // A route that cannot be inserted leaves the previous configuration whole.
  fail_inserts("fiscal_warehouse_routing_local", "NEW.warehouse_id = 3");
  // Warehouse 1 moves to issuer 7 in this save, so the dump would differ if routes written before
  // the failing one were kept.
  EXPECT_EQ(refused("save_fiscal_emission_configuration",
                    config("warehouse", json::Json::array({route(1, "rucadicional", 7), route(2), route(3)}))),
            "No se pudo guardar una ruta fiscal: x");
  EXPECT_EQ(touched(), before);
  // The insert trigger is still there, but the selector mode adds no route. The settings row
  // exists, so writing the mode is an update and fails; routes deleted by then must come back.
  fail_updates("fiscal_emission_settings_local");
  EXPECT_EQ(refused("save_fiscal_emission_configuration", config("ruc_selector", json::Json::array())),
            "No se pudo guardar el modo fiscal: x");
  EXPECT_EQ(touched(), before);

  exec("DELETE FROM permissions WHERE 1");
  // The update trigger is still in place, so getting this message shows that the permission is
  // checked before the mode is written.
  EXPECT_EQ(refused("save_fiscal_emission_configuration", config("ruc_selector", json::Json::array())),
            "No tienes permiso para modificar la configuración de la empresa.");
  sign_out();
  // The permissions are still gone, yet the company error wins: the signed-in company is looked up
  // before the permission.
  EXPECT_EQ(refused("save_fiscal_emission_configuration", config("ruc_selector", json::Json::array())),
            "No hay una empresa local configurada.");
  EXPECT_EQ(touched(), before);
}

}  // namespace
}  // namespace mq::testing
