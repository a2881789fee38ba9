/*
 * Runs auth_login against a scripted fake cloud and follows the answer into the session, company,
 * grants and app_meta rows, and into the choice of database file. The fixture redirects the
 * default cloud address to the fake; sign_in then scripts a reply, or leaves that to the test, and
 * sends fixed credentials. Most cases change one member of full_answer and read back what was
 * stored. The failure tests refuse the request, break the reply, block the file switch or make a
 * single write fail, and check that the earlier state is still there. Others look for the password
 * and the token in files and console output.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/auth_fixture.hpp"
#include "db/connection.hpp"
#include "fakes/fake_cloud.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Must stay equal to the access_token inside full_answer, which repeats it as a literal. Its last
// part, after the second dot, is also searched for by itself.
constexpr const char* kToken = "eyJhbGciOi.cGF5bG9hZA.c2lnLTQy";
constexpr const char* kPassword = "Clave-Secreta-91!";

// Carries the optional members too, so a test can erase one and see its default. In
// global_permissions "b" stands before "a" on purpose for the checks: the stored text is expected
// in that same order, not sorted.
Json full_answer() {
  return Json::parse(R"({
    "access_token": "eyJhbGciOi.cGF5bG9hZA.c2lnLTQy",
    "user": {"id": 41, "name": "Ana Pérez", "email": "ana@example.com", "user_type": "owner",
             "timezone": "America/Bogota", "orders_context": {"zona": "norte"}},
    "company": {"id": 9, "ruc": "0991234567001", "legal_name": "Comercial Ana S.A.",
                "comercial_name": "Tienda Ana", "logo_url": "https://cdn.example.com/logo.png",
                "phone": "042000000", "email": "info@ana.ec", "direccion": "Av. 9 de Octubre",
                "type_company": ["general", "restaurant"], "global_permissions": {"b": true, "a": 1}},
    "permissions": ["Pos_view", "Sales_add"]
  })");
}

class CloudSignInTest : public AuthFixture {
 protected:
  void SetUp() override {
    AuthFixture::SetUp();
    cloud::set_default_cloud_base_url(fake.base_url());
  }
  // Held replies are let go first, so no request is left waiting on the fake. The address and the
  // HTTP limits are set through free functions and outlive the fixture, so both return to their
  // defaults before the next test.
  void TearDown() override {
    fake.release();
    cloud::set_default_cloud_base_url(std::nullopt);
    cloud::set_shared_http_limits(cloud::HttpLimits{});
    AuthFixture::TearDown();
  }

  // Scripts a single success and signs in. Tests of refusals script their own reply and call the
  // overload without arguments.
  command::Answer sign_in(const Json& answer) {
    fake.script("POST", "/auth/login", FakeReply::json(200, answer).times(1));
    return sign_in();
  }
  command::Answer sign_in() {
    // The leading blank and the capitals are there to show that the address is sent exactly as
    // typed.
    return call("auth_login", {{"email", " Ana@Example.com"}, {"password", kPassword}});
  }
  std::string login_url() const { return fake.base_url() + "/auth/login"; }

  FakeCloud fake;
};

TEST_F(CloudSignInTest, TheCloudsAnswerBecomesTheSession) {
  // Seeded so that the device id in the request is a known value.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'equipo-7', 'x')");
  const auto a = sign_in(full_answer());
  ASSERT_TRUE(a.ok) << a.json;
  // Compared as text, so the order of the members is fixed along with their values.
  EXPECT_EQ(a.json,
            R"({"user_id":41,"empresa_id":9,"access_token":"eyJhbGciOi.cGF5bG9hZA.c2lnLTQy",)"
            R"("timezone":"America/Bogota","user_name":"Ana Pérez","user_type":"owner",)"
            R"("user_email":"ana@example.com","company_ruc":"0991234567001","company_name":"Comercial Ana S.A.",)"
            R"("permissions":["Pos_view","Sales_add"],"type_company":["general","restaurant"],)"
            R"("orders_context":{"zona":"norte"}})");

  // What was sent: the credentials as typed, no bearer token.
  const auto sent = fake.requests("POST", "/auth/login");
  ASSERT_EQ(sent.size(), 1u);
  const Json body = sent[0].json();
  std::vector<std::string> keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  // Comparing vectors checks the order of the members and also that no further one is sent.
  EXPECT_EQ(keys, (std::vector<std::string>{"email", "password", "device_id", "device_name", "platform",
                                            "app_version"}));
  EXPECT_EQ(body["email"], " Ana@Example.com");
  EXPECT_EQ(body["password"], kPassword);
  EXPECT_EQ(body["device_id"], "equipo-7");
  EXPECT_FALSE(body["device_name"].get<std::string>().empty());
  EXPECT_EQ(body["platform"], "windows");
  EXPECT_EQ(body["app_version"], "0.3.124");
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);
  EXPECT_EQ(sent[0].header("content-type"), "application/json");

  // The same session read back, the token protected at rest in both places.
  EXPECT_EQ(call("auth_session").json, a.json);
  // auth_session just returned the readable token, equal to the sign-in's answer, while both
  // stored copies begin with the marker "mqsec1:". The stored form is therefore turned back on
  // reading.
  for (const char* sql : {"SELECT access_token FROM auth_session",
                          "SELECT value FROM app_meta WHERE key = 'cloud_access_token'"}) {
    const auto stored = value(sql);
    ASSERT_TRUE(stored.has_value()) << sql;
    EXPECT_EQ(stored->rfind("mqsec1:", 0), 0u) << sql;
  }
  EXPECT_EQ(value("SELECT token_type || '|' || COALESCE(expires_at, 'NULL') FROM auth_session"), "Bearer|NULL");
  EXPECT_EQ(column("SELECT name FROM permissions"), (std::vector<std::string>{"Pos_view", "Sales_add"}));
  EXPECT_EQ(value("SELECT remote_id || '|' || ruc || '|' || legal_name || '|' || commercial_name || '|' || "
                  "logo_url || '|' || phone || '|' || email || '|' || address || '|' || type_company_json || '|' || "
                  "global_permissions_json FROM companies"),
            "9|0991234567001|Comercial Ana S.A.|Tienda Ana|https://cdn.example.com/logo.png|042000000|info@ana.ec|"
            "Av. 9 de Octubre|[\"general\",\"restaurant\"]|{\"b\":true,\"a\":1}");
  // No company mark was stored beforehand, so the sign-in marks the open database with 9 instead
  // of switching files.
  for (const auto& [key, expected] : std::vector<std::pair<std::string, std::string>>{
           {"sync_mode", "cloud"}, {"db_company_id", "9"}, {"schema_version", "1"}}) {
    EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = '" + key + "'"), expected) << key;
  }
  // The value is a time and differs on each run, so just its presence is checked.
  EXPECT_TRUE(value("SELECT value FROM app_meta WHERE key = 'last_bootstrap_at'").has_value());
  // Signed in through the cloud, but without a desktop user yet.
  EXPECT_EQ(call("current_user_needs_pin").json, "true");
  EXPECT_EQ(call("has_cloud_token").json, "true");
}

TEST_F(CloudSignInTest, NoCredentialIsReadableInTheFilesOrTheLog) {
  // A mark of 5 against company 9 makes the sign-in switch files, which gives the scan two
  // databases to read.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', '5', 'x')");
  ASSERT_TRUE(sign_in(full_answer()).ok);
  ASSERT_TRUE(call("auth_logout").ok);

  std::vector<fs::path> scanned;
  // Walks the whole home folder rather than a list of names, so side files that SQLite keeps
  // beside a database are read as well if present.
  for (const auto& entry : fs::recursive_directory_iterator(home().path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(kToken), std::string::npos) << entry.path();
    // Looks for the last part alone too, so a token that was cut or split before being written is
    // still noticed.
    EXPECT_EQ(bytes.find("c2lnLTQy"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find(kPassword), std::string::npos) << entry.path();
    scanned.push_back(entry.path());
  }
  // The scan covered both database files and the log.
  auto seen = [&](const std::string& name) {
    for (const auto& p : scanned) {
      if (p.filename() == name) return true;
    }
    return false;
  };
  // Without these three checks the scan would also pass on an empty folder.
  EXPECT_TRUE(seen("merquelia_company_9.db"));
  EXPECT_TRUE(seen(app().database_path.filename().string()));
  EXPECT_TRUE(seen("merquelia.log"));
}

// The console shows where the sign-in goes, never what it carries: a
// successful and a refused sign-in leave neither the password nor the token
// on standard output or standard error.
TEST_F(CloudSignInTest, TheConsoleNamesTheAddressButNeverTheCredentials) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The result is kept and asserted after the capture ends. An ASSERT at this point would leave
  // the test with the capture still running.
  const bool signed_in = sign_in(full_answer()).ok;
  fake.script("POST", "/auth/login", FakeReply::json(401, {{"message", "Clave incorrecta"}}).times(1));
  (void)sign_in();
  const std::string console = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(signed_in);
  // Also shows that the capture worked; on an empty text the two searches below would pass without
  // meaning anything.
  EXPECT_NE(console.find("[auth] POST " + login_url()), std::string::npos) << console;
  EXPECT_EQ(console.find(kPassword), std::string::npos) << console;
  EXPECT_EQ(console.find("c2lnLTQy"), std::string::npos) << console;
}

// The sign-in always goes to the built-in address: an installation's own
// cloud address does not redirect the credentials.
TEST_F(CloudSignInTest, TheStoredCloudAddressIsNotConsulted) {
  // Nothing answers at this address, so a sign-in that used the row would fail and the fake would
  // see no request.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" +
       FakeCloud::refused_base_url() + "', 'x')");
  const auto a = sign_in(full_answer());
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(fake.requests("POST", "/auth/login").size(), 1u);
}

TEST_F(CloudSignInTest, RefusalsAreWordedAndWriteNothing) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::string error;
  };
  const std::string long_body(1000, 'x');
  // "message" wins whenever it is text, even empty: that case ends right after the colon, while a
  // 401 without a body gets a fixed sentence. A message that is not text, like 5, gives way to
  // "error". A body that starts with a tag, after any blanks, is replaced by a sentence with the
  // status, and plain text is quoted up to 300 characters, here out of 1000. A 200 without a token
  // that is text is refused as well.
  const Case cases[] = {
      {"401 with message", FakeReply::json(401, {{"message", "Usuario bloqueado"}}),
       "Login fallido (401): Usuario bloqueado"},
      {"401 empty message", FakeReply::json(401, {{"message", ""}}), "Login fallido (401): "},
      {"401 without body", FakeReply::status(401), "Login fallido (401): Credenciales incorrectas."},
      {"422 with error", FakeReply::json(422, {{"message", 5}, {"error", "Correo inválido"}}),
       "Login fallido (422): Correo inválido"},
      {"404 web page", FakeReply::text(404, "<!DOCTYPE html><html><body>No</body></html>", "text/html"),
       "Login fallido (404): El servidor respondió con un error HTTP 404."},
      {"404 blanks then tag", FakeReply::text(404, "  \n <p>No</p>"),
       "Login fallido (404): El servidor respondió con un error HTTP 404."},
      {"400 long text", FakeReply::text(400, long_body), "Login fallido (400): " + long_body.substr(0, 300)},
      {"503 without reason", FakeReply::status(503),
       "Login fallido (503): El servidor de la nube respondió con un error (503). Revisa los logs del servidor "
       "(login desktop)."},
      {"200 token null", FakeReply::json(200, {{"access_token", nullptr}}), "Token no recibido"},
      {"200 token number", FakeReply::json(200, {{"access_token", 12}}), "Token no recibido"},
      {"200 array", FakeReply::json(200, Json::array({1})), "Token no recibido"},
  };
  ASSERT_TRUE(call("get_device_id").ok);  // the one thing a failed sign-in may store
  // Taken once the device id exists; otherwise the first failed sign-in would add it and the
  // comparison at the end would differ.
  const auto meta = column("SELECT key || '=' || value FROM app_meta ORDER BY key");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake.script("POST", "/auth/login", c.reply.times(1));
    EXPECT_EQ(error_of(sign_in()), c.error);
  }
  // A cut answer: its fault is named by position, never by the token read.
  for (const char* body : {"hola", "{\"access_token\":\"eyJtoken-secreto-123", "{\"access_token\":eyJtoken-secreto-123}"}) {
    fake.script("POST", "/auth/login", FakeReply::text(200, body).times(1));
    const std::string error = error_of(sign_in());
    EXPECT_EQ(error.rfind("JSON invalido: ", 0), 0u) << error;
    EXPECT_EQ(error.find("secreto"), std::string::npos) << error;
  }

  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 0);
  // Compares keys and values together, so an added, removed or changed entry is noticed.
  EXPECT_EQ(column("SELECT key || '=' || value FROM app_meta ORDER BY key"), meta);
}

TEST_F(CloudSignInTest, AnUnreachableCloudIsAConnectionError) {
  const std::string refused = FakeCloud::refused_base_url();
  cloud::set_default_cloud_base_url(refused);
  const std::string error = error_of(sign_in());
  // The message names the full address that was tried; what follows the colon is the transport's
  // wording and is left open.
  EXPECT_EQ(error.rfind("Error de conexion al servidor (" + refused + "/auth/login): ", 0), 0u) << error;
  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
}

TEST_F(CloudSignInTest, ASlowCloudRunsOutOfTime) {
  // Replaces the shared limits for this test, and TearDown restores them. The 300 milliseconds are
  // what ends the wait here.
  cloud::set_shared_http_limits(cloud::HttpLimits{std::chrono::seconds(5), std::chrono::milliseconds(300)});
  // A held reply is not sent until release, which TearDown calls, so the request can end in no
  // other way than by running out of time.
  fake.script("POST", "/auth/login", FakeReply::json(200, full_answer()).held());
  const std::string error = error_of(sign_in());
  EXPECT_EQ(error.rfind("Error de conexion al servidor (" + login_url() + "): ", 0), 0u) << error;
  EXPECT_NE(error.find("tiempo límite"), std::string::npos) << error;
  EXPECT_EQ(count("SELECT COUNT(*) FROM auth_session"), 0);
}

TEST_F(CloudSignInTest, MissingMembersTakeTheirDefaults) {
  Json answer = full_answer();
  answer["user"].erase("timezone");
  answer["user"].erase("user_type");
  // The type is also read under this second spelling when user_type is missing.
  answer["user"]["userType"] = "cashier";
  answer["user"]["id"] = "41";  // a number in text is no number
  answer["user"].erase("orders_context");
  // The 7 is dropped because it is not text. The repeated grant stays in the answer, which has
  // three entries, but the permissions table holds it once, so two rows are expected.
  answer["permissions"] = Json::parse(R"(["Pos_view", 7, "Sales_add", "Pos_view"])");
  answer["company"]["type_company"] = Json::parse(R"(["general", null])");
  answer["company"].erase("global_permissions");
  const auto a = sign_in(answer);
  ASSERT_TRUE(a.ok) << a.json;
  const Json session = answer_value(a);
  EXPECT_EQ(session["timezone"], "America/Guayaquil");
  EXPECT_EQ(session["user_type"], "cashier");
  EXPECT_EQ(session["user_id"], 0);
  EXPECT_TRUE(session["orders_context"].is_null());
  EXPECT_EQ(session["permissions"], Json::parse(R"(["Pos_view","Sales_add","Pos_view"])"));
  EXPECT_EQ(session["type_company"], Json::parse(R"(["general"])"));
  EXPECT_EQ(column("SELECT name FROM permissions ORDER BY name"),
            (std::vector<std::string>{"Pos_view", "Sales_add"}));
  EXPECT_EQ(value("SELECT timezone FROM auth_session"), "America/Guayaquil");
  // A missing order context is stored as SQL NULL, which value() gives as nullopt, while missing
  // global permissions are stored as the four letters "null".
  EXPECT_EQ(value("SELECT orders_context_json FROM auth_session"), std::nullopt);
  EXPECT_EQ(value("SELECT global_permissions_json FROM companies"), "null");
}

TEST_F(CloudSignInTest, TheOrderContextFollowsToTheDesktopUser) {
  // The second user's id begins with the same digits as 41, so an update that matched on a part of
  // the id would be noticed.
  exec("INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at, "
       "orders_context_json) VALUES (41, 9, 'Ana', 'h', 'l', 'x', '{\"zona\":\"sur\"}'), "
       "(41000, 9, 'Otro', 'h', 'l2', 'x', '{\"zona\":\"este\"}')");
  ASSERT_TRUE(sign_in(full_answer()).ok);
  EXPECT_EQ(value("SELECT orders_context_json FROM desktop_users WHERE remote_id = 41"), R"({"zona":"norte"})");
  Json answer = full_answer();
  // An answer without the context clears the stored one. Setting a PIN behaves differently: there
  // a missing context leaves the stored one in place for the same company.
  answer["user"].erase("orders_context");
  ASSERT_TRUE(sign_in(answer).ok);
  EXPECT_EQ(value("SELECT orders_context_json FROM desktop_users WHERE remote_id = 41"), std::nullopt);
  EXPECT_EQ(value("SELECT orders_context_json FROM desktop_users WHERE remote_id = 41000"), R"({"zona":"este"})");
}

TEST_F(CloudSignInTest, AnEmbeddedLogoIsNeverReplacedByAnAddress) {
  struct Case {
    const char* label;
    std::optional<std::string> stored;
    Json from_cloud;  // null: the member is left out
    std::optional<std::string> kept;
  };
  // A stored data: image stays whatever address the cloud sends, and a stored address gives way to
  // a new address or an embedded image. Blank text or a value that is not text counts as no logo
  // and keeps what is stored.
  const Case cases[] = {
      {"embedded stays", "data:image/png;base64,AAAA", "https://cdn/new.png", "data:image/png;base64,AAAA"},
      {"address replaced", "https://cdn/old.png", "https://cdn/new.png", "https://cdn/new.png"},
      {"blank keeps", "https://cdn/old.png", "   ", "https://cdn/old.png"},
      {"embedded from cloud", "https://cdn/old.png", "data:image/png;base64,BBBB", "data:image/png;base64,BBBB"},
      {"not text keeps", "https://cdn/old.png", 5, "https://cdn/old.png"},
      {"nothing anywhere", std::nullopt, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM companies");
    // Without a stored logo there is no company row at all, so the last case also covers the first
    // insert, which must leave NULL.
    if (c.stored) exec("INSERT INTO companies (remote_id, logo_url, updated_at) VALUES (9, '" + *c.stored + "', 'x')");
    Json answer = full_answer();
    if (c.from_cloud.is_null()) {
      answer["company"].erase("logo_url");
    } else {
      answer["company"]["logo_url"] = c.from_cloud;
    }
    ASSERT_TRUE(sign_in(answer).ok);
    EXPECT_EQ(value("SELECT logo_url FROM companies WHERE remote_id = 9"), c.kept);
  }
}

TEST_F(CloudSignInTest, TheCompanyMarkDecidesWhetherTheDatabaseChanges) {
  struct Case {
    const char* mark;
    const char* after;
  };
  // The mark is compared as a number. "+9" reads as 9, so it is the same company and the text
  // stays as it was. An empty mark or one that is no number counts as unmarked and is replaced by
  // "9". In none of the four cases does the open file change.
  const Case cases[] = {{"no es número", "9"}, {"+9", "+9"}, {"9", "9"}, {"", "9"}};
  const std::string file = app().database_path.string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    exec(std::string("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', '") + c.mark +
         "', 'x')");
    ASSERT_TRUE(sign_in(full_answer()).ok);
    EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'db_company_id'"), c.after);
    // The guard lives until the end of the loop body, so the lock is free again before the next
    // round's exec takes it.
    auto guard = database().lock();
    EXPECT_EQ(guard.conn().file_name(), file);
  }
}

TEST_F(CloudSignInTest, AnotherCompanysDatabaseIsSwitchedForItsOwn) {
  // Marks the open database as company 5's, so the answer for company 9 calls for another file.
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', '5', 'x')");
  exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
       "VALUES (1, 3, 5, '', 'x', 'Antes', '')");
  const fs::path first_file = app().database_path;
  ASSERT_TRUE(sign_in(full_answer()).ok);
  {
    // The braces end the guard's life here: value() below takes the same lock.
    auto guard = database().lock();
    EXPECT_EQ(fs::path(guard.conn().file_name()),
              app().data_dir / "databases" / "merquelia_company_9.db");
  }
  // Read through the app's connection, which now stands on company 9's file, so this is the new
  // session and not a rewrite of the old one.
  EXPECT_EQ(value("SELECT user_id || '|' || empresa_id FROM auth_session"), "41|9");
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'db_company_id'"), "9");
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE remote_id = 9"), 1);

  // The first company's file is left as it was.
  auto old_conn = db::open_connection(first_file);
  ASSERT_TRUE(old_conn.ok());
  auto st = (*old_conn)->prepare("SELECT user_name || '|' || (SELECT value FROM app_meta WHERE key = 'db_company_id') "
                                 "FROM auth_session");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(st->text(0), "Antes|5");

  // Signing out afterwards acts on the company's own file.
  ASSERT_TRUE(call("auth_logout").ok);
  EXPECT_EQ(call("auth_session").json, "null");
  // Signing out ends the session but keeps the cloud token, so the two answers differ.
  EXPECT_EQ(call("has_cloud_token").json, "true");
}

TEST_F(CloudSignInTest, AFailedSwitchKeepsTheOpenDatabaseAndItsSession) {
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', '5', 'x')");
  exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
       "VALUES (1, 3, 5, '', 'x', 'Antes', '')");
  // A folder where the company's file should be: it cannot be opened.
  fs::create_directories(app().data_dir / "databases" / "merquelia_company_9.db");

  const std::string error = error_of(sign_in(full_answer()));
  EXPECT_EQ(error.rfind("Error al conmutar base de datos para la empresa 9: ", 0), 0u) << error;
  {
    auto guard = database().lock();
    // The connection must still be on the first file, since the rows checked below are read
    // through it.
    EXPECT_EQ(fs::path(guard.conn().file_name()), app().database_path);
  }
  EXPECT_EQ(value("SELECT user_name || '|' || empresa_id FROM auth_session"), "Antes|5");
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'db_company_id'"), "5");
  // The token is not stored before the switch has succeeded, so a failed one leaves none behind in
  // the first company's file.
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'cloud_access_token'"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies"), 0);
}

TEST_F(CloudSignInTest, AFailedSessionWriteKeepsThePreviousSession) {
  ASSERT_TRUE(sign_in(full_answer()).ok);
  // SQLite fires a BEFORE INSERT trigger even when the insert would end up replacing or updating a
  // row, so this stops the write although the first sign-in already stored a token.
  exec("CREATE TRIGGER no_token BEFORE INSERT ON app_meta WHEN NEW.key = 'cloud_access_token' "
       "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
  // Another user and another grant, so that a session or permissions row kept from the failed
  // attempt would show.
  Json answer = full_answer();
  answer["user"]["id"] = 77;
  answer["permissions"] = Json::array({"reports_view"});
  EXPECT_EQ(error_of(sign_in(answer)), "Error guardando sesion: disco lleno");
  EXPECT_EQ(value("SELECT user_id FROM auth_session"), "41");
  EXPECT_EQ(column("SELECT name FROM permissions"), (std::vector<std::string>{"Pos_view", "Sales_add"}));
}

// The first sign-in on an unmarked database writes every row the sign-in
// stores; each write failing in turn leaves all of them as they were.
TEST_F(CloudSignInTest, AnyFailedWriteLeavesEverySessionTableAsItWas) {
  // The order context is written by an update, and a row trigger fires only for a row that is
  // touched; without this user its case could not fail.
  add_user(41, kHash111111);
  const std::vector<std::string> tables = {"auth_session", "desktop_users", "companies", "permissions", "app_meta"};
  struct Case {
    const char* label;
    const char* trigger;
    const char* error;
  };
  const char* const stored = "Error guardando sesion: disco lleno";
  // One case for each write, picked by table and, for app_meta, by key. The error text depends on
  // the step: removing old grants and adding new ones have their own prefixes, and the other
  // writes share one.
  const Case cases[] = {
      {"company mark", "BEFORE INSERT ON app_meta WHEN NEW.key = 'db_company_id'", stored},
      {"session row", "BEFORE INSERT ON auth_session", stored},
      {"user's order context", "BEFORE UPDATE ON desktop_users", stored},
      {"company row", "BEFORE INSERT ON companies", stored},
      {"old grants", "BEFORE DELETE ON permissions", "Error limpiando permisos: disco lleno"},
      {"a grant", "BEFORE INSERT ON permissions", "Error guardando permisos: disco lleno"},
      {"kept token", "BEFORE INSERT ON app_meta WHEN NEW.key = 'cloud_access_token'", stored},
      {"sync mode", "BEFORE INSERT ON app_meta WHEN NEW.key = 'sync_mode'", stored},
      {"schema version", "BEFORE INSERT ON app_meta WHEN NEW.key = 'schema_version'", stored},
      {"bootstrap time", "BEFORE INSERT ON app_meta WHEN NEW.key = 'last_bootstrap_at'", stored},
  };
  // add_user puts the user in company 1; the sign-in is for company 9, and the user has to belong
  // to it for the order context to reach the row.
  exec("UPDATE desktop_users SET empresa_id = 9");
  // Gives the delete trigger a row to fire on, and gives the comparison an old grant that must
  // come back when a later write fails.
  exec("INSERT INTO permissions (name, enabled) VALUES ('antes', 1)");
  ASSERT_TRUE(call("get_device_id").ok);  // the identity the request carries, stored on first use
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case and before the trigger exists, so the comparison covers this one
    // attempt.
    const auto before = table_dump(database(), tables);
    exec(std::string("CREATE TRIGGER t ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    EXPECT_EQ(error_of(sign_in(full_answer())), c.error);
    // Dropped before the next case, so that just one write fails at a time and the name t is free
    // again.
    exec("DROP TRIGGER t");
    EXPECT_EQ(table_dump(database(), tables), before);
  }
  // With no trigger left the same answer succeeds, which shows that the failures came from the
  // triggers. The mark appears only now: had an earlier case left it behind, the dumps would have
  // differed.
  ASSERT_TRUE(sign_in(full_answer()).ok);
  EXPECT_EQ(value("SELECT value FROM app_meta WHERE key = 'db_company_id'"), "9");
}

}  // namespace
}  // namespace mq::testing
