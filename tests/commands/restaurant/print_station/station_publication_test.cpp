// The station's profiles, the printers it publishes per warehouse and its
// offline notice, against the fake cloud.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "commands/restaurant/print_station/station_fixture.hpp"
#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

// Runs the station commands against a scripted cloud and checks both sides of the result: the
// requests that were posted and the times left in the local profile rows. A test seeds profiles
// and mappings, sets the cloud's reply, calls the command and then reads the traffic through
// posted and the stamps through published_at. Both helpers see everything since the test began, so
// tests that call a command more than once pick requests by position or by count. Injected
// database faults are lifted before the profile rows are read back.
class StationPublicationTest : public StationFixture {
 protected:
  // The printer name is quoted here, but warehouse_id and type are pasted in as SQL text, so a
  // caller passes "NULL" or "'comandas'" with its own quotes. The area is inserted with OR IGNORE
  // so that several mappings may share one logical id. The four margins are all different, so two
  // swapped sides would show in the published values.
  void add_mapping(std::int64_t logical_id, const char* printer, const char* warehouse_id, const char* type) {
    exec(fmt::format("INSERT OR IGNORE INTO logical_printers_local (remote_id, empresa_id, name, updated_at) VALUES "
                     "({0}, 1, 'Área {0}', 'x')",
                     logical_id));
    exec(fmt::format("INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, paper_width_mm, "
                     "content_width_mm, margin_top_mm, margin_right_mm, margin_bottom_mm, margin_left_mm, "
                     "scale_percent, warehouse_id, tipo_impresora, updated_at) VALUES ({}, '{}', 58, 48.5, 1, 2, "
                     "3, 4.25, 90, {}, {}, 'x')",
                     logical_id, printer, warehouse_id, type));
  }
  std::vector<RecordedRequest> posted(const char* path) { return cloud.requests("POST", path); }
  // Joins the stamps of all the warehouse's profiles into one text. group_concat skips nulls, so
  // COALESCE turns an unset stamp into the word NULL; without it an unpublished profile would
  // vanish from the answer.
  std::string published_at(std::int64_t warehouse_id) {
    return text_of(fmt::format("SELECT group_concat(COALESCE(last_published_at, 'NULL')) FROM station_profiles_local "
                               "WHERE warehouse_id = {}",
                               warehouse_id));
  }
};

