// The administrator PIN reset through the command road against the fake
// cloud: the codes, the limits, the recovery in memory and the new PIN.
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "commands/company/account/operations.hpp"
#include "commands/company/auth/pin_hash.hpp"
#include "commands/company/company/company_fixture.hpp"
#include "support/fixture_pins.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// Runs the recovery commands against company 42 with administrator 10, whose PIN is 111111, and
// cashier 11, whose PIN is 123456. The usual path is start, verify, complete, all sharing one
// recovery kept in memory and named by its token. Time for that recovery is frozen and moves only
// through advance(), so limits can be tested to the nanosecond.
class PinRecovery : public CompanyFixture {
 protected:
  void SetUp() override {
    CompanyFixture::SetUp();
    // Frozen before any recovery starts, so the time a test takes to run never counts against a
    // limit.
    recovery_state().for_test_freeze();
    seed_company(42, "1790012345001");
    add_user(10, 42, "Ana", "admin@andes.ec", "admin", "111111", "NULL");
    add_user(11, 42, "Caja", "caja@andes.ec", "cajero", "123456", "NULL");
  }
  // Stores a hash and a lookup value that both belong to the given PIN, so the commands can check
  // it and find it in use. cloud_user goes into the SQL as it stands: "NULL" for no account, or a
  // number such as "900". A missing hash ends this helper before the insert, but the calling test
  // runs on.
  void add_user(int id, int company, const std::string& name, const std::string& email, const std::string& role,
                const std::string& pin, const std::string& cloud_user) {
    const std::string hash(fixture_pin_hash(pin));
    ASSERT_FALSE(hash.empty()) << pin;
    exec("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, role, cloud_user_id, "
         "sync_state, updated_at) VALUES (" +
         std::to_string(id) + ", " + std::to_string(company) + ", '" + name + "', '" + email + "', '" + hash +
         "', '" + pin_lookup(pin) + "', '" + role + "', " + cloud_user + ", 'synced', 'x')");
  }
  // Serves one start only, so a test that starts twice scripts twice and may give each recovery
  // its own token.
  void script_start(const std::string& token = "tok-1") {
    cloud.script("POST", "/auth/recovery/start",
                 FakeReply::json(200, {{"token", token}, {"email_masked", "a***@andes.ec"}, {"cooldown_seconds", 30}})
                     .times(1));
  }
  // No count is set, so one call covers several requests to the same path.
  void script_ok(const std::string& path) { cloud.script("POST", path, FakeReply::json(200, {{"ok", true}})); }
  // The state the account unit registered at start-up.
  PinRecoveryState& recovery_state() { return *app().states.find<PinRecoveryState>(); }
  void advance(nanoseconds by) { recovery_state().for_test_advance(by); }
  json::Json code(const std::string& token, const std::string& c) { return {{"token", token}, {"code", c}}; }
  json::Json new_pin(const std::string& token, const std::string& pin) { return {{"token", token}, {"newPin", pin}}; }
};

