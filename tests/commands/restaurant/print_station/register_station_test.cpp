// Registering this desktop as a print station against the fake cloud: the
// request, what each answer stores, and the answers that store nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "commands/restaurant/print_station/station_fixture.hpp"
#include "platform/secrets.hpp"
#include "support/failing_statement.hpp"

namespace mq::testing {
namespace {

constexpr const char* kStationToken = "st-secret-123";

// Wraps the station fields in the "estacion" object that the registration answer carries.
json::Json station_answer(json::Json station) { return json::Json{{"estacion", std::move(station)}}; }

// The answer that stores everything: empresa_id 1 is the signed-in company, without which the
// registration is refused.
json::Json full_station() {
  return station_answer({{"codigo_estacion", "EST-9"}, {"auth_token", kStationToken}, {"empresa_id", 1}});
}

// Both registration commands take the same argument and call the same cloud path. They differ in
// what they store: register_print_station writes the current station and the profile,
// ensure_station_profile the profile alone.
class RegisterStationTest : public StationFixture {
 protected:
  json::Json register_for(const char* command, std::int64_t warehouse_id = 2) {
    return ok(command, {{"warehouseId", warehouse_id}});
  }
  // Checks that the raw column does not contain the token, then returns it decrypted. A value that
  // cannot be decrypted becomes "<unreadable>", so it cannot pass for an empty credential.
  std::string stored_token(const std::string& sql) {
    const std::string stored = text_of(sql);
    EXPECT_EQ(stored.find(kStationToken), std::string::npos) << "kept in clear";
    return platform::unprotect_secret(stored).value_or("<unreadable>");
  }
};

TEST_F(RegisterStationTest, TheFullRegistrationStoresTheCurrentStationAndItsProfile) {
  cloud.script("POST", "/station/register", FakeReply::json(201, full_station()));
  const json::Json answer = register_for("register_print_station");
  EXPECT_EQ(answer.dump(), fmt::format(R"({{"device_id":"{}","codigo_estacion":"EST-9","empresa_id":1,)"
                                       R"("warehouse_id":2}})",
                                       kDeviceId));
  // The command needs one request only, even though it fills two tables.
  const auto sent = cloud.requests("POST", "/station/register");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, fmt::format(R"({{"device_id":"{}","nombre_estacion":"Escritorio Merquelia",)"
                                      R"("readiness_required":true,"warehouse_id":2}})",
                                      kDeviceId));
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kCloudToken);
  // In SQL a NULL operand makes the whole || expression NULL, so this comparison also proves that
  // no column was left empty.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || warehouse_id || '|' || device_id || '|' || codigo_estacion || '|' "
                    "|| updated_at FROM client_printer_config_local WHERE id = 1"),
            fmt::format("1|2|{}|EST-9|{}", kDeviceId, kNowText));
  EXPECT_EQ(stored_token("SELECT auth_token FROM client_printer_config_local"), kStationToken);
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || warehouse_id || '|' || codigo_estacion || '|' || is_active FROM "
                    "station_profiles_local"),
            "1|2|EST-9|1");
  EXPECT_EQ(stored_token("SELECT auth_token FROM station_profiles_local"), kStationToken);

  // The credential is never answered nor logged.
  EXPECT_EQ(call("list_station_profiles").json.find(kStationToken), std::string::npos);
  // The whole log is read, so a token written at any step of the registration would be found.
  std::ifstream log(app().log_dir / "merquelia.log", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged.find(kStationToken), std::string::npos);
}

TEST_F(RegisterStationTest, AProfileRegistrationLeavesTheCurrentStationAndKeepsTheProfilesCompany) {
  set_current_station("1", "5", "'other-device'");
  // An inactive profile for the same warehouse and device, under company 77, so the registration
  // has to update a row instead of adding one.
  add_profile(2, kDeviceId, 0, "EST-OLD", 77);
  exec("UPDATE station_profiles_local SET last_published_at = '2025-02-01T00:00:00+00:00'");
  cloud.script("POST", "/station/register",
               FakeReply::json(200, station_answer({{"empresa_id", 1}, {"codigo_estacion", 5}})));
  // Taken after the setup, so the comparison below sees only what the command itself changes.
  const std::string current = dump({"client_printer_config_local"});
  // The cloud sent the number 5 as the code. It is not text, so it counts as no code: null in the
  // answer and NULL in the row.
  EXPECT_EQ(register_for("ensure_station_profile")["codigo_estacion"], nullptr);
  EXPECT_EQ(dump({"client_printer_config_local"}), current);
  // The update keeps company 77 and the last publication, switches is_active from 0 to 1, replaces
  // EST-OLD with NULL and sets the new time.
  EXPECT_EQ(text_of("SELECT empresa_id || '|' || COALESCE(codigo_estacion, 'NULL') || '|' || is_active || '|' || "
                    "last_published_at || '|' || updated_at FROM station_profiles_local"),
            std::string("77|NULL|1|2025-02-01T00:00:00+00:00|") + kNowText);
  // Without a credential in the answer the empty text is kept, protected.
  EXPECT_EQ(stored_token("SELECT auth_token FROM station_profiles_local"), "");
}

