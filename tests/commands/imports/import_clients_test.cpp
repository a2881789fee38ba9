// bulk_import_clients and bulk_import_suppliers through the command road.
#include <gtest/gtest.h>

#include <string>

#include "commands/products/shop_fixture.hpp"
#include "core/json/writer.hpp"

namespace mq {
namespace {

using json::Json;

// Signs in and grants both import permissions before each test, so a refusal can only come from
// what a test then takes away or sends wrongly. The tests run the two import commands by name,
// then check the JSON answer and, where it matters, the stored rows by SQL.
class ImportPeopleTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"Customers_add", "Purchases_add"});
  }
};

// Client names and identifications are trimmed, but the other texts are stored as sent: " 05 "
// keeps its spaces and an empty email stays '' instead of NULL. Without a dniKind the type follows
// the identification: none gives 07, 13 digits give 04, and "P123" gives 06. The ideographic space
// of row 5 counts as blank, and row 6 repeats row 2, so duplicates within one import are caught
// too.
TEST_F(ImportPeopleTest, ClientRowsAndTheirIdentificationTypes) {
  const auto answer = call("bulk_import_clients", Json{{"items", Json::array({
      Json{{"name", " Consumidor "}, {"email", ""}},
      Json{{"name", "Empresa"}, {"dni", "1790012345001"}},
      Json{{"name", "Cédula"}, {"dni", " 1712345678 "}, {"dniKind", " 05 "}, {"adresse", "  Quito "}},
      Json{{"name", "Pasaporte"}, {"dni", "P123"}, {"phone", " 099 "}},
      Json{{"name", "\u3000"}},
      Json{{"name", "Otra vez"}, {"dni", "1790012345001"}},
  })}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // Clients report skipped rows in `errors` alone; `error_rows` stays empty.
  EXPECT_EQ(answer.json,
            "{\"created\":4,\"skipped\":2,\"errors\":[\"Fila 5: nombre vacío.\",\"Fila 6: identificación "
            "'1790012345001' ya existe (omitido).\"],\"error_rows\":[]}");
  // In SQL, joining NULL with || gives NULL and group_concat drops it, so without COALESCE a row
  // with one missing field would vanish from the text.
  EXPECT_EQ(text_of("SELECT group_concat(name || '|' || COALESCE(dni, 'NULL') || '|' || dni_kind || '|' || "
                    "COALESCE(email, 'NULL') || '|' || COALESCE(phone, 'NULL') || '|' || COALESCE(adresse, 'NULL') || "
                    "'|' || sync_status || '|' || (remote_id IS NULL) || '|' || updated_at, '\n') FROM "
                    "(SELECT * FROM clients_local ORDER BY rowid)"),
            std::string("Consumidor|NULL|07||NULL|NULL|local|1|") + kNowText + "\nEmpresa|1790012345001|04|NULL|NULL|"
                "NULL|local|1|" + kNowText + "\nCédula|1712345678| 05 |NULL|NULL|  Quito |local|1|" + kNowText +
                "\nPasaporte|P123|06|NULL| 099 |NULL|local|1|" + kNowText);
}

// Supplier names match whatever their case, so row 1 meets the seeded 'Distribuidora ABC'; row 2
// has a new name but a stored identification. Unlike clients, a blank email becomes NULL, " 05 "
// is stored as 05, and a row without identification has no type.
TEST_F(ImportPeopleTest, SupplierRowsTrimAndCompareNames) {
  exec("INSERT INTO suppliers_local (local_id, empresa_id, name, dni, updated_at) VALUES ('s1', 1, 'Distribuidora ABC', "
       "'0990000000001', 'x')");
  const auto answer = call("bulk_import_suppliers", Json{{"items", Json::array({
      Json{{"name", "distribuidora abc"}},
      Json{{"name", "Nuevo"}, {"dni", "0990000000001"}},
      Json{{"name", "Sin id"}, {"email", "   "}, {"city", " Loja "}},
      Json{{"name", "Con id"}, {"dni", "1712345678"}, {"dniKind", " 05 "}},
      Json{{"name", ""}},
      Json{{"name", "Largo"}, {"dni", "ABC"}},
  })}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            "{\"created\":3,\"skipped\":3,\"errors\":[\"Fila 1: El proveedor 'distribuidora abc' ya existe "
            "(omitido).\",\"Fila 2: Identificación '0990000000001' ya existe (omitido).\",\"Fila 5: Nombre vacío — "
            "fila omitida.\"],\"error_rows\":[{\"row\":1,\"message\":\"El proveedor 'distribuidora abc' ya existe "
            "(omitido).\",\"kind\":\"duplicate\"},{\"row\":2,\"message\":\"Identificación '0990000000001' ya existe "
            "(omitido).\",\"kind\":\"duplicate\"},{\"row\":5,\"message\":\"Nombre vacío — fila omitida.\",\"kind\":"
            "\"invalid\"}]}");
  EXPECT_EQ(text_of("SELECT group_concat(name || '|' || COALESCE(dni, 'NULL') || '|' || COALESCE(dni_kind, 'NULL') || "
                    "'|' || COALESCE(email, 'NULL') || '|' || COALESCE(city, 'NULL') || '|' || sync_status, '\n') FROM "
                    "(SELECT * FROM suppliers_local WHERE local_id != 's1' ORDER BY rowid)"),
            "Sin id|NULL|NULL|NULL|Loja|local\nCon id|1712345678|05|NULL|NULL|local\nLargo|ABC|06|NULL|NULL|local");
}

// Nobody signs in again after sign_in(0), so the changing messages show the order of the checks:
// arguments first, then permission, then session.
TEST_F(ImportPeopleTest, EmptyImportsAndRefusals) {
  for (const char* command : {"bulk_import_clients", "bulk_import_suppliers"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, Json{{"items", Json::array()}}).json,
              "{\"created\":0,\"skipped\":0,\"errors\":[],\"error_rows\":[]}");
  }
  // One valid row, so the refusals cannot be blamed on the list.
  const Json items{{"items", Json::array({Json{{"name", "Alguien"}}})}};
  const std::string before = dump({"clients_local", "suppliers_local"});
  sign_in(0);
  EXPECT_EQ(refused("bulk_import_clients", items), "Sin sesión activa");
  EXPECT_EQ(refused("bulk_import_suppliers", items), "Sin sesión activa");
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("bulk_import_clients", items), "No tienes permiso para importar clientes.");
  EXPECT_EQ(refused("bulk_import_suppliers", items), "No tienes permiso para importar proveedores.");
  EXPECT_EQ(refused("bulk_import_clients", Json{{"items", Json::array({5})}}),
            "invalid args `items` for command `bulk_import_clients`: invalid type: integer `5`, expected struct "
            "ClientImportRow");
  EXPECT_EQ(dump({"clients_local", "suppliers_local"}), before);
}

TEST_F(ImportPeopleTest, AFailedInsertSkipsOnlyItsRow) {
  // RAISE(ABORT) undoes just the failing INSERT and leaves an open transaction usable, so 'Sano'
  // can still be stored.
  exec("CREATE TRIGGER refuse_x BEFORE INSERT ON suppliers_local WHEN NEW.name = 'X-roto' "
       "BEGIN SELECT RAISE(ABORT, 'rechazado'); END");
  const Json answer = ok("bulk_import_suppliers", Json{{"items", Json::array({
      Json{{"name", "X-roto"}}, Json{{"name", "Sano"}}})}});
  // `errors` adds the row prefix and a final period to the database's message; `error_rows`
  // carries it bare, with kind "error".
  EXPECT_EQ(json::write_text(answer),
            "{\"created\":1,\"skipped\":1,\"errors\":[\"Fila 1: rechazado.\"],\"error_rows\":[{\"row\":1,"
            "\"message\":\"rechazado\",\"kind\":\"error\"}]}");
}

}  // namespace
}  // namespace mq
