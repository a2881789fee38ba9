// Who asks for an update: the identifying headers, and where they may go.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "commands/support/update_checks/operations.hpp"
#include "commands/support/update_checks/update_fixture.hpp"
#include "core/db/database.hpp"
#include "db/queries/meta_queries.hpp"
#include "platform/secrets.hpp"
#include "support/refused_column_read.hpp"

namespace mq {
namespace {

// Checks which identifying headers an update request carries and which server receives them. Most
// tests write the stored identity (meta values and the session row) and read the result straight
// from update_request_headers or resolve_update_company_id; the last two also run whole commands,
// to see that an unreadable identity stops the check and that a package host receives none of the
// headers. The helpers take and release the database lock themselves, so values are stored before
// the code under test runs.
class UpdateHeadersTest : public testing::UpdateFixture {
 protected:
  void set_meta(std::string_view key, std::string_view value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  // The row id is fixed at 1 and the insert replaces, so a repeated call swaps the session instead
  // of adding a second one. The token is stored here as plain text.
  void sign_in(std::int64_t empresa_id, std::string_view token) {
    auto guard = database().lock();
    auto stmt = guard.conn().prepare(
        "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
        "user_email) VALUES (1, 5, ?1, ?2, '2026-01-01T00:00:00+00:00', 'Ana', 'ana@example.com')");
    ASSERT_TRUE(stmt.ok());
    stmt->bind(1, empresa_id).bind(2, token);
    ASSERT_TRUE(stmt->run().ok());
  }
  // Keeps the headers in the order they were built, so comparisons also check that order. A
  // failure is recorded and gives an empty list.
  std::vector<std::pair<std::string, std::string>> headers() {
    std::vector<std::pair<std::string, std::string>> out;
    const auto made = update_request_headers(database());
    EXPECT_TRUE(made.ok()) << made.error().message;
    if (!made.ok()) return out;
    for (const auto& h : *made) out.emplace_back(h.name, h.value);
    return out;
  }
  using Headers = std::vector<std::pair<std::string, std::string>>;
};

TEST_F(UpdateHeadersTest, OnlyTheVersionWithoutTokenCompanyOrDevice) {
  // The start-up stored a device id; a blank one counts as none.
  set_meta("device_id", "  ");
  // No session was written, so the version is the one header that does not depend on stored
  // identity.
  EXPECT_EQ(headers(), (Headers{{"X-App-Version", "0.3.124"}}));
}

TEST_F(UpdateHeadersTest, AllFourInOrderWithAProtectedToken) {
  // The stored form is the protected one, while the expected header holds the plain token, so
  // building the headers must undo the protection.
  auto protected_token = platform::protect_secret("aaa.bbb.ccc");
  ASSERT_TRUE(protected_token.ok());
  set_meta("cloud_access_token", protected_token.value());
  // The blanks around the number must be gone from the header, which expects exactly 12.
  set_meta("db_company_id", " 12 ");
  set_meta("device_id", "dev-1");
  EXPECT_EQ(headers(), (Headers{{"Authorization", "Bearer aaa.bbb.ccc"},
                                {"X-Empresa-Id", "12"},
                                {"X-Device-Id", "dev-1"},
                                {"X-App-Version", "0.3.124"}}));
}

TEST_F(UpdateHeadersTest, CompanyIdFallsBackToTheSessionOnPairedDevicesOnly) {
  struct Case {
    const char* label;
    const char* bound;       // db_company_id
    const char* role;        // device_role
    const char* server_url;  // lan_server_url
    std::int64_t session;
    std::optional<std::string> expected;
  };
  // A usable bound id wins and keeps its text apart from outer blanks, so " +12\n" gives "+12".
  // Anything else (a negative, two signs, 0, words, or 99999999999999999999, which exceeds even
  // 18446744073709551615) falls back to the session company, but only with the terminal role or a
  // LAN server address. A session company of 0 counts as none.
  const Case cases[] = {
      {"bound id wins", "12", nullptr, nullptr, 7, "12"},
      {"bound id with a plus sign, as stored", " +12\n", nullptr, nullptr, 7, "+12"},
      {"bound negative: terminal session", "-12", "terminal", nullptr, 7, "7"},
      {"bound with two signs: terminal session", "+-12", "terminal", nullptr, 7, "7"},
      {"bound beyond 64 bits: terminal session", "99999999999999999999", "terminal", nullptr, 7, "7"},
      {"bound 0: terminal session", "0", "terminal", nullptr, 7, "7"},
      {"bound text: paired device", "doce", "server", "http://192.168.1.2:8080", 7, "7"},
      {"terminal without bound id", nullptr, "terminal", nullptr, 7, "7"},
      {"not paired: none", nullptr, "server", nullptr, 7, std::nullopt},
      {"terminal without session company", nullptr, "terminal", nullptr, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      // The cases share one database, so the keys of the previous case are removed; otherwise a
      // nullptr would not mean absent. The inner scope gives the lock back before set_meta takes
      // it again.
      auto guard = database().lock();
      ASSERT_TRUE(guard.conn()
                      .exec("DELETE FROM app_meta WHERE key IN ('db_company_id','device_role','lan_server_url')")
                      .ok());
    }
    if (c.bound) set_meta("db_company_id", c.bound);
    if (c.role) set_meta("device_role", c.role);
    if (c.server_url) set_meta("lan_server_url", c.server_url);
    sign_in(c.session, "x.y");
    auto guard = database().lock();
    const auto company = resolve_update_company_id(guard.conn());
    ASSERT_TRUE(company.ok()) << company.error().message;
    EXPECT_EQ(*company, c.expected);
  }
}

// SQLite calls this while it prepares a statement, with the table and column of each read. Denying
// only app_meta.value makes those statements fail and leaves other tables readable. The names can
// be null for other actions, hence the tests before the comparison.
int refuse_meta_values(void*, int action, const char* table, const char* column, const char*, const char*) {
  const bool denied = action == SQLITE_READ && table != nullptr && column != nullptr &&
                      std::string_view(table) == "app_meta" && std::string_view(column) == "value";
  return denied ? SQLITE_DENY : SQLITE_OK;
}

// Headers built from reads that failed would ask for the update of no company
// and no device: the check is refused before anything is sent.
TEST_F(UpdateHeadersTest, AnUnreadableIdentityRefusesTheCheck) {
  // Both values are stored and usable, so the error can come only from the refused read.
  set_meta("db_company_id", "12");
  set_meta("device_id", "dev-1");
  testing::authorize_reads(database(), refuse_meta_values, nullptr);
  const auto made = update_request_headers(database());
  const auto checked = call("check_update");
  // The refusal is lifted before the first ASSERT, which could otherwise leave the test with it
  // still in force.
  testing::authorize_reads(database(), nullptr, nullptr);
  const std::string error = "Error leyendo el registro de versiones: la base de datos no autorizó la operación.";
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, error);
  EXPECT_FALSE(checked.ok);
  EXPECT_EQ(checked.json, "\"" + error + "\"");
}

TEST_F(UpdateHeadersTest, PackageOnAnotherHostGetsNoCredentialOrIdentity) {
  // Token, company and device are all set, so there is something that could be passed on to the
  // package host.
  sign_in(7, "session.token");
  set_meta("device_role", "terminal");
  set_meta("device_id", "dev-1");
  // A second server with its own base address, so the package does not live where the manifest
  // does.
  testing::FakeCloud package_host;
  const std::string bytes = package("0.3.125");
  package_host.script("GET", "/pkg.tar.gz", testing::FakeReply::text(200, bytes, "application/octet-stream"));
  cloud().script("GET", "/update/manifest",
                 testing::FakeReply::json(200, manifest("0.3.125", package_host.base_url() + "/pkg.tar.gz",
                                                        signer().sign(bytes))));
  const auto answer = call("download_and_install_update");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Reaps the program that the install started; what it wrote is not needed here.
  wait_for_started_program();

  const auto manifest_request = cloud().requests("GET", "/update/manifest").at(0);
  // The manifest request must carry the identity; otherwise its absence from the package request
  // would prove nothing.
  EXPECT_EQ(manifest_request.header("Authorization"), "Bearer session.token");
  EXPECT_EQ(manifest_request.header("X-Empresa-Id"), "7");
  EXPECT_EQ(manifest_request.header("X-Device-Id"), "dev-1");
  const auto package_request = package_host.requests("GET", "/pkg.tar.gz").at(0);
  // Even the version header is withheld from the other host, not just the credential.
  for (const char* name : {"Authorization", "X-Empresa-Id", "X-Device-Id", "X-App-Version"}) {
    EXPECT_EQ(package_request.header(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace mq
