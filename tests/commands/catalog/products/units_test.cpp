// Units and sub-units through the command road, with their outbox events.
#include <gtest/gtest.h>

#include <string>

#include "core/json/writer.hpp"
#include "support/shop_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// Tests start signed in, with the product permissions, which are the ones the unit commands are
// run under here. Those about a missing session sign out themselves.
class UnitsTest : public testing::ShopFixture {
 protected:
  void SetUp() override {
    ShopFixture::SetUp();
    sign_in();
    grant({"products_add", "products_edit", "products_delete"});
  }
  // The base is put into the statement as SQL text: "NULL" makes a unit without a base and "1" a
  // sub-unit of unit 1. The name goes between single quotes, so it must not hold one. Operator and
  // factor are left to the table's defaults, which get_units later shows as "*" and 1.0.
  void add_unit(std::int64_t id, const char* name, std::int64_t empresa_id = kCompany, const char* base = "NULL") {
    exec("INSERT INTO units_local (remote_id, empresa_id, name, base_unit, updated_at) VALUES (" +
         std::to_string(id) + ", " + std::to_string(empresa_id) + ", '" + name + "', " + base + ", 'x')");
  }
  // Each name is followed by a comma, so one comparison checks the order, the number and the names
  // of the rows.
  std::string names(const Json& list) {
    std::string out;
    for (const auto& u : list) out += u["name"].get<std::string>() + ",";
    return out;
  }
};

TEST_F(UnitsTest, CreationTrimsAndNumbersBelowTheWholeTable) {
  // Positive ids do not move the provisional ones: with 4 and 9 stored, the first unit made here
  // still gets -1.
  add_unit(4, "Kilo");
  add_unit(9, "Litro");
  const auto first = call("create_unit", Json{{"name", "  Caja  "}, {"shortName", "   "}});
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.json, "{\"id\":-1,\"name\":\"Caja\"}");
  // The expected text joins four values: NULL for the blank short name, 1 for "base_unit IS NULL",
  // then the operator "*" and the factor 1.0.
  EXPECT_EQ(text_of("SELECT COALESCE(short_name, 'NULL') || (base_unit IS NULL) || operator || operator_value "
                    "FROM units_local WHERE remote_id = -1"),
            "NULL1*1.0");
  // Another company's provisional unit shares the key: the next id goes below it.
  add_unit(-5, "Otra", 2);
  // A unit marked as deleted keeps its row, and so its id: the next one is -6, not -2.
  exec("UPDATE units_local SET deleted_at = 'x' WHERE remote_id = -5");
  EXPECT_EQ(ok("create_unit", Json{{"name", "Paca"}})["id"], -6);
}

TEST_F(UnitsTest, OperatorAndFactorRules) {
  // Without a base unit the operator and factor sent are ignored: "/" and 0 are stored as "*" and
  // 1.0, and the 0 is not refused.
  ok("create_unit", Json{{"name", "Base"}, {"operator", "/"}, {"operatorValue", 0}});
  EXPECT_EQ(text_of("SELECT operator || operator_value FROM units_local WHERE name = 'Base'"), "*1.0");
  // Base -1 is the unit just created. The operator " /" has a leading blank and is not taken as
  // "/", so "*" is stored, while the factor 2 is kept.
  ok("create_unit", Json{{"name", "Media"}, {"baseUnit", -1}, {"operator", " /"}, {"operatorValue", 2}});
  EXPECT_EQ(text_of("SELECT operator || operator_value || base_unit FROM units_local WHERE name = 'Media'"), "*2.0-1");
  // No unit 77 exists, and creation does not ask for it. The text reads as "/", then 12.0, then
  // 77.
  ok("create_unit", Json{{"name", "Docena"}, {"baseUnit", 77}, {"operator", "/"}, {"operatorValue", 12}});
  EXPECT_EQ(text_of("SELECT operator || operator_value || base_unit FROM units_local WHERE name = 'Docena'"), "/12.077");
  const std::string before = dump({"units_local"});
  // With a base unit the factor counts, so -2 is refused. The second name is only blanks and a
  // no-break space, which trimming leaves empty.
  EXPECT_EQ(refused("create_unit", Json{{"name", "Mala"}, {"baseUnit", -1}, {"operatorValue", -2}}),
            "La equivalencia debe ser un número mayor a cero");
  EXPECT_EQ(refused("create_unit", Json{{"name", " \u00a0 "}}), "El nombre no puede estar vacío");
  EXPECT_EQ(dump({"units_local"}), before);
}