TEST_F(PinRecovery, AdministratorResetsThePinAndIsSignedIn) {
  // The token arrives with spaces around it. The answer and all later steps use the trimmed
  // "tok-1".
  script_start(" tok-1 ");
  script_ok("/auth/recovery/verify");
  EXPECT_EQ(ok("pin_recovery_start"), (json::Json{{"token", "tok-1"},
                                                  {"email_masked", "a***@andes.ec"},
                                                  {"cooldown_seconds", 30},
                                                  {"admin_name", "Ana"}}));
  const auto start = cloud.requests("POST", "/auth/recovery/start").at(0);
  EXPECT_EQ(start.json()["ruc"], "1790012345001");
  // The key must be present and hold null; leaving it out would fail the first half of the check.
  EXPECT_TRUE(start.json().contains("email") && start.json()["email"].is_null());
  EXPECT_EQ(start.json()["purpose"], "pin_reset");
  EXPECT_EQ(start.json()["device_id"], value("SELECT value FROM app_meta WHERE key = 'device_id'"));
  EXPECT_EQ(start.header("authorization"), std::nullopt);

  // Spaces around a code are dropped before it is judged and sent, unlike those around a new PIN,
  // which make it invalid.
  EXPECT_EQ(ok("pin_recovery_verify", code("tok-1", " 482913 ")),
            (json::Json{{"verified", true}, {"admin_name", "Ana"}}));
  EXPECT_EQ(cloud.requests("POST", "/auth/recovery/verify").at(0).json(),
            (json::Json{{"code", "482913"}, {"token", "tok-1"}}));
  // Once verified, the recovery accepts only its completion: a second code and a resend are both
  // refused, even with the right token.
  EXPECT_EQ(refused("pin_recovery_verify", code("tok-1", "482913")), "El código ya fue verificado. Define tu nuevo PIN.");
  EXPECT_EQ(refused("pin_recovery_resend", {{"token", "tok-1"}}), "El código ya fue verificado. Define tu nuevo PIN.");

  // Another user's PIN: refused, nothing written, the recovery still verified.
  const std::string old_hash = value("SELECT pin_hash FROM desktop_users WHERE remote_id = 10");
  // 123456 is the cashier's PIN. The refusal must leave the old hash and no session, and the same
  // recovery is completed just below with another PIN.
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "123456")),
            "Ese PIN ya está en uso por otro usuario. Elige uno diferente.");
  EXPECT_EQ(value("SELECT pin_hash FROM desktop_users WHERE remote_id = 10"), old_hash);
  EXPECT_EQ(value("SELECT COUNT(*) FROM auth_session"), "0");

  // Completion answers with the signed-in user. The checks after it cover what was written: hash
  // and lookup of the new PIN, the session row, the sync mode and the grants.
  const json::Json user = ok("pin_recovery_complete", new_pin("tok-1", "654321"));
  EXPECT_EQ(user["user_id"], 10);
  EXPECT_EQ(user["user_name"], "Ana");
  EXPECT_EQ(user["empresa_id"], 42);
  EXPECT_EQ(user["empresa_name"], "Ferretería Andes S.A.");
  EXPECT_EQ(user["permissions"].size(), 63u);
  EXPECT_TRUE(verify_pin("654321", value("SELECT pin_hash FROM desktop_users WHERE remote_id = 10")));
  EXPECT_EQ(value("SELECT pin_lookup FROM desktop_users WHERE remote_id = 10"), pin_lookup("654321"));
  EXPECT_EQ(value("SELECT sync_state FROM desktop_users WHERE remote_id = 10"), "synced");
  EXPECT_EQ(value("SELECT user_id || '|' || empresa_id FROM auth_session WHERE id = 1"), "10|42");
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'sync_mode'"), "offline");
  EXPECT_EQ(value("SELECT enabled FROM permissions WHERE name = 'setting_system'"), "1");

  // Success uses up the recovery. The same token now finds none at all, which is a different
  // message from a token that does not match.
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "777777")),
            "No hay una verificación de recuperación activa. Solicita un nuevo código.");
}