TEST_F(RegisterStationTest, RefusedAnswersStoreNothing) {
  struct Case {
    const char* label;
    std::function<void()> setup;
    std::string error;  // a prefix when it ends with ": "
    // False where the fake cloud must not see a new request.
    bool sent = true;
  };
  // Replies are scripted with times(2) because each case runs both commands. An answer without
  // "estacion" is refused like a foreign company's, and so is the company "1" as text: its type
  // has to match, not just its digits.
  const Case cases[] = {
      {"no cloud token", [&] { forget_cloud_token(); }, "Sin sesión en la nube", false},
      {"no session", [&] { sign_out(); }, "La sesión de sincronización no está disponible.", false},
      {"401", [&] { cloud.script("POST", "/station/register", FakeReply::text(401, "no").times(2)); },
       "Error registrando estación (401, sin autorización)"},
      {"599", [&] { cloud.script("POST", "/station/register", FakeReply::status(599).times(2)); },
       "Error registrando estación (599, error del servidor)"},
      {"no JSON", [&] { cloud.script("POST", "/station/register", FakeReply::text(200, "<html>").times(2)); },
       "El texto recibido no es JSON válido (línea 1, columna "},
      {"no estacion", [&] { cloud.script("POST", "/station/register", FakeReply::json(200, {{"ok", true}}).times(2)); },
       "La estación pertenece a otra empresa."},
      {"another company",
       [&] {
         cloud.script("POST", "/station/register",
                      FakeReply::json(200, station_answer({{"empresa_id", 2}, {"auth_token", "t"}})).times(2));
       },
       "La estación pertenece a otra empresa."},
      {"company as text",
       [&] {
         cloud.script("POST", "/station/register",
                      FakeReply::json(200, station_answer({{"empresa_id", "1"}})).times(2));
       },
       "La estación pertenece a otra empresa."},
      {"closed port", [&] { set_base_url(FakeCloud::refused_base_url()); }, "Error de conexión: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Restores the session and address that an earlier case may have taken away; the setup then
    // breaks just one thing.
    sign_in_to_cloud();
    set_base_url(cloud.base_url());
    const std::size_t before = cloud.requests().size();
    c.setup();
    // Dumped after the setup, before either command runs.
    const std::string dumped = station_dump();
    for (const char* command : {"register_print_station", "ensure_station_profile"}) {
      const std::string error = refused(command, {{"warehouseId", 2}});
      // Cuts the error to the expected length, so a full sentence and a prefix are compared the
      // same way. What follows a matching prefix is shown only if the check fails.
      EXPECT_EQ(error.substr(0, c.error.size()), c.error) << command << ": " << error;
    }
    EXPECT_EQ(station_dump(), dumped);
    if (!c.sent) EXPECT_EQ(cloud.requests().size(), before);
  }
  // A cut answer is named by the fault's position, never by the token read.
  sign_in_to_cloud();
  set_base_url(cloud.base_url());
  // The body stops inside the token's text, so a parser message that quoted the last piece read
  // would reveal it.
  cloud.script("POST", "/station/register",
               FakeReply::text(200, R"({"estacion":{"auth_token":"tok-secreto-9)").times(1));
  const std::string error = refused("register_print_station", {{"warehouseId", 2}});
  EXPECT_EQ(error.rfind("El texto recibido no es JSON válido (línea 1, columna ", 0), 0u) << error;
  EXPECT_EQ(error.find("secreto"), std::string::npos) << error;
}

// This device's id that cannot be read is the database's error: a made-up
// one would register the station under another device.
TEST_F(RegisterStationTest, AnUnreadableDeviceIdRefusesWithoutSending) {
  sign_in_to_cloud();
  set_base_url(cloud.base_url());
  const std::size_t before = cloud.requests().size();
  const std::string dumped = station_dump();
  for (const char* command : {"register_print_station", "ensure_station_profile"}) {
    std::string error;
    {
      // The failure is set up again for each command and ends with the block, before the tables
      // are dumped.
      FailingStatement failing(database(), "WHERE key = 'device_id'");
      error = refused(command, {{"warehouseId", 2}});
    }
    // The database's own sentence follows the prefix, so the fault is reported instead of being
    // hidden behind a new id.
    EXPECT_EQ(error, std::string("Error leyendo el identificador del equipo: ") + db::kWriteFaultMessage) << command;
  }
  EXPECT_EQ(station_dump(), dumped);
  EXPECT_EQ(cloud.requests().size(), before);
}

TEST_F(RegisterStationTest, AnAddressEndingInSlashesGetsOneSlashBeforeThePath) {
  // Two slashes are added, so joining the path without trimming would give three in a row.
  set_base_url(cloud.base_url() + "//");
  cloud.script("POST", "/station/register", FakeReply::json(200, full_station()));
  register_for("ensure_station_profile");
  ASSERT_EQ(cloud.requests().size(), 1u);
  // target keeps the full address after the host, including the /api/desktop-sync/v1 prefix, so
  // surplus slashes would be visible here.
  EXPECT_EQ(cloud.requests()[0].target, "/api/desktop-sync/v1/station/register");
}

TEST_F(RegisterStationTest, ChangesWhileTheAnswerIsHeldDiscardIt) {
  // The change is made while the cloud holds its reply, between the sending of the request and the
  // storing of the answer.
  struct Case {
    const char* label;
    const char* command;
    std::function<void()> change;
    const char* error;  // none: stored
  };
  // The orders epoch matters only to register_print_station: going from e1 to e2, or losing the
  // row, discards its answer, while ensure_station_profile still stores. A change of session
  // discards either command's answer, even when the same user signs in again and only logged_in_at
  // differs.
  const Case cases[] = {
      {"orders warehouse chosen", "register_print_station",
       [&] { exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('orders_selection_epoch', 'e2', 'x')"); },
       "Cambió la bodega durante el registro de estación."},
      {"orders warehouse chosen, profile only", "ensure_station_profile",
       [&] { exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('orders_selection_epoch', 'e2', 'x')"); },
       nullptr},
      {"orders warehouse cleared", "register_print_station",
       [&] { exec("DELETE FROM app_meta WHERE key = 'orders_selection_epoch'"); },
       "Cambió la bodega durante el registro de estación."},
      {"another user", "ensure_station_profile", [&] { sign_in_to_cloud(kCompany, kUser + 1); },
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
      {"another sign-in", "register_print_station",
       [&] { exec("UPDATE auth_session SET logged_in_at = '2025-03-01T14:00:00+00:00'"); },
       "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts back the user, the empty tables and epoch e1, since earlier cases change the session,
    // store a profile or delete the epoch.
    sign_in_to_cloud();
    exec("DELETE FROM station_profiles_local WHERE 1");
    exec("DELETE FROM client_printer_config_local WHERE 1");
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('orders_selection_epoch', 'e1', 'x')");
    // The previous case released the cloud, so holding has to be switched on again before a held
    // reply is scripted.
    cloud.hold_again();
    cloud.script("POST", "/station/register", FakeReply::json(200, full_station()).held().times(1));
    const std::size_t before = cloud.requests().size();
    const json::Json args{{"warehouseId", 2}};
    // The call runs in the background, which leaves this thread free to make the change while the
    // command waits for its reply.
    auto pending = start_call(app().dispatcher(), app().shell(), c.command, args);
    // Waits until the request has arrived, so the command has already noted the state it started
    // from. A change made sooner could be taken as that starting state, and nothing would be
    // discarded.
    ASSERT_TRUE(cloud.wait_for_requests(before + 1));
    c.change();
    // The release must come before get(): the command cannot finish while its reply is held, so
    // the other order would wait on itself.
    cloud.release();
    const command::Answer answer = pending.get();
    if (c.error) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(json::parse(answer.json)->get<std::string>(), c.error);
      // The sum is 0 only if both tables are empty, so neither half of the registration was kept.
      EXPECT_EQ(count("station_profiles_local") + count("client_printer_config_local"), 0);
    } else {
      EXPECT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(count("station_profiles_local"), 1);
    }
  }
}

TEST_F(RegisterStationTest, AFailedProfileWriteLeavesBothTablesAsTheyWere) {
  set_current_station("1", "5", "'old-device'");
  // Makes the insert of the profile fail inside the database, after the cloud has accepted the
  // registration.
  exec("CREATE TEMP TRIGGER refuse_profile BEFORE INSERT ON station_profiles_local BEGIN SELECT RAISE(ABORT, "
       "'perfil bloqueado'); END");
  cloud.script("POST", "/station/register", FakeReply::json(200, full_station()));
  const std::string before = station_dump();
  EXPECT_EQ(refused("register_print_station", {{"warehouseId", 2}}),
            "Error guardando el perfil de la estación: perfil bloqueado");
  // The old current station is still there, not EST-9: the two tables are written together or not
  // at all.
  EXPECT_EQ(station_dump(), before);
}

}  // namespace
}  // namespace mq::testing
