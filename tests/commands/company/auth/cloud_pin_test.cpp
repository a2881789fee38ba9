/*
 * Runs auth_set_pin against a scripted fake cloud and checks three things: the request sent, the
 * command's answer or error text, and the desktop_users row left behind. SetUp points the default
 * cloud address at the fake and seeds a session with its token, so a test begins as user 41 of
 * company 9, known to the cloud but without a desktop user here. A test scripts the reply first,
 * then calls the command, then reads the fake's requests and the database. The failure cases also
 * check that a refused PIN writes no user.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/auth_fixture.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Tests that need a variant copy this reply and erase or replace members of "user". The hash and
// the lookup must both belong to PIN 123456, because the first test signs in with that PIN against
// the row stored from here.
Json pin_answer() {
  return Json{{"user",
               {{"id", 41},
                {"name", "Ana Pérez"},
                {"email", "ana@example.com"},
                {"userType", "owner"},
                {"pin_hash", kHash123456},
                {"pin_lookup", "8d969eef6ecad3c29a3a629280e686cf0c3f5d5a86aff3ca12020c923adc6c92"},
                {"orders_context", {{"zona", "norte"}}}}}};
}

class CloudPinTest : public AuthFixture {
 protected:
  void SetUp() override {
    AuthFixture::SetUp();
    // Set through a free function, so the address outlives this test object; TearDown has to undo
    // it.
    cloud::set_default_cloud_base_url(fake.base_url());
    // A cloud session of user 41 in company 9, its token kept as the sign-in keeps it.
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 41, 9, '', 'x', 'Ana', 'ana@example.com')");
    // The session row's own access_token is empty, so the bearer token expected in the request can
    // come from this row alone.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', 'eyJ.cuerpo.firma', "
         "'x')");
  }
  // Clears the address before the fake goes away with the fixture object; otherwise a later test
  // would inherit the address of a server that no longer exists.
  void TearDown() override {
    cloud::set_default_cloud_base_url(std::nullopt);
    AuthFixture::TearDown();
  }
  command::Answer set_pin(const std::string& pin) { return call("auth_set_pin", {{"pin", pin}}); }
  // Joins ten columns so one comparison checks the whole row. In SQL, || gives NULL as soon as one
  // operand is NULL, hence the COALESCE around the nullable columns: without it a user with no
  // email would read "none", just like a missing row.
  std::string user_row() {
    return value("SELECT remote_id || '|' || empresa_id || '|' || name || '|' || COALESCE(email, 'NULL') || '|' || "
                 "COALESCE(user_type, 'NULL') || '|' || pin_hash || '|' || pin_lookup || '|' || is_active || '|' || "
                 "role || '|' || COALESCE(orders_context_json, 'NULL') FROM desktop_users WHERE remote_id = 41")
        .value_or("none");
  }

  FakeCloud fake;
};

TEST_F(CloudPinTest, TheChosenPinSignsTheUserInHere) {
  fake.script("POST", "/auth/set-pin", FakeReply::json(200, pin_answer()).times(1));
  // True because user 41 has no desktop_users row yet; the same call turns false below once the
  // PIN is stored.
  EXPECT_EQ(call("current_user_needs_pin").json, "true");
  const auto a = set_pin(" 123456\t");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.json, "null");

  const auto sent = fake.requests("POST", "/auth/set-pin");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"pin":"123456"})");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer eyJ.cuerpo.firma");

  // The reply names no company and no role: company 9 comes from the session, and a new row gets
  // the role admin. The "owner" of the reply lands in user_type, a separate column.
  EXPECT_EQ(user_row(), std::string("41|9|Ana Pérez|ana@example.com|owner|") + kHash123456 +
                            "|8d969eef6ecad3c29a3a629280e686cf0c3f5d5a86aff3ca12020c923adc6c92|1|admin|"
                            "{\"zona\":\"norte\"}");
  EXPECT_EQ(call("current_user_needs_pin").json, "false");
  // Session, grants and token are untouched.
  EXPECT_EQ(value("SELECT user_name FROM auth_session"), "Ana");

  // No further cloud reply is scripted, so this sign-in has to succeed from the stored hash and
  // lookup.
  const auto signed_in = call("auth_login_pin", {{"pin", "123456"}});
  ASSERT_TRUE(signed_in.ok) << signed_in.json;
  EXPECT_EQ(answer_value(signed_in)["user_id"], 41);
  EXPECT_EQ(answer_value(signed_in)["empresa_id"], 9);
}

// Like the sign-in, the PIN goes to the built-in address only.
TEST_F(CloudPinTest, TheStoredCloudAddressIsNotConsulted) {
  // Nothing answers at this address. Were the row consulted, the call would end in a connection
  // error and the fake would count no request.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" +
       FakeCloud::refused_base_url() + "', 'x')");
  fake.script("POST", "/auth/set-pin", FakeReply::json(200, pin_answer()).times(1));
  const auto a = set_pin("123456");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(fake.requests("POST", "/auth/set-pin").size(), 1u);
}

TEST_F(CloudPinTest, OnlySixAsciiDigitsAreSent) {
  // Blanks are trimmed at the ends but not inside, so "12 456" still fails although it is six
  // characters long. The escaped case is 18 bytes, none of them ASCII.
  for (const char* pin : {"12345", "1234567", "12a456", "\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94\xef\xbc\x95\xef\xbc\x96",
                          "", "12 456"}) {
    SCOPED_TRACE(pin);
    EXPECT_EQ(error_of(set_pin(pin)), "El PIN debe tener exactamente 6 dígitos numéricos.");
  }
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CloudPinTest, WithoutACloudTokenNothingIsSent) {
  // Both places a token could come from are emptied: the app_meta row goes, and the session gets a
  // text without a dot, which is not accepted as a token.
  exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
  exec("UPDATE auth_session SET access_token = 'sin-punto'");
  EXPECT_EQ(error_of(set_pin("123456")), "No hay sesión en la nube. Inicia sesión de nuevo.");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CloudPinTest, RefusalsAreWordedAndWriteNothing) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::string error;
  };
  // A 422 takes the first message under errors.pin, a 401 takes "message", and a text that is
  // empty or blank counts as missing and gives way to a fixed sentence. So " \n" with "\t" under
  // pin ends in the same words as a 422 without a body. Other statuses name their number, as in
  // "(500)", and a 200 must carry a pin_hash that is text: the number 5 is refused.
  const Case cases[] = {
      {"422 with a pin message", FakeReply::json(422, Json::parse(R"({"errors":{"name":["otro"],"pin":["PIN repetido"]}})")),
       "PIN repetido"},
      {"422 with an empty list", FakeReply::json(422, Json::parse(R"({"errors":{"pin":[]}})")),
       "Ese PIN no es válido o ya está en uso."},
      {"422 without body", FakeReply::status(422), "Ese PIN no es válido o ya está en uso."},
      {"401 with message", FakeReply::json(401, {{"message", "Token revocado"}}), "Token revocado"},
      {"401 without body", FakeReply::status(401), "Tu sesión expiró. Inicia sesión de nuevo."},
      {"401 with an empty message", FakeReply::json(401, {{"message", ""}}), "Tu sesión expiró. Inicia sesión de nuevo."},
      {"422 with blank sentences", FakeReply::json(422, Json::parse(R"({"message":" \n","errors":{"pin":["\t"]}})")),
       "Ese PIN no es válido o ya está en uso."},
      {"503 with an empty message", FakeReply::json(503, {{"message", ""}}), "No se pudo guardar el PIN (503)."},
      {"500 without message", FakeReply::text(500, "<html>fallo</html>", "text/html"),
       "No se pudo guardar el PIN (500)."},
      {"200 without hash", FakeReply::json(200, {{"user", {{"id", 41}, {"pin_hash", 5}}}}),
       "La nube no devolvió el PIN cifrado."},
      {"200 without user", FakeReply::json(200, Json::object()), "La nube no devolvió el PIN cifrado."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake.script("POST", "/auth/set-pin", c.reply.times(1));
    EXPECT_EQ(error_of(set_pin("123456")), c.error);
  }
  // rfind(prefix, 0) == 0 means "starts with"; the rest is the parser's own wording and is left
  // open.
  fake.script("POST", "/auth/set-pin", FakeReply::text(200, "ok").times(1));
  EXPECT_EQ(error_of(set_pin("123456")).rfind("Respuesta inválida del servidor: ", 0), 0u);

  // Comes last because from here on the test no longer reaches the fake.
  cloud::set_default_cloud_base_url(FakeCloud::refused_base_url());
  EXPECT_EQ(error_of(set_pin("123456")).rfind("Error de conexión al servidor: ", 0), 0u);
  // One count covers the cases above, since nothing in between clears the table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM desktop_users"), 0);
}

TEST_F(CloudPinTest, AnExistingUserKeepsItsRoleAndOrderContext) {
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, is_active, "
       "updated_at, role, phone, sync_state, orders_context_json) VALUES (41, 9, 'Ana', 'vieja@example.com', "
       "'viejo', 'viejo', 0, 'x', 'cashier', '0999', 'synced', '{\"zona\":\"sur\"}')");
  // With email and pin_lookup missing, the old values do not survive: email becomes NULL, and the
  // lookup becomes empty because the hash changed too. Role, phone, sync state and order context
  // are kept, and the inactive user becomes active.
  Json answer = pin_answer();
  answer["user"].erase("orders_context");
  answer["user"].erase("email");
  answer["user"].erase("pin_lookup");
  fake.script("POST", "/auth/set-pin", FakeReply::json(200, answer).times(1));
  ASSERT_TRUE(set_pin("123456").ok);
  EXPECT_EQ(user_row(), std::string("41|9|Ana Pérez|NULL|owner|") + kHash123456 +
                            "||1|cashier|{\"zona\":\"sur\"}");
  EXPECT_EQ(value("SELECT phone || '|' || sync_state FROM desktop_users"), "0999|synced");

  // Of another company, the stored order context is not carried over.
  exec("UPDATE desktop_users SET empresa_id = 4");
  // The session still says company 9 while the row now says 4, so the row moves back to 9 and
  // loses its context.
  fake.script("POST", "/auth/set-pin", FakeReply::json(200, answer).times(1));
  ASSERT_TRUE(set_pin("123456").ok);
  EXPECT_EQ(value("SELECT empresa_id || '|' || COALESCE(orders_context_json, 'NULL') FROM desktop_users"), "9|NULL");
}

// A PIN set again through the cloud: the lookup key stored here stays while
// the answer's PIN hash is the stored one and it carries no key; a key it
// carries, or a new hash, replaces it.
TEST_F(CloudPinTest, TheStoredLookupKeyStaysWhileThePinHashIsTheSame) {
  struct Case {
    const char* label;
    const char* hash;
    std::optional<std::string> lookup;
    std::string stored;
  };
  const std::string hash = kHash123456;
  // An absent key and an empty one mean the same. The stored key belongs to the stored hash, so a
  // new hash without a key leaves the column empty rather than keeping "lk-guardada".
  const Case cases[] = {
      {"same hash, no key", kHash123456, std::nullopt, "lk-guardada"},
      {"same hash, key empty", kHash123456, "", "lk-guardada"},
      {"same hash, a key", kHash123456, "lk-nueva", "lk-nueva"},
      {"new hash, no key", "$2b$04$otro", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts the row back to the same hash and key, as the case before may have rewritten both.
    exec("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, is_active, "
         "updated_at) VALUES (41, 9, 'Ana', '" + hash + "', 'lk-guardada', 1, 'x')");
    Json answer = pin_answer();
    answer["user"]["pin_hash"] = c.hash;
    if (c.lookup) {
      answer["user"]["pin_lookup"] = *c.lookup;
    } else {
      answer["user"].erase("pin_lookup");
    }
    fake.script("POST", "/auth/set-pin", FakeReply::json(200, answer).times(1));
    ASSERT_TRUE(set_pin("123456").ok);
    EXPECT_EQ(value("SELECT pin_lookup FROM desktop_users WHERE remote_id = 41"), c.stored);
  }
}

TEST_F(CloudPinTest, AFailedWriteIsReported) {
  // With no row for user 41 the write is an insert, so the trigger stops it; its text comes back
  // as SQLite's error message, after the command's prefix.
  exec("CREATE TRIGGER no_users BEFORE INSERT ON desktop_users BEGIN SELECT RAISE(ABORT, 'solo lectura'); END");
  fake.script("POST", "/auth/set-pin", FakeReply::json(200, pin_answer()).times(1));
  EXPECT_EQ(error_of(set_pin("123456")), "Error guardando el PIN local: solo lectura");
}

}  // namespace
}  // namespace mq::testing