// The new PIN and the administrator's session are one change: whichever
// write fails, the PIN, the grants and the session stay as they were, and
// the verified recovery may be completed again.
TEST_F(PinRecovery, AFailedWriteOfTheCompletionLeavesPinAndSessionAsTheyWere) {
  script_start();
  script_ok("/auth/recovery/verify");
  ok("pin_recovery_start");
  ok("pin_recovery_verify", code("tok-1", "482913"));
  // The tables the completion writes to, compared whole before and after each failure, so that a
  // partial write in any of them shows.
  const std::vector<std::string> tables = {"desktop_users", "auth_session", "permissions", "app_meta"};
  struct Case {
    const char* label;
    const char* trigger;
    const char* error;
  };
  // Each trigger stops a different write of the completion. The wording before "lleno" tells which
  // write failed, so a case cannot pass because another one broke.
  const Case cases[] = {
      {"new PIN", "BEFORE UPDATE OF pin_hash ON desktop_users", "Error actualizando el PIN: lleno"},
      {"grants", "BEFORE INSERT ON permissions", "Error guardando permisos: lleno"},
      {"session row", "BEFORE INSERT ON auth_session", "Error guardando sesion: lleno"},
      {"sync mode", "BEFORE INSERT ON app_meta WHEN NEW.key = 'sync_mode'",
       "Error guardando el modo de sincronización: lleno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Dumped before the trigger exists and again after it is dropped. The drop is also needed
    // because the next case creates a trigger of the same name.
    const auto before = table_dump(database(), tables);
    exec(std::string("CREATE TRIGGER t ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'lleno'); END");
    EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")), c.error);
    exec("DROP TRIGGER t");
    EXPECT_EQ(table_dump(database(), tables), before);
  }
  // No new start or code was needed: the recovery verified at the top outlived four failed
  // completions.
  EXPECT_EQ(ok("pin_recovery_complete", new_pin("tok-1", "654321"))["user_id"], 10);
}

TEST_F(PinRecovery, CodesAndPinsAreCheckedBeforeAnythingIsSent) {
  script_start();
  ok("pin_recovery_start");
  // The last code is six Arabic-Indic digits: digits to a reader, but not the ASCII 0 to 9 that
  // are required.
  for (const char* bad : {"12345", "1234567", "12a456", "", "١٢٣٤٥٦"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refused("pin_recovery_verify", code("tok-1", bad)),
              "Ingresa el código de 6 dígitos que llegó a tu correo.");
  }
  // " 12345" is six characters long and still refused, because the new PIN is not trimmed. The
  // recovery is not verified yet, so the message also shows that the PIN's form is judged before
  // the state of the recovery.
  for (const char* bad : {"1234", " 12345", "123456 ", "12345a"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", bad)),
              "El nuevo PIN debe tener exactamente 6 dígitos numéricos.");
  }
  EXPECT_TRUE(cloud.requests("POST", "/auth/recovery/verify").empty());
}

TEST_F(PinRecovery, EachStepChecksTheRecoveryItBelongsTo) {
  // With no recovery in memory, verify and resend speak of a recovery under way, while complete
  // speaks of an active verification.
  EXPECT_EQ(refused("pin_recovery_verify", code("tok-1", "111111")),
            "No hay una recuperación de PIN en curso. Solicita un nuevo código.");
  EXPECT_EQ(refused("pin_recovery_resend", {{"token", "tok-1"}}),
            "No hay una recuperación de PIN en curso. Solicita un nuevo código.");
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")),
            "No hay una verificación de recuperación activa. Solicita un nuevo código.");
  script_start();
  ok("pin_recovery_start");
  EXPECT_EQ(refused("pin_recovery_verify", code("otro", "111111")),
            "La sesión de recuperación no coincide. Solicita un nuevo código.");
  // This recovery is unverified as well, yet the answer is about the token: the token is compared
  // before the verification is.
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("otro", "654321")),
            "El token de recuperación no coincide. Solicita un nuevo código.");
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")),
            "Primero debes verificar el código enviado a tu correo.");

  // A refused code leaves the recovery as it was: another code may be tried.
  cloud.script("POST", "/auth/recovery/verify", FakeReply::json(422, {{"message", "Código incorrecto."}}).times(1));
  // Follows the single 422 scripted above, so the first code meets the refusal and the second is
  // accepted.
  script_ok("/auth/recovery/verify");
  EXPECT_EQ(refused("pin_recovery_verify", code("tok-1", "000000")), "Código incorrecto.");
  EXPECT_EQ(ok("pin_recovery_verify", code("tok-1", "111111"))["verified"], true);

  // A newer start replaces the recovery under way.
  script_start("tok-2");
  ok("pin_recovery_start");
  // "tok-1" had been verified, but that went with the recovery it belonged to and does not pass to
  // "tok-2".
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")),
            "El token de recuperación no coincide. Solicita un nuevo código.");
}