TEST_F(StationPublicationTest, EachServedWarehousePublishesItsComandaPrinters) {
  // Warehouse 7 is inserted before 3, yet 3 is expected first below, so the order of sending does
  // not follow insertion. The 0 makes the profile of warehouse 5 inactive, and it must get no
  // request.
  add_profile(7, "dev-b");
  add_profile(3, "dev-a");
  add_profile(5, "dev-c", 0);
  add_mapping(11, "Cocina", "3", "'comandas'");
  // A mapping with no warehouse counts for each served warehouse, and the 0 on the next one means
  // the same. The missing type is published as "comandas", as the full dump below shows.
  add_mapping(12, "Caja", "NULL", "NULL");
  add_mapping(13, "Barra", "0", "'tickets_venta'");
  // Three mappings warehouse 3 must not publish: one for pre-bills, one whose printer name is only
  // spaces, and one that belongs to warehouse 7.
  add_mapping(14, "Precuentas", "3", "'precuenta'");
  add_mapping(15, "   ", "3", "'comandas'");
  add_mapping(16, "Otra bodega", "7", "'comandas'");
  // Written directly because add_mapping would create the area too. Logical id 0 and an id without
  // a row in logical_printers_local are both left out of the list.
  exec("INSERT INTO printer_mappings_local (logical_printer_id, os_printer_name, warehouse_id, updated_at) VALUES "
       "(0, 'Sin id', 3, 'x'), (99, 'Sin área', 3, 'x')");
  cloud.script("POST", "/station/printers", FakeReply::status(204));
  EXPECT_TRUE(ok("publish_station_printers").is_null());
  const auto sent = posted("/station/printers");
  ASSERT_EQ(sent.size(), 2u);
  const json::Json first = sent[0].json();
  EXPECT_EQ(first["warehouse_id"], 3);
  EXPECT_EQ(first["device_id"], "dev-a");
  std::vector<std::int64_t> logical;
  for (const auto& p : first["printers"]) logical.push_back(p["impresora_logica_id"].get<std::int64_t>());
  // Sorted first, so the check is about which printers are published and not about their order in
  // the list.
  std::sort(logical.begin(), logical.end());
  EXPECT_EQ(logical, (std::vector<std::int64_t>{11, 12, 13}));
  for (const auto& p : first["printers"]) {
    if (p["impresora_logica_id"] == 12) {
      // Comparing the whole text also fixes the key names and the number types: margins go out as
      // decimals (1 becomes 1.0), while the paper width and the scale stay integers.
      EXPECT_EQ(p.dump(), R"({"content_width_mm":48.5,"impresora_logica_id":12,"margin_bottom_mm":3.0,)"
                          R"("margin_left_mm":4.25,"margin_right_mm":2.0,"margin_top_mm":1.0,)"
                          R"("nombre_sistema_impresora":"Caja","paper_width_mm":58,"scale_percent":90,)"
                          R"("tipo_impresora":"comandas"})");
    }
  }
  EXPECT_EQ(sent[1].json()["warehouse_id"], 7);
  // Warehouse 7 gets its own printer 16 and the two shared ones, 12 and 13.
  EXPECT_EQ(sent[1].json()["printers"].size(), 3u);
  EXPECT_EQ(sent[1].header("authorization"), std::string("Bearer ") + kCloudToken);
  EXPECT_EQ(published_at(3), kNowText);
  EXPECT_EQ(published_at(5), "NULL");
}

TEST_F(StationPublicationTest, RefusedAndEmptyPublicationsAnswerTheirCounts) {
  add_profile(3, "dev-a");
  add_profile(7, "dev-a");
  add_mapping(11, "Cocina", "3", "'comandas'");
  // The reply depends on the warehouse in the body, so 3 fails while 7 succeeds in the same run. A
  // failed warehouse does not stop the next one.
  cloud.route("POST", "/station/printers", [](const RecordedRequest& r) {
    return r.json()["warehouse_id"] == 3 ? FakeReply::status(500) : FakeReply::status(200);
  });
  // Warehouse 7 published an empty list in this same run, but the answer speaks only of the failed
  // one: a failure takes precedence over the warning about empty lists.
  EXPECT_EQ(refused("publish_station_printers"),
            "No se pudo sincronizar 1 sucursal(es) con la nube. Se reintenta automáticamente.");
  // A warehouse without printers is still sent, with an empty array, and is stamped as published.
  EXPECT_EQ(posted("/station/printers").at(1).json()["printers"], json::Json::array());
  EXPECT_EQ(published_at(3), "NULL");
  EXPECT_EQ(published_at(7), kNowText);

  // Now both warehouses are accepted, so the empty list of warehouse 7 is what remains to report.
  // The command answers with a refusal even though both publications went through and were
  // stamped.
  cloud.route("POST", "/station/printers", [](const RecordedRequest&) { return FakeReply::status(200); });
  EXPECT_EQ(refused("publish_station_printers"),
            "Este equipo no publicó ninguna impresora para 1 sucursal(es): las comandas tomadas desde la web o el "
            "celular NO llegarán aquí. Asigne una impresora a cada área en Configuración → Impresoras.");
  EXPECT_EQ(published_at(3), kNowText);
}

