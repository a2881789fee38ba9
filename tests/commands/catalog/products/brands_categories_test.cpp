// Brands and categories through the command road: provisional ids, the
// outbox rows of every change with their exact payload text and hash.
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// What differs between brands and categories, so that one test body can run over both and a
// difference in behaviour shows up as a failure under the table's name.
struct Family {
  const char* table;
  const char* create;
  const char* update;
  const char* remove;
  const char* list;
  const char* created_type;
  // The member of the creation payload that carries the provisional id. Update and delete payloads
  // use remote_id for both families.
  const char* id_member;
  const char* prefix;  // of the update and delete types
  const char* not_found;
};

const Family kFamilies[] = {
    {"brands", "create_brand", "update_brand", "delete_brand", "get_brands", "brand.created", "local_brand_id",
     "brand", "Marca no encontrada o ya eliminada"},
    {"categories", "create_category", "update_category", "delete_category", "get_categories", "category.created",
     "local_category_id", "category", "Categoría no encontrada o ya eliminada"},
};

class BrandsCategoriesTest : public testing::ShopFixture {
 protected:
  // The device id is fixed because each queued event carries it and the creation test compares it
  // literally.
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_add", "products_edit", "products_delete"});
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', "
         "'0f0e0d0c-0b0a-4000-8000-000000000001', 'x')");
  }
  std::string events() { return dump({"sync_events"}); }
};

// A creation writes a row with a negative provisional id and one pending event. The existing row
// with id 8 does not affect the count, which starts at -1 and goes down. A repeated name is
// accepted and gets its own id, -2.
TEST_F(BrandsCategoriesTest, CreationWritesTheRowAndItsPushedEvent) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.table);
    exec(std::string("INSERT INTO ") + f.table + " (remote_id, empresa_id, name, updated_at) VALUES (8, 1, 'Ocho', 'x')");
    const auto first = call(f.create, Json{{"name", "  Ñandú Café "}});
    ASSERT_TRUE(first.ok) << first.json;
    // The name is trimmed at both ends, while its inner space and its accents stay as they are,
    // unescaped.
    EXPECT_EQ(first.json, "{\"id\":-1,\"name\":\"Ñandú Café\"}");
    EXPECT_EQ(ok(f.create, Json{{"name", "Ñandú Café"}})["id"], -2);

    // Two events match by now. Ordering by payload puts the one with id -1 before the one with -2,
    // so the row read is known.
    const std::string where = std::string(" FROM sync_events WHERE type = '") + f.created_type + "' ORDER BY payload_json";
    const std::string payload = text_of("SELECT payload_json" + where);
    EXPECT_EQ(payload, std::string("{\"") + f.id_member + "\":-1,\"name\":\"Ñandú Café\"}");
    // The hash is taken over the stored text exactly as it is, so a change in member order or
    // spacing changes it too.
    EXPECT_EQ(text_of("SELECT payload_hash" + where), sha256sum_of(payload));
    // All three times equal the fixture's clock. The NULL columns are folded into a single 1,
    // because joining a NULL with || would make the whole text NULL.
    EXPECT_EQ(text_of("SELECT empresa_id || '|' || device_id || '|' || status || '|' || attempts || '|' || "
                      "occurred_at || '|' || created_at || '|' || updated_at || '|' || "
                      "(last_attempt_at IS NULL AND remote_id IS NULL AND error_message IS NULL)" + where),
                  std::string("1|0f0e0d0c-0b0a-4000-8000-000000000001|pending|0|") + kNowText + "|" + kNowText +
                      "|" + kNowText + "|1");
    // Two creations give two event ids and two entity ids: 2 + 2 = 4. Any repeated id would lower
    // the sum.
    EXPECT_EQ(int_of("SELECT COUNT(DISTINCT event_id) + COUNT(DISTINCT local_entity_id) FROM sync_events "
                     "WHERE type = '" + std::string(f.created_type) + "'"),
              4);
    // 36 characters is the length of a UUID in its usual text form.
    EXPECT_EQ(int_of("SELECT length(event_id) FROM sync_events LIMIT 1"), 36);
    EXPECT_EQ(text_of(std::string("SELECT updated_at FROM ") + f.table + " WHERE remote_id = -1"), kNowText);
  }
  // Brands and categories count their ids apart.
  EXPECT_EQ(count("brands", "remote_id = -1") + count("categories", "remote_id = -1"), 2);
}