// Verification waits on the cloud while other commands may change the recovery. Each case makes
// such a change during the wait and checks that the late acceptance is not applied to whatever is
// there afterwards.
TEST_F(PinRecovery, CodeAcceptedAfterTheRecoveryChangedIsNotTakenAsVerified) {
  struct Case {
    const char* label;
    // Runs while the cloud holds the answer to the verification of tok-1.
    std::function<void(FakeCloud&)> meanwhile;
    // What the held verification itself answers once it is let go.
    std::string error;
    std::string complete_after;  // what completing "tok-2" answers afterwards
  };
  const Case cases[] = {
      {"a newer start replaced it",
       [this](FakeCloud& c) {
         // Scripted on the cloud of this case, because the company's base address points there by
         // now. The new start puts "tok-2" in place of "tok-1".
         c.script("POST", "/auth/recovery/start", FakeReply::json(200, {{"token", "tok-2"}}).times(1));
         EXPECT_EQ(ok("pin_recovery_start")["token"], "tok-2");
       },
       "La sesión de recuperación cambió. Vuelve a intentarlo.",
       "Primero debes verificar el código enviado a tu correo."},
      {"it expired and was cleared",
       [this](FakeCloud&) {
         // 901 seconds is past the 900 a code lives. The resend notices this and clears the
         // recovery, so the late answer finds nothing to mark.
         advance(seconds(901));
         EXPECT_EQ(refused("pin_recovery_resend", {{"token", "tok-1"}}),
                   "El código de recuperación expiró. Solicita uno nuevo.");
       },
       "La sesión de recuperación expiró. Vuelve a solicitar el código.",
       "No hay una verificación de recuperación activa. Solicita un nuevo código."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case holds its answer on a cloud of its own, which goes before the
    // pending call does, so a failed check cannot leave that call waiting.
    std::future<command::Answer> verifying;
    FakeCloud held_cloud;
    // Must come before the start, so that both the start and the verification go to the cloud that
    // holds the answer.
    exec("UPDATE app_meta SET value = '" + held_cloud.base_url() + "' WHERE key = 'cloud_base_url'");
    held_cloud.script("POST", "/auth/recovery/start", FakeReply::json(200, {{"token", "tok-1"}}).times(1));
    held_cloud.script("POST", "/auth/recovery/verify", FakeReply::json(200, {{"ok", true}}).held());
    ok("pin_recovery_start");
    // The call blocks until the answer is let go, so it needs a thread of its own. With the
    // asynchronous policy it starts without waiting for get(); a deferred call would never send
    // its request while the test waits for it.
    verifying =
        std::async(std::launch::async, [this] { return call("pin_recovery_verify", code("tok-1", "111111")); });
    // The start is the first request and the verification the second. Waiting for both makes sure
    // that the code was sent for "tok-1" before the recovery changes.
    ASSERT_TRUE(held_cloud.wait_for_requests(2));
    c.meanwhile(held_cloud);
    // Only now may the cloud answer, after the change is complete.
    held_cloud.release();
    const command::Answer answer = verifying.get();
    EXPECT_FALSE(answer.ok);
    // An error travels as a JSON string, so it is parsed before it is compared with the plain
    // text.
    const auto message = json::parse(answer.json);
    ASSERT_TRUE(message.ok()) << answer.json;
    EXPECT_EQ(*message, c.error);
    // Whatever is in progress now was not verified by the late answer.
    EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-2", "654321")), c.complete_after);
  }
}

TEST_F(PinRecovery, CodeLivesNineHundredSecondsAndAResendRenewsIt) {
  script_ok("/auth/recovery/verify");
  script_ok("/auth/recovery/resend-code");
  script_start();
  ok("pin_recovery_start");
  // Exactly 900 seconds still counts as in time; the next part adds one nanosecond and the code
  // has expired.
  advance(seconds(900));
  EXPECT_EQ(ok("pin_recovery_verify", code("tok-1", "111111"))["verified"], true);

  script_start();
  ok("pin_recovery_start");
  advance(seconds(900) + nanoseconds(1));
  EXPECT_EQ(refused("pin_recovery_verify", code("tok-1", "111111")),
            "El código de recuperación expiró. Solicita uno nuevo.");
  // The first refusal also cleared the recovery, so the same call now finds none.
  EXPECT_EQ(refused("pin_recovery_verify", code("tok-1", "111111")),
            "No hay una recuperación de PIN en curso. Solicita un nuevo código.");

  script_start();
  ok("pin_recovery_start");
  // 800 and 800 seconds make 1600, well past 900. The code is accepted because the resend starts
  // the count again, which leaves only 800 against it.
  advance(seconds(800));
  EXPECT_EQ(ok("pin_recovery_resend", {{"token", "tok-1"}}), (json::Json{{"ok", true}}));
  advance(seconds(800));
  EXPECT_EQ(ok("pin_recovery_verify", code("tok-1", "111111"))["verified"], true);
}

TEST_F(PinRecovery, NewPinMayBeSetForSixHundredSecondsAfterVerification) {
  script_ok("/auth/recovery/verify");
  script_start();
  ok("pin_recovery_start");
  ok("pin_recovery_verify", code("tok-1", "111111"));
  // One nanosecond past the 600 seconds that verification allows. The refusal clears the recovery,
  // as the second call shows.
  advance(seconds(600) + nanoseconds(1));
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")),
            "El tiempo para definir tu nuevo PIN expiró. Solicita un nuevo código.");
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")),
            "No hay una verificación de recuperación activa. Solicita un nuevo código.");

  script_start();
  ok("pin_recovery_start");
  ok("pin_recovery_verify", code("tok-1", "111111"));
  // A completion that fails gives the recovery back, window still running.
  exec("UPDATE desktop_users SET is_active = 0 WHERE remote_id = 10");
  // The user's row is read again at completion, so an administrator made inactive or given another
  // role after the start is refused.
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")), "El usuario administrador ya no está activo.");
  exec("UPDATE desktop_users SET is_active = 1, role = 'supervisor' WHERE remote_id = 10");
  EXPECT_EQ(refused("pin_recovery_complete", new_pin("tok-1", "654321")),
            "El usuario seleccionado ya no tiene rol de administrador.");
  exec("UPDATE desktop_users SET role = 'admin' WHERE remote_id = 10");
  // Exactly 600 seconds after the verification, the last moment at which the PIN may still be set.
  advance(seconds(600));
  EXPECT_EQ(ok("pin_recovery_complete", new_pin("tok-1", "654321"))["user_id"], 10);
}

