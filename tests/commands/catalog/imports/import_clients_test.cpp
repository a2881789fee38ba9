// bulk_import_clients through the command road, and the refusals both
// people imports share.
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Imports clients, and suppliers where both commands share a rule, and checks the report against
// the rows left in the two tables. SetUp signs in and grants both permissions, which the refusal
// test then takes away step by step. Tests that block a column pair fail_reads_of with
// allow_reads, so that their own queries can read again.
class ImportPeopleTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"Customers_add", "Purchases_add"});
  }
};

// The kind of identification follows from the number when the row gives none: no number is 07,
// 1790012345001 is 04 and P123 is 06. A kind that is given, " 05 ", is kept with its spaces. Row 6
// repeats the number of row 2, so rows of the same import count as existing.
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
  EXPECT_EQ(answer.json,
            "{\"created\":4,\"skipped\":2,\"errors\":[\"Fila 5: nombre vacío.\",\"Fila 6: identificación "
            "'1790012345001' ya existe (omitido).\"],\"error_rows\":[]}");
  // Name and number are trimmed, but phone and address are stored as they came. An empty email
  // stays an empty text, and an absent one becomes NULL.
  EXPECT_EQ(text_of("SELECT group_concat(name || '|' || COALESCE(dni, 'NULL') || '|' || dni_kind || '|' || "
                    "COALESCE(email, 'NULL') || '|' || COALESCE(phone, 'NULL') || '|' || COALESCE(adresse, 'NULL') || "
                    "'|' || sync_status || '|' || (remote_id IS NULL) || '|' || updated_at, '\n') FROM "
                    "(SELECT * FROM clients_local ORDER BY rowid)"),
            std::string("Consumidor|NULL|07||NULL|NULL|local|1|") + kNowText + "\nEmpresa|1790012345001|04|NULL|NULL|"
                "NULL|local|1|" + kNowText + "\nCédula|1712345678| 05 |NULL|NULL|  Quito |local|1|" + kNowText +
                "\nPasaporte|P123|06|NULL| 099 |NULL|local|1|" + kNowText);
}

// A failed check must not pass for "no duplicate found". The client without a number has nothing
// to look up, so it is still created; suppliers are looked up by name, so the one sent here is
// skipped.
TEST_F(ImportPeopleTest, AnUnreadableDuplicateCheckSkipsItsRow) {
  fail_reads_of("clients_local", "dni");
  const auto clients = call("bulk_import_clients", Json{{"items", Json::array({
      Json{{"name", "Con cédula"}, {"dni", "1712345678"}}, Json{{"name", "Sin cédula"}}})}});
  allow_reads();
  EXPECT_EQ(clients.json,
            "{\"created\":1,\"skipped\":1,\"errors\":[\"Fila 1: Error consultando clientes: la base de datos no autorizó la operación.\"],\"error_rows\":[]}");
  EXPECT_EQ(text_of("SELECT group_concat(name) FROM clients_local"), "Sin cédula");

  fail_reads_of("suppliers_local", "name");
  const auto suppliers =
      call("bulk_import_suppliers", Json{{"items", Json::array({Json{{"name", "Distribuidora"}}})}});
  allow_reads();
  // The supplier report also fills error_rows, with the message free of its "Fila 1:" prefix,
  // while the client report leaves that list empty.
  EXPECT_EQ(suppliers.json,
            "{\"created\":0,\"skipped\":1,\"errors\":[\"Fila 1: Error consultando proveedores: la base de datos no autorizó la operación.\"],\"error_rows\":[{\"row\":1,\"message\":\"Error consultando "
            "proveedores: la base de datos no autorizó la operación.\",\"kind\":\"error\"}]}");
  EXPECT_EQ(count("suppliers_local"), 0);
}

// Read as company 0, the import would be refused as signed out.
TEST_F(ImportPeopleTest, AnUnreadableSessionImportsNothing) {
  const Json items{{"items", Json::array({Json{{"name", "Alguien"}}})}};
  for (const char* command : {"bulk_import_clients", "bulk_import_suppliers"}) {
    // Both tables are compared for each command, so a row written into the wrong one would show as
    // well.
    expect_refused_while_unreadable({command, "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."}, command, items,
                                    {"clients_local", "suppliers_local"});
  }
}

// The refusals pile up without being undone, which shows their order: a malformed item is reported
// first, then the permission, then the session. After sign_in(0) the session stays without a
// company, yet once the permissions are gone the message is about the permission.
TEST_F(ImportPeopleTest, EmptyImportsAndRefusals) {
  for (const char* command : {"bulk_import_clients", "bulk_import_suppliers"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, Json{{"items", Json::array()}}).json,
              "{\"created\":0,\"skipped\":0,\"errors\":[],\"error_rows\":[]}");
  }
  const Json items{{"items", Json::array({Json{{"name", "Alguien"}}})}};
  const std::string before = dump({"clients_local", "suppliers_local"});
  sign_in(0);
  EXPECT_EQ(refused("bulk_import_clients", items), "Sin sesión activa");
  EXPECT_EQ(refused("bulk_import_suppliers", items), "Sin sesión activa");
  exec("DELETE FROM permissions WHERE 1");
  EXPECT_EQ(refused("bulk_import_clients", items), "No tienes permiso para importar clientes.");
  EXPECT_EQ(refused("bulk_import_suppliers", items), "No tienes permiso para importar proveedores.");
  // The item 5 is reported although permission and session are both gone by now, so arguments are
  // decoded before either is looked at.
  EXPECT_EQ(refused("bulk_import_clients", Json{{"items", Json::array({5})}}),
            "Dato inválido en «items[0]» del comando bulk_import_clients: se esperaba un objeto y llegó un número");
  EXPECT_EQ(dump({"clients_local", "suppliers_local"}), before);
}

}  // namespace
}  // namespace mq