TEST_F(BrandsCategoriesTest, RenameAndDeletionWriteTheirEvents) {
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.table);
    exec(std::string("INSERT INTO ") + f.table + " (remote_id, empresa_id, name, updated_at) VALUES (12, 1, 'Vieja', 'x')");
    EXPECT_EQ(json::write_text(ok(f.update, Json{{"id", 12}, {"name", " Nueva "}})), "{\"id\":12,\"name\":\"Nueva\"}");
    // Renaming to the name it already has is not skipped: it queues a second event with the same
    // payload.
    ok(f.update, Json{{"id", 12}, {"name", "Nueva"}});
    EXPECT_EQ(ok(f.remove, Json{{"id", 12}}), Json(nullptr));
    const std::string prefix = f.prefix;
    EXPECT_EQ(text_of("SELECT group_concat(payload_json, ' ') FROM (SELECT payload_json FROM sync_events WHERE "
                      "type = '" + prefix + ".updated' ORDER BY rowid)"),
              "{\"name\":\"Nueva\",\"remote_id\":12} {\"name\":\"Nueva\",\"remote_id\":12}");
    // Packs two counts into one number, 2 * 10 + 2 = 22. The entity ids differ although both
    // events are about row 12, so each event gets its own.
    EXPECT_EQ(int_of("SELECT COUNT(DISTINCT event_id) * 10 + COUNT(DISTINCT local_entity_id) FROM sync_events "
                     "WHERE type = '" + prefix + ".updated'"),
              22);
    const std::string deleted = text_of("SELECT payload_json FROM sync_events WHERE type = '" + prefix + ".deleted'");
    EXPECT_EQ(deleted, "{\"remote_id\":12}");
    EXPECT_EQ(text_of("SELECT payload_hash FROM sync_events WHERE type = '" + prefix + ".deleted'"),
              sha256sum_of(deleted));
    // Deletion keeps the row and stamps deleted_at.
    EXPECT_EQ(text_of(std::string("SELECT deleted_at FROM ") + f.table + " WHERE remote_id = 12"), kNowText);

    // From here on the row counts as deleted, so a rename and a second deletion both answer "not
    // found". Id 13 does not exist, yet a blank name gets the name's sentence: the name is checked
    // before the row is looked up. None of these refusals may add an event.
    const std::string before = dump({f.table, "sync_events"});
    EXPECT_EQ(refused(f.update, Json{{"id", 12}, {"name", "Otra"}}), f.not_found);
    EXPECT_EQ(refused(f.remove, Json{{"id", 12}}), f.not_found);
    EXPECT_EQ(refused(f.update, Json{{"id", 13}, {"name", "   "}}), "El nombre no puede estar vacío");
    EXPECT_EQ(refused(f.create, Json{{"name", "\t"}}), "El nombre no puede estar vacío");
    EXPECT_EQ(dump({f.table, "sync_events"}), before);
  }
}

// The lowest id belongs to a deleted row of company 2, and the next one is still -4. The count
// covers the whole table, so filtering it by company or by live rows would hand out an id already
// in use.
TEST_F(BrandsCategoriesTest, DeletedProvisionalIdsAreNeverHandedOutAgain) {
  exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at, deleted_at) VALUES (-3, 2, 'Borrada', 'x', 'x')");
  EXPECT_EQ(ok("create_brand", Json{{"name", "Nueva"}})["id"], -4);
}

TEST_F(BrandsCategoriesTest, ListsAreLiveRowsOfTheCompanyInByteOrder) {
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at, deleted_at) VALUES "
       "(1, 1, 'bebidas', 'x', NULL), (2, 1, 'Lácteos', 'x', NULL), (3, 1, 'Aseo', 'x', 'x'), (4, 2, 'Ajena', 'x', NULL)");
  // In byte order a capital "L" comes before a small "b", so "Lácteos" precedes "bebidas"; an
  // alphabetical order would reverse them. The deleted row and the one of company 2 are left out.
  EXPECT_EQ(call("get_categories").json, "[{\"id\":2,\"name\":\"Lácteos\"},{\"id\":1,\"name\":\"bebidas\"}]");
  // Without a session the lists answer an empty array, while the commands that write are refused.
  sign_out();
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.table);
    EXPECT_EQ(ok(f.list), Json::array());
    EXPECT_EQ(refused(f.create, Json{{"name", "X"}}), "No hay sesión activa");
    EXPECT_EQ(refused(f.update, Json{{"id", 1}, {"name", "X"}}), "No hay sesión activa");
    EXPECT_EQ(refused(f.remove, Json{{"id", 1}}), "No hay sesión activa");
  }
}