TEST_F(PinRecovery, StartNeedsARealCompanyAndAnAdministrator) {
  // An answer is ready in case a request does go out; the empty log at the end shows that none of
  // the four refusals reached the cloud.
  script_ok("/auth/recovery/start");
  exec("UPDATE companies SET ruc = ' 0000000000001 '");
  EXPECT_EQ(refused("pin_recovery_start"), "No hay un RUC o cédula de empresa válido registrado en este equipo.");
  // The RUC is a usable one again, so the refusal now rests on the company's remote id of 0.
  exec("UPDATE companies SET ruc = '1790012345001', remote_id = 0");
  EXPECT_EQ(refused("pin_recovery_start"), "No hay un RUC o cédula de empresa válido registrado en este equipo.");
  exec("UPDATE companies SET remote_id = 42");
  // Ana keeps her role and stays active, but with this address she does not count as an
  // administrator, whatever its spaces and capitals. The cashier does not stand in for her.
  exec("UPDATE desktop_users SET email = ' Standalone@Merquelia.Invalid ' WHERE remote_id = 10");
  EXPECT_EQ(refused("pin_recovery_start"), "No hay un usuario administrador activo en este equipo.");
  exec("DELETE FROM companies");
  EXPECT_EQ(refused("pin_recovery_start"), "No hay una empresa registrada en este equipo.");
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(PinRecovery, StartChoosesTheAdministratorByCompanyEmailCloudAccountAndId) {
  seed_company(50, "0999999999001");  // the higher id wins: its RUC is sent
  // The capitals differ from those in the users' addresses below, where user 23 has spaces as
  // well. The match must ignore both.
  exec("UPDATE companies SET email = 'Dueno@Andes.ec' WHERE remote_id = 50");
  exec("DELETE FROM desktop_users");
  add_user(20, 42, "Otra empresa, su correo", "dueno@andes.ec", "admin", "200000", "NULL");
  add_user(21, 50, "Sin cuenta", "x@andes.ec", "admin", "210000", "NULL");
  add_user(22, 50, "Con cuenta", "y@andes.ec", "admin", "220000", "900");
  add_user(23, 50, "Su correo", " DUENO@andes.ec ", "admin", "230000", "NULL");
  // Has the company's address, a cloud account and the lowest id, but is a cashier, so no step
  // ever chooses this user.
  add_user(19, 50, "Cajero", "dueno@andes.ec", "cajero", "190000", "901");
  struct Step {
    const char* expected;
    const char* then_remove;
  };
  // Each round deletes the winner, so the next rule decides. The company's address puts 23 first,
  // a cloud account puts 22 before the lower id 21, and belonging to the company puts 21 before
  // 20, although 20 has the matching address.
  const Step steps[] = {{"Su correo", "23"}, {"Con cuenta", "22"}, {"Sin cuenta", "21"},
                        {"Otra empresa, su correo", "20"}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.expected);
    script_start();
    EXPECT_EQ(ok("pin_recovery_start")["admin_name"], s.expected);
    exec(std::string("DELETE FROM desktop_users WHERE remote_id = ") + s.then_remove);
  }
  EXPECT_EQ(cloud.requests("POST", "/auth/recovery/start").at(0).json()["ruc"], "0999999999001");

  // A company without e-mail: no administrator wins for an empty address.
  exec("UPDATE companies SET email = NULL");
  // Neither user has a cloud account, so the lower id decides. If a missing company address
  // matched the empty one of user 25, that user would win instead.
  add_user(24, 50, "Menor id", "z@andes.ec", "admin", "240000", "NULL");
  add_user(25, 50, "Sin correo", "", "admin", "250000", "NULL");
  script_start();
  EXPECT_EQ(ok("pin_recovery_start")["admin_name"], "Menor id");
}