// An empty list switches the warehouse's printers off in the cloud, so a
// list that cannot be read is not sent: it counts as a failed warehouse.
TEST_F(StationPublicationTest, AnUnreadableMappingListPublishesNothing) {
  add_profile(3, "dev-a");
  add_mapping(11, "Cocina", "3", "'comandas'");
  cloud.script("POST", "/station/printers", FakeReply::status(204));
  // The fault is on reading the printer name column, so the profiles can still be read and the
  // command gets as far as the mappings of warehouse 3.
  fail_reads_of("printer_mappings_local", "os_printer_name");
  const std::string answer = refused("publish_station_printers");
  allow_reads();
  EXPECT_EQ(answer, "No se pudo sincronizar 1 sucursal(es) con la nube. Se reintenta automáticamente.");
  EXPECT_TRUE(posted("/station/printers").empty());
  EXPECT_EQ(published_at(3), "NULL");
}

// Which stations are served is read honestly: a read that fails refuses
// naming it, never publishes to fewer stations (or none) as if done.
TEST_F(StationPublicationTest, AnUnreadableTargetListRefusesNamingIt) {
  add_mapping(11, "Cocina", "3", "'comandas'");
  cloud.script("POST", "/station/printers", FakeReply::status(204));
  // The order of the cases matters, since their rows add up. The first needs a database without
  // profiles, and the profile the second one adds is still there for the third, whose setup is
  // therefore empty.
  const struct {
    const char* label;
    std::function<void()> setup;
    const char* statement;
    const char* context;
  } cases[] = {
      {"the current station, without profiles", [&] { set_current_station("1", "3", "'dev-z'"); },
       "FROM client_printer_config_local WHERE id = 1", "Error leyendo la impresora del equipo"},
      {"the active profiles' count", [&] { add_profile(3, "dev-a"); },
       "SELECT COUNT(*) FROM station_profiles_local", "Error contando las estaciones activas"},
      {"the active profiles", [] {}, "SELECT warehouse_id, device_id FROM station_profiles_local",
       "Error leyendo los perfiles de estación"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.setup();
    std::string sentence;
    {
      // The inner block ends the fault as soon as the command has answered, so it covers this one
      // call and the next case starts with a working database.
      FailingStatement failing(database(), c.statement);
      sentence = refused("publish_station_printers");
    }
    EXPECT_EQ(sentence, std::string(c.context) + ": " + db::kWriteFaultMessage);
    EXPECT_TRUE(posted("/station/printers").empty());
  }
}

// The publication's time is only shown: a stamp that cannot be written
// leaves the older time and the publication done.
TEST_F(StationPublicationTest, AStampThatFailsLeavesThePublicationDone) {
  add_profile(3, "dev-a");
  add_profile(7, "dev-b");
  add_mapping(11, "Cocina", "3", "'comandas'");
  add_mapping(16, "Barra", "7", "'comandas'");
  cloud.script("POST", "/station/printers", FakeReply::status(204));
  // Only the first write fails. Warehouse 3 is served first and loses its stamp, while warehouse 7
  // still gets one, which shows that the loop goes on after the failure.
  db::WriteFaults faults{.fail_at = 1};
  {
    // The lock is held just long enough to arm the connection and is released at the end of the
    // block, before the command runs.
    auto guard = database().lock();
    db::arm_write_faults(&guard.conn(), &faults);
  }
  const auto answer = call("publish_station_printers");
  // Disarmed before the checks because the faults object lives on this test's stack and must not
  // stay registered on the connection.
  db::arm_write_faults(nullptr, nullptr);
  EXPECT_TRUE(answer.ok) << answer.json;
  // Makes sure the write that failed was the stamp; otherwise the test could pass on a fault in
  // some other statement.
  EXPECT_NE(faults.failed_sql.find("last_published_at"), std::string::npos) << faults.failed_sql;
  EXPECT_EQ(posted("/station/printers").size(), 2u);
  EXPECT_EQ(published_at(3), "NULL");
  EXPECT_EQ(published_at(7), kNowText);
}

TEST_F(StationPublicationTest, WithoutProfilesTheCurrentStationIsTheOnlyTarget) {
  cloud.script("POST", "/station/printers", FakeReply::status(200));
  // The cloud refuses the offline notice, yet the command below must still answer ok: a notice
  // that fails is not reported to the caller.
  cloud.script("POST", "/station/offline", FakeReply::status(500));
  struct Case { const char* label; std::function<void()> setup; std::size_t targets; };
  // Each setup adds to the earlier ones. The inactive profile of the fourth case is still present
  // in the last, so an inactive profile does not keep the current station from being used.
  const Case cases[] = {
      {"no station at all", [] {}, 0},
      {"a station without device", [&] { set_current_station("1", "4", "NULL"); }, 0},
      {"a station without warehouse", [&] { set_current_station("1", "NULL", "'dev-z'"); }, 0},
      {"only inactive profiles", [&] { add_profile(9, "dev-y", 0); }, 0},
      {"the current station", [&] { set_current_station("1", "4", "'dev-z'"); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.setup();
    const std::size_t before = cloud.requests().size();
    ok("station_set_offline");
    (void)call("publish_station_printers");
    // Requests pile up over the cases, so the difference is checked: each target gets one offline
    // notice and one printer list. The publication's own answer is ignored above because no
    // mapping exists here, and an empty list is answered with a refusal.
    ASSERT_EQ(cloud.requests().size() - before, 2 * c.targets);
    if (c.targets == 1) {
      for (const char* path : {"/station/offline", "/station/printers"}) {
        const json::Json body = posted(path).back().json();
        EXPECT_EQ(body["warehouse_id"], 4);
        EXPECT_EQ(body["device_id"], "dev-z");
      }
    }
  }
}

TEST_F(StationPublicationTest, NoTokenSendsNothing) {
  add_profile(3, "dev-a");
  // Without a token both commands answer success with null, even though an active profile is
  // waiting.
  forget_cloud_token();
  EXPECT_TRUE(ok("publish_station_printers").is_null());
  EXPECT_TRUE(ok("station_set_offline").is_null());
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(StationPublicationTest, DeactivationReachesEveryDeviceAndListsThemLast) {
  add_warehouse(3);
  add_warehouse(4);
  add_profile(7, "dev-b");
  add_profile(3, "dev-a");
  add_profile(3, "dev-c");
  add_profile(4, "dev-b", 1, "EST-2", 2);
  add_profile(5, "dev-a", 0);
  set_current_station("1", "3", "'dev-a'");
  // The current station is the very warehouse and device being deactivated. Its row is saved here
  // to prove that deactivating the profile leaves it untouched.
  const std::string current = dump({"client_printer_config_local"});
  EXPECT_TRUE(ok("deactivate_station_profile", {{"warehouseId", 3}}).is_null());
  const json::Json list = ok("list_station_profiles");
  ASSERT_EQ(list.size(), 5u);
  // Active profiles come first, by warehouse (4, then 7), followed by the inactive ones: the two
  // of warehouse 3 and the already inactive 5.
  EXPECT_EQ(list[0]["warehouse_id"], 4);
  EXPECT_EQ(list[0]["warehouse_name"], nullptr);  // the warehouse of another company
  // Warehouse 7 was never added to the local table, so its name is null but the profile is still
  // listed. Its updated_at keeps the seeded time because the deactivation did not touch it.
  EXPECT_EQ(list[1].dump(), R"({"id":1,"empresa_id":1,"warehouse_id":7,"warehouse_name":null,"device_id":"dev-b",)"
                            R"("codigo_estacion":"EST-1","is_active":true,"last_published_at":null,)"
                            R"("updated_at":"2025-01-01T00:00:00+00:00"})");
  // Both devices of warehouse 3 are switched off by the one call, which names only the warehouse,
  // and both get the new time.
  for (int i : {2, 3}) {
    EXPECT_EQ(list[i]["warehouse_id"], 3);
    EXPECT_EQ(list[i]["warehouse_name"], "Bodega 3");
    EXPECT_EQ(list[i]["is_active"], false);
    EXPECT_EQ(list[i]["updated_at"], kNowText);
  }
  EXPECT_EQ(list[4]["warehouse_id"], 5);
  EXPECT_EQ(dump({"client_printer_config_local"}), current);
}

}  // namespace
}  // namespace mq::testing
