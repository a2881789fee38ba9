#include <gtest/gtest.h>

#include "support/fiscal_fixture.hpp"

namespace mq::testing {
namespace {

constexpr const char* kNoPermission = "No tienes permiso para modificar la configuración de la empresa.";

class FeSequencesTest : public FiscalFixture {
 protected:
  std::string touched() { return dump({"app_meta", "issuers_local"}); }
  json::Json disabled() { return json::Json{{"fe_enabled", false}, {"secuencial_factura", 1}, {"estab", "001"}, {"pto", "001"}}; }
};

TEST_F(FeSequencesTest, SwitchIsOnOnlyForTrueOrOne) {
  add_issuer({.id = 1, .is_default = true});
  struct Case {
    const char* stored;
    bool on;
  };
  const Case cases[] = {{"TRUE", false}, {" true", false}, {"yes", false}, {"0", false}, {"true", true}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    set_meta("fe_enabled", c.stored);
    const auto settings = ok("get_fe_sequences");
    if (c.on) {
      EXPECT_EQ(settings, (json::Json{{"fe_enabled", true}, {"secuencial_factura", 1}, {"estab", "001"}, {"pto", "001"}}));
      EXPECT_EQ(ok("get_fe_sequences_all").size(), 1u);
    } else {
      EXPECT_EQ(settings, disabled());
      EXPECT_EQ(ok("get_fe_sequences_all"), json::Json::array());
    }
  }
  exec("DELETE FROM app_meta WHERE key = 'fe_enabled'");
  EXPECT_EQ(ok("get_fe_sequences"), disabled());
}

TEST_F(FeSequencesTest, DefaultIssuerSeriesUsesItsCodesAsStored) {
  set_meta("fe_enabled", "1");
  EXPECT_EQ(refused("get_fe_sequences"), "No hay emisor principal configurado.");
  EXPECT_EQ(refused("save_fe_sequences", {{"secuencialFactura", 5}}), "No hay emisor principal configurado.");
  add_issuer({.id = 9, .active = false, .is_default = true});
  EXPECT_EQ(refused("get_fe_sequences"), "No hay emisor principal configurado.");

  // Two defaults: the first by rowid (the remote id); a NULL environment
  // counts as 1.
  add_issuer({.id = 3, .is_default = true, .environment = 2});
  add_issuer({.id = 2, .is_default = true, .environment = std::nullopt});
  set_meta("fe_establecimiento", "1");
  set_meta("fe_pto_emision:sridata:2", "");
  set_meta("fe_next_secuencial:sridata:2:1:1:", "0");
  EXPECT_EQ(ok("get_fe_sequences"),
            (json::Json{{"fe_enabled", true}, {"secuencial_factura", 0}, {"estab", "1"}, {"pto", ""}}));
  set_meta("fe_next_secuencial:sridata:2:1:1:", " 12");
  EXPECT_EQ(ok("get_fe_sequences")["secuencial_factura"], 1);
  set_meta("fe_next_secuencial:sridata:2:1:1:", "-4");
  EXPECT_EQ(ok("get_fe_sequences")["secuencial_factura"], -4);

  ok("save_fe_sequences", {{"secuencialFactura", 1}});
  EXPECT_EQ(meta("fe_next_secuencial:sridata:2:1:1:"), "1");
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:2:1:1:"), "<absent>");
  EXPECT_EQ(text_of("SELECT updated_at FROM app_meta WHERE key = 'fe_next_secuencial:sridata:2:1:1:'"), kNowText);

  const std::string before = touched();
  EXPECT_EQ(refused("save_fe_sequences", {{"secuencialFactura", 0}}), "El secuencial debe ser mayor a 0.");
  EXPECT_EQ(refused("save_fe_sequences", {{"secuencialFactura", -3}}), "El secuencial debe ser mayor a 0.");
  fail_inserts("app_meta");
  EXPECT_EQ(refused("save_fe_sequences", {{"secuencialFactura", 7}}), "Error guardando secuencial: x");
  exec("DELETE FROM permissions WHERE name = 'setting_system'");
  EXPECT_EQ(refused("save_fe_sequences", {{"secuencialFactura", 7}}), kNoPermission);
  EXPECT_EQ(touched(), before);
}

TEST_F(FeSequencesTest, EveryActiveIssuerWithItsNormalisedSeriesAndCounters) {
  set_meta("fe_enabled", "true");
  // An inactive 'sridata' row first by rowid: the settings keys follow the
  // active one, the counter keys the first row.
  add_issuer({.id = 1, .active = false, .environment = 1});
  add_issuer({.id = 2, .is_default = true, .environment = 2, .legal_name = "Principal"});
  add_issuer({.id = 7, .type = "rucadicional", .environment = 2, .ruc = "0990000000002", .legal_name = "Sucursal"});
  set_meta("fe_establecimiento", "1");
  set_meta("fe_pto_emision:sridata:2", "4");
  set_meta("fe_next_secuencial:sridata:1:1:001:004", " 12");
  set_meta("fe_next_secuencial_nc:sridata:1:1:001:004", "0");
  set_meta("fe_next_secuencial:rucadicional:7:2:001:001", "-4");
  set_meta("fe_next_secuencial_nc:rucadicional:7:2:001:001", " +5 ");
  add_sale("held", {.number = 30, .ruc = 7});

  const auto rows = ok("get_fe_sequences_all");
  const json::Json expected = json::Json::parse(R"([
    {"issuer_type":"sridata","issuer_id":2,"ruc":"0990000000001","legal_name":"Principal","is_default":true,
     "env":1,"estab":"001","pto":"004","secuencial_factura":12,"secuencial_nc":0,
     "secuencial_factura_efectivo":12,"from_warehouse":false},
    {"issuer_type":"rucadicional","issuer_id":7,"ruc":"0990000000002","legal_name":"Sucursal","is_default":false,
     "env":2,"estab":"001","pto":"001","secuencial_factura":1,"secuencial_nc":5,
     "secuencial_factura_efectivo":31,"from_warehouse":false}])");
  EXPECT_EQ(rows, expected);
}

TEST_F(FeSequencesTest, WarehouseRoutesAddTheirSeriesOnce) {
  set_meta("fe_enabled", "1");
  add_issuer({.id = 2, .is_default = true});
  add_issuer({.id = 7, .type = "rucadicional", .legal_name = "Sucursal"});
  add_issuer({.id = 8, .type = "rucadicional", .active = false});
  exec("INSERT INTO fiscal_emission_settings_local (empresa_id, invoice_emission_mode, updated_at) "
       "VALUES (1, 'warehouse', 'x')");
  auto route = [&](int warehouse, const char* type, int emisor, const char* ruc, const char* estab, const char* pto) {
    exec(std::string("INSERT INTO fiscal_warehouse_routing_local (warehouse_id, empresa_id, emisor_type, emisor_id, "
                     "rucadicional_id, establecimiento_code, pto_emision_code, updated_at) VALUES (") +
         std::to_string(warehouse) + ", 1, '" + type + "', " + std::to_string(emisor) + ", " + ruc + ", '" + estab +
         "', '" + pto + "', 'x')");
  };
  route(1, "sridata", 2, "NULL", "1", "1");             // the issuer's own series
  route(2, "sridata", 2, "NULL", "2", "3");             // another series of the company
  route(3, "rucadicional", 7, "7", "002", "003");       // a series of the RUC
  route(4, "rucadicional", 8, "8", "005", "005");       // an inactive RUC
  route(5, "rucadicional", 7, "7", "2", "03");          // the same as warehouse 3
  set_meta("fe_next_secuencial:sridata:2:2:002:003", "40");

  const auto rows = ok("get_fe_sequences_all");
  ASSERT_EQ(rows.size(), 4u) << rows.dump();
  auto brief = [](const json::Json& row) {
    return row["issuer_type"].get<std::string>() + ":" + std::to_string(row["issuer_id"].get<std::int64_t>()) + ":" +
           row["estab"].get<std::string>() + "-" + row["pto"].get<std::string>() +
           (row["from_warehouse"].get<bool>() ? " (bodega)" : "");
  };
  EXPECT_EQ(brief(rows[0]), "sridata:2:001-001");
  EXPECT_EQ(brief(rows[1]), "rucadicional:7:001-001");
  EXPECT_EQ(brief(rows[2]), "sridata:2:002-003 (bodega)");
  EXPECT_EQ(rows[2]["secuencial_factura"], 40);
  EXPECT_EQ(rows[2]["is_default"], false);
  EXPECT_EQ(brief(rows[3]), "rucadicional:7:002-003 (bodega)");
}

TEST_F(FeSequencesTest, SaveForWritesBothCountersOfTheIssuersSeriesOrNeither) {
  add_issuer({.id = 4});
  add_issuer({.id = 2, .environment = 1});
  add_issuer({.id = 7, .type = "rucadicional"});
  set_meta("fe_establecimiento:rucadicional:7", "3");

  // Any active 'sridata' id writes the series of the first 'sridata' row.
  ok("save_fe_sequences_for", {{"issuerType", "sridata"}, {"issuerId", 4}, {"secuencialFactura", 10}, {"secuencialNc", 4}});
  EXPECT_EQ(meta("fe_next_secuencial:sridata:2:1:001:001"), "10");
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:2:1:001:001"), "4");
  ok("save_fe_sequences_for", {{"issuerType", "rucadicional"}, {"issuerId", 7}, {"secuencialFactura", 3}, {"secuencialNc", 2}});
  EXPECT_EQ(meta("fe_next_secuencial:rucadicional:7:2:003:001"), "3");

  const std::string before = touched();
  struct Case {
    const char* label;
    json::Json args;
    std::string error;
  };
  const Case cases[] = {
      {"invoice below 1", {{"issuerType", "sridata"}, {"issuerId", 4}, {"secuencialFactura", 0}, {"secuencialNc", 1}},
       "Los secuenciales deben ser mayores a 0."},
      {"credit note below 1", {{"issuerType", "sridata"}, {"issuerId", 4}, {"secuencialFactura", 1}, {"secuencialNc", -1}},
       "Los secuenciales deben ser mayores a 0."},
      {"unknown issuer", {{"issuerType", "rucadicional"}, {"issuerId", 4}, {"secuencialFactura", 1}, {"secuencialNc", 1}},
       "Emisor no encontrado."},
      {"type case counts", {{"issuerType", "SRIDATA"}, {"issuerId", 4}, {"secuencialFactura", 1}, {"secuencialNc", 1}},
       "Emisor no encontrado."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("save_fe_sequences_for", c.args), c.error);
    EXPECT_EQ(touched(), before);
  }
  // The credit-note write fails after the invoice counter's: neither stays.
  fail_inserts("app_meta", "NEW.key LIKE 'fe_next_secuencial_nc:%'");
  EXPECT_EQ(refused("save_fe_sequences_for",
                    {{"issuerType", "sridata"}, {"issuerId", 4}, {"secuencialFactura", 99}, {"secuencialNc", 99}}),
            "Error guardando secuencial: x");
  EXPECT_EQ(touched(), before);
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("save_fe_sequences_for",
                    {{"issuerType", "sridata"}, {"issuerId", 4}, {"secuencialFactura", 5}, {"secuencialNc", 5}}),
            kNoPermission);
  EXPECT_EQ(touched(), before);
}