TEST_F(PinRecovery, StartAnswersWithoutAUsableTokenKeepTheEarlierRecovery) {
  script_ok("/auth/recovery/verify");
  script_start();
  ok("pin_recovery_start");
  for (const json::Json& answer : {json::Json{{"email_masked", "x"}}, json::Json{{"token", "  "}},
                                   json::Json{{"token", 5}}, json::Json::array()}) {
    SCOPED_TRACE(answer.dump());
    // Four answers without a usable token: none, only spaces, a number, and an array where an
    // object is expected.
    cloud.script("POST", "/auth/recovery/start", FakeReply::json(200, answer).times(1));
    EXPECT_EQ(refused("pin_recovery_start"), "El servidor no devolvió un token de recuperación válido.");
  }
  // "tok-1" can still be verified after four failed starts, so a start replaces the earlier
  // recovery only once it has a usable token.
  EXPECT_EQ(ok("pin_recovery_verify", code("tok-1", "111111"))["verified"], true);

  for (const json::Json& cooldown : {json::Json(-5), json::Json(1.5), json::Json("30"), json::Json(nullptr)}) {
    SCOPED_TRACE(cooldown.dump());
    cloud.script("POST", "/auth/recovery/start",
                 FakeReply::json(200, {{"token", "t"}, {"email_masked", 3}, {"cooldown_seconds", cooldown}}).times(1));
    // The token is usable, so the start succeeds and the other fields fall back. A cooldown that
    // is negative, fractional, a string or null becomes 60, and a masked address that is not text
    // becomes empty.
    const json::Json answer = ok("pin_recovery_start");
    EXPECT_EQ(answer["cooldown_seconds"], 60);
    EXPECT_EQ(answer["email_masked"], "");
  }
}

}  // namespace
}  // namespace mq::testing
