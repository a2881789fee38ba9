// bulk_import_suppliers through the command road.
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Sends batches of supplier rows through bulk_import_suppliers, then compares both the answer and
// what is left in suppliers_local. SetUp signs in and grants permissions on top of the shop
// fixture; each test then prepares the table with direct SQL before its call. A row that cannot be
// stored is counted and reported under its one-based position, while the other rows of the batch
// are still written.
class ImportSuppliersTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"Customers_add", "Purchases_add"});
  }
};

TEST_F(ImportSuppliersTest, SupplierRowsTrimAndCompareNames) {
  exec("INSERT INTO suppliers_local (local_id, empresa_id, name, dni, updated_at) VALUES ('s1', 1, 'Distribuidora ABC', "
       "'0990000000001', 'x')");
  // Row 1 differs from s1 only in letter case, row 2 brings a new name with s1's dni, and row 5
  // has no name. Rows 3, 4 and 6 remain, hence 3 created and 3 skipped.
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
  // The email of spaces becomes NULL, while ' Loja ' and ' 05 ' are stored trimmed. Largo gives a
  // dni without a dniKind and gets 06; Sin id has no dni, so its kind stays NULL.
  EXPECT_EQ(text_of("SELECT group_concat(name || '|' || COALESCE(dni, 'NULL') || '|' || COALESCE(dni_kind, 'NULL') || "
                    "'|' || COALESCE(email, 'NULL') || '|' || COALESCE(city, 'NULL') || '|' || sync_status, '\n') FROM "
                    "(SELECT * FROM suppliers_local WHERE local_id != 's1' ORDER BY rowid)"),
            "Sin id|NULL|NULL|NULL|Loja|local\nCon id|1712345678|05|NULL|NULL|local\nLargo|ABC|06|NULL|NULL|local");
}

TEST_F(ImportSuppliersTest, AFailedInsertSkipsOnlyItsRow) {
  // The abort comes from the database itself and hits the first row, so Sano shows that the batch
  // goes on after a failed insert.
  exec("CREATE TRIGGER refuse_x BEFORE INSERT ON suppliers_local WHEN NEW.name = 'X-roto' "
       "BEGIN SELECT RAISE(ABORT, 'rechazado'); END");
  const Json answer = ok("bulk_import_suppliers", Json{{"items", Json::array({
      Json{{"name", "X-roto"}}, Json{{"name", "Sano"}}})}});
  // The errors entry has the row prefix and a closing full stop; the error_rows message has
  // neither, since its row number is a separate member.
  EXPECT_EQ(json::write_text(answer),
            "{\"created\":1,\"skipped\":1,\"errors\":[\"Fila 1: Error guardando el proveedor: rechazado.\"],"
            "\"error_rows\":[{\"row\":1,\"message\":\"Error guardando el proveedor: rechazado\",\"kind\":\"error\"}]}");
}

}  // namespace
}  // namespace mq