// Deleting the brand does not clear the reference: the product still holds brand_id 5 afterwards.
TEST_F(BrandsCategoriesTest, DeletingABrandInUseKeepsItsProducts) {
  exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Usada', 'x')");
  seed_product(1, "Con marca");
  exec("UPDATE products_local SET brand_id = 5");
  ok("delete_brand", Json{{"id", 5}});
  EXPECT_EQ(int_of("SELECT brand_id FROM products_local"), 5);
}

TEST_F(BrandsCategoriesTest, FailedStatementsAnswerTheirFamilysTextAndWriteNothing) {
  struct Case {
    const char* table;
    const char* command;
    Json args;
    const char* sentence;
  };
  const Case cases[] = {
      {"brands", "create_brand", Json{{"name", "Nueva"}}, "Error al crear marca: sin disco"},
      {"brands", "update_brand", Json{{"id", 5}, {"name", "Otra"}}, "Error al actualizar marca: sin disco"},
      {"brands", "delete_brand", Json{{"id", 5}}, "Error al eliminar marca: sin disco"},
      {"categories", "create_category", Json{{"name", "Nueva"}}, "Error al crear categoría: sin disco"},
      {"categories", "update_category", Json{{"id", 5}, {"name", "Otra"}},
       "Error al actualizar categoría: sin disco"},
      {"categories", "delete_category", Json{{"id", 5}}, "Error al eliminar categoría: sin disco"},
  };
  // Both rows go in before any trigger exists, since the insert trigger would reject them too.
  exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Marca', 'x')");
  exec("INSERT INTO categories (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Categoría', 'x')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string table = c.table;
    exec("CREATE TRIGGER fails_insert BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    // This one also stops the delete commands, because a deletion is an update of deleted_at.
    exec("CREATE TRIGGER fails_update BEFORE UPDATE ON " + table + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    // The events are part of the comparison: a change that failed must not be announced.
    const std::string before = dump({"brands", "categories", "sync_events"});
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    EXPECT_EQ(dump({"brands", "categories", "sync_events"}), before);
    // Three cases in a row use the same table, and the trigger names repeat, so both must go
    // before the next round.
    exec("DROP TRIGGER fails_insert");
    exec("DROP TRIGGER fails_update");
  }
}

TEST_F(BrandsCategoriesTest, AnUnreadableProvisionalIdCreatesNothing) {
  for (const auto& f : kFamilies) {
    // A guessed id could take one the table already holds.
    expect_refused_while_unreadable(
        {f.table, f.table, "remote_id",
         std::string("Error consultando ids provisionales: la base de datos no autorizó la operación.")},
        f.create, Json{{"name", "Nueva"}}, {"brands", "categories", "sync_events"});
  }
}

// A signed-out list answers an empty array, so a session that fails to read could easily pass for
// that. The list and the creation must both report the read error instead.
TEST_F(BrandsCategoriesTest, AnUnreadableSessionIsAnErrorNotAnEmptyCompany) {
  for (const auto& f : kFamilies) {
    for (const auto& [name, args] : {std::pair<const char*, Json>{f.list, Json::object()},
                                     {f.create, Json{{"name", "Nueva"}}}}) {
      expect_refused_while_unreadable({name, "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."}, name, args,
                                      {"brands", "categories", "sync_events"});
    }
  }
}

TEST_F(BrandsCategoriesTest, AFailedEventLeavesNoNewRow) {
  // Only the event's insert fails here; the brand or category itself can be written. The two must
  // stand or fall together, or a change would stay on this device with no event to push it.
  exec("CREATE TRIGGER refuse_events BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  exec("INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (5, 1, 'Marca', 'x')");
  const std::string before = dump({"brands", "categories", "sync_events"});
  // The creation's sentence does not name the event type, while those of the rename and the
  // deletion do.
  EXPECT_EQ(refused("create_category", Json{{"name", "Nueva"}}), "Error al encolar evento: sin espacio");
  EXPECT_EQ(refused("update_brand", Json{{"id", 5}, {"name", "Otra"}}),
            "Error al encolar evento brand.updated: sin espacio");
  EXPECT_EQ(refused("delete_brand", Json{{"id", 5}}), "Error al encolar evento brand.deleted: sin espacio");
  EXPECT_EQ(dump({"brands", "categories", "sync_events"}), before);
}

}  // namespace
}  // namespace mq