TEST_F(FeSequencesTest, BulkSaveWritesEveryUpdateOrNone) {
  add_issuer({.id = 2});
  add_issuer({.id = 7, .type = "rucadicional"});
  set_meta("fe_pto_emision:rucadicional:7", "9");
  const json::Json updates = json::Json::parse(R"([
    {"issuer_type":"sridata","issuer_id":2,"secuencial_factura":10,"secuencial_nc":20,"estab":"2","pto":"15","extra":1},
    ["rucadicional",7,30,40,"2",null],
    ["rucadicional",7,50,60]])");
  const auto written = ok("save_fe_sequences_bulk", {{"updates", updates}});
  EXPECT_EQ(written, 3);
  EXPECT_EQ(meta("fe_next_secuencial:sridata:2:2:002:015"), "10");
  EXPECT_EQ(meta("fe_next_secuencial_nc:sridata:2:2:002:015"), "20");
  // A missing code takes the issuer's stored series for both.
  EXPECT_EQ(meta("fe_next_secuencial:rucadicional:7:2:001:009"), "50");
  EXPECT_EQ(meta("fe_next_secuencial_nc:rucadicional:7:2:001:009"), "60");
  EXPECT_EQ(ok("save_fe_sequences_bulk", {{"updates", json::Json::array()}}), 0);

  const std::string before = touched();
  struct Case {
    const char* label;
    const char* updates;
    std::string error;
  };
  const Case cases[] = {
      {"a code of four digits after a good update",
       R"([["sridata",2,1,1,"7","7"],["sridata",2,1,1,"1234","1"]])",
       "INVOICE_WAREHOUSE_CONFIGURATION_INVALID: El establecimiento y punto de emisión deben tener entre 1 y 3 "
       "dígitos."},
      {"an unknown issuer after a good update", R"([["sridata",2,1,1],["rucadicional",2,1,1]])",
       "Error leyendo el emisor: Emisor no encontrado."},
      {"a number below 1 anywhere", R"([["sridata",2,1,1],["rucadicional",7,1,0]])",
       "Los secuenciales del emisor rucadicional deben ser mayores a 0."},
      {"three values", R"([["sridata",2,1]])",
       "Dato inválido en «updates[0]» del comando save_fe_sequences_bulk: se esperaba una lista de 6 elementos y llegó una de 3"},
      {"seven values", R"([["sridata",2,1,1,"1","1",0]])",
       "Dato inválido en «updates[0]» del comando save_fe_sequences_bulk: la lista trae 7 elementos, más de los esperados"},
      {"an element of another kind", R"([5])", "Dato inválido en «updates[0]» del comando save_fe_sequences_bulk: se esperaba un objeto y llegó un número"},
      {"a missing number", R"([{"issuer_type":"sridata","issuer_id":2,"secuencial_factura":1}])",
       "Dato inválido en «updates[0].secuencial_nc» del comando save_fe_sequences_bulk: es obligatorio y no llegó"},
      {"null", "null", "Dato inválido en «updates» del comando save_fe_sequences_bulk: se esperaba una lista y llegó un valor nulo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refused("save_fe_sequences_bulk", {{"updates", json::Json::parse(c.updates)}}), c.error);
    EXPECT_EQ(touched(), before);
  }
  fail_inserts("app_meta", "NEW.value = '99'");
  EXPECT_EQ(refused("save_fe_sequences_bulk",
                    {{"updates", json::Json::parse(R"([["sridata",2,5,5,"8","8"],["sridata",2,99,1,"8","9"]])")}}),
            "Error guardando secuencial: x");
  EXPECT_EQ(touched(), before);
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("save_fe_sequences_bulk", {{"updates", json::Json::parse(R"([["sridata",2,5,5]])")}}),
            kNoPermission);
  EXPECT_EQ(touched(), before);
}

}  // namespace
}  // namespace mq::testing