TEST_F(UnitsTest, ListsAreOfTheCompanyAndInByteOrder) {
  add_unit(1, "kilo");
  add_unit(2, "Gramo", kCompany, "1");
  add_unit(3, "Arroba", kCompany, "1");
  add_unit(4, "Ajena", 2, "1");
  add_unit(5, "Borrada", kCompany, "1");
  exec("UPDATE units_local SET deleted_at = 'x' WHERE remote_id = 5");
  // In byte order capitals come before small letters, so "kilo" is last. The unit of company 2 and
  // the deleted one are left out.
  EXPECT_EQ(names(ok("get_units")), "Arroba,Gramo,kilo,");
  // The family of a sub-unit: its base first, then the sub-units of any company.
  EXPECT_EQ(names(ok("get_sub_units", Json{{"unitId", 2}})), "kilo,Ajena,Arroba,Gramo,");
  // Asking by the base itself gives the same family as asking by one of its sub-units.
  EXPECT_EQ(names(ok("get_sub_units", Json{{"unitId", 1}})), "kilo,Ajena,Arroba,Gramo,");
  // A base id without a row of its own still has a family, made of the sub-units that point to it.
  add_unit(10, "Hija de nadie", kCompany, "99");
  EXPECT_EQ(names(ok("get_sub_units", Json{{"unitId", 99}})), "Hija de nadie,");
  EXPECT_EQ(ok("get_sub_units", Json{{"unitId", 0}}), Json::array());
  const auto entry = call("get_units");
  EXPECT_NE(entry.json.find("{\"id\":3,\"name\":\"Arroba\",\"short_name\":null,\"base_unit\":1,\"operator\":\"*\","
                            "\"operator_value\":1.0}"),
            std::string::npos)
      << entry.json;
  // Signed out, the list is empty rather than refused, unlike the commands that change units.
  sign_out();
  EXPECT_EQ(ok("get_units"), Json::array());
}

TEST_F(UnitsTest, RenameWritesItsEventAndClearsTheShortName) {
  add_unit(3, "Kilo");
  // The edit below sends no short name, and the stored one is then cleared, not kept.
  exec("UPDATE units_local SET short_name = 'kg' WHERE remote_id = 3");
  EXPECT_EQ(json::write_text(ok("update_unit", Json{{"id", 3}, {"name", " Kilogramo "}})),
            "{\"id\":3,\"name\":\"Kilogramo\"}");
  EXPECT_EQ(text_of("SELECT COALESCE(short_name, 'NULL') FROM units_local WHERE remote_id = 3"), "NULL");
  // The payload carries the trimmed name and an explicit null for the short name, so the receiver
  // can tell that it was cleared.
  EXPECT_EQ(text_of("SELECT type || '|' || payload_json || '|' || status || '|' || occurred_at FROM sync_events"),
            std::string("unit.updated|{\"name\":\"Kilogramo\",\"remote_id\":3,\"short_name\":null}|pending|") +
                kNowText);
}

TEST_F(UnitsTest, DeletionRefusesLiveSubUnits) {
  add_unit(1, "Kilo");
  add_unit(2, "Gramo", kCompany, "1");
  const std::string before = dump({"units_local", "sync_events"});
  EXPECT_EQ(refused("delete_unit", Json{{"id", 1}}), "No se puede eliminar: la unidad tiene subunidades relacionadas.");
  EXPECT_EQ(dump({"units_local", "sync_events"}), before);
  // Once the sub-unit is deleted, its base has no live sub-units left, and the same deletion that
  // was refused above goes through.
  ok("delete_unit", Json{{"id", 2}});
  EXPECT_EQ(ok("delete_unit", Json{{"id", 1}}), Json(nullptr));
  // There is one event for each deletion that succeeded; the refused one left none.
  EXPECT_EQ(text_of("SELECT group_concat(payload_json, ' ') FROM sync_events WHERE type = 'unit.deleted'"),
            "{\"remote_id\":2} {\"remote_id\":1}");
  const std::string after = dump({"units_local", "sync_events"});
  // A deleted unit is no longer found by a second deletion or by a rename, and neither writes
  // another event.
  EXPECT_EQ(refused("delete_unit", Json{{"id", 1}}), "Unidad no encontrada o ya eliminada");
  EXPECT_EQ(refused("update_unit", Json{{"id", 1}, {"name", "Kilo"}}), "Unidad no encontrada o ya eliminada");
  EXPECT_EQ(dump({"units_local", "sync_events"}), after);
}

TEST_F(UnitsTest, WithoutACompanyChangesAreRefused) {
  // No unit 1 is stored, yet the refusals speak of the session: that check comes before the unit
  // is looked up.
  sign_out();
  for (const auto& [name, args] : {std::pair<const char*, Json>{"create_unit", Json{{"name", "Kilo"}}},
                                   {"update_unit", Json{{"id", 1}, {"name", "Kilo"}}},
                                   {"delete_unit", Json{{"id", 1}}}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(refused(name, args), "No hay sesión activa");
  }
}

TEST_F(UnitsTest, FailedStatementsAnswerTheirTextAndWriteNothing) {
  add_unit(3, "Kilo");
  struct Case {
    const char* label;
    const char* trigger;
    const char* command;
    Json args;
    const char* sentence;
  };
  // The trigger text is the middle part of a CREATE TRIGGER statement. The deletion fails on an
  // UPDATE trigger because delete_unit marks the row instead of removing it.
  const Case cases[] = {
      {"creation", "BEFORE INSERT ON units_local", "create_unit", Json{{"name", "Caja"}},
       "Error al crear unidad: sin disco"},
      {"rename", "BEFORE UPDATE ON units_local", "update_unit", Json{{"id", 3}, {"name", "Kilogramo"}},
       "Error al actualizar unidad: sin disco"},
      {"deletion", "BEFORE UPDATE ON units_local", "delete_unit", Json{{"id", 3}},
       "Error al eliminar unidad: sin disco"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // ABORT stops the statement with the given text, which must come back at the end of the
    // command's own sentence.
    exec(std::string("CREATE TRIGGER fails ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'sin disco'); END");
    const std::string before = dump({"units_local", "sync_events"});
    EXPECT_EQ(refused(c.command, c.args), c.sentence);
    EXPECT_EQ(dump({"units_local", "sync_events"}), before);
    // The trigger has the same name in each pass, so the next CREATE TRIGGER would fail if this
    // one were still there.
    exec("DROP TRIGGER fails");
  }
}

TEST_F(UnitsTest, AnUnreadableCheckChangesNothing) {
  add_unit(1, "Kilo");
  add_unit(2, "Gramo", kCompany, "1");
  // The braces hold a label, the table and column that cannot be read, and the sentence expected.
  // The command and its arguments follow, then the tables that must stay as they were.
  expect_refused_while_unreadable(
      {"provisional id", "units_local", "remote_id",
       "Error consultando ids provisionales: la base de datos no autorizó la operación."},
      "create_unit", Json{{"name", "Caja"}}, {"units_local", "sync_events"});
  // Kilo does have a sub-unit here. If the failed read were taken as "no sub-units", the deletion
  // would go through and leave Gramo without its base.
  expect_refused_while_unreadable(
      {"sub-units", "units_local", "base_unit",
       "Error consultando subunidades: la base de datos no autorizó la operación."},
      "delete_unit", Json{{"id", 1}}, {"units_local", "sync_events"});
}

// Company 0 would list no units and refuse a change as signed out: an
// unreadable session is answered as what it is.
TEST_F(UnitsTest, AnUnreadableSessionIsAnErrorNotAnEmptyCompany) {
  add_unit(1, "Kilo");
  for (const auto& [name, args] : {std::pair<const char*, Json>{"get_units", Json::object()},
                                   {"create_unit", Json{{"name", "Caja"}}},
                                   {"update_unit", Json{{"id", 1}, {"name", "Kilogramo"}}},
                                   {"delete_unit", Json{{"id", 1}}}}) {
    expect_refused_while_unreadable({name, "auth_session", "empresa_id", "Error leyendo la sesión: la base de datos no autorizó la operación."}, name, args,
                                    {"units_local", "sync_events"});
  }
}

TEST_F(UnitsTest, AFailedEventUndoesTheRename) {
  add_unit(3, "Kilo");
  // Only the insertion of the event fails, not the change of the unit. The equal dumps show that
  // the rename and its event are kept together or not at all.
  exec("CREATE TRIGGER refuse_events BEFORE INSERT ON sync_events BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  const std::string before = dump({"units_local", "sync_events"});
  EXPECT_EQ(refused("update_unit", Json{{"id", 3}, {"name", "Kilogramo"}}),
            "Error al encolar evento unit.updated: sin espacio");
  EXPECT_EQ(dump({"units_local", "sync_events"}), before);
}

}  // namespace
}  // namespace mq
