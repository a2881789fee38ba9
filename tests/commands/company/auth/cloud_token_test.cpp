/*
 * Checks which stored cloud token the auth code reads, what the has_cloud_token command reports,
 * and which identity goes with it. Tokens can sit in two tables, a copy in app_meta and one in
 * auth_session, and the tests fill both through keep and read back through loaded. A usable
 * app_meta copy comes first, the session token second, and a table that cannot be queried is an
 * error instead of "no token".
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cloud/base_url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/auth_fixture.hpp"
#include "platform/secrets.hpp"

namespace mq::testing {
namespace {

class CloudTokenTest : public AuthFixture {
 protected:
  // Resets both stores before filling them, so a nullopt argument means that store holds no token.
  // Only the token key leaves app_meta; other keys such as device_id survive. A failed ASSERT ends
  // this helper but not the calling test.
  void keep(const std::optional<std::string>& meta, const std::optional<std::string>& session) {
    exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'; DELETE FROM auth_session");
    auto guard = database().lock();
    if (meta) {
      auto st = guard.conn().prepare(
          "INSERT INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', ?1, 'x')");
      // The && keeps st from being dereferenced when prepare failed.
      ASSERT_TRUE(st.ok() && st->bind(1, *meta).run().ok());
    }
    if (session) {
      auto st = guard.conn().prepare(
          "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
          "VALUES (1, 1, 9, ?1, 'x', 'U', '')");
      ASSERT_TRUE(st.ok() && st->bind(1, *session).run().ok());
    }
  }
  // An ok result may itself hold nullopt, meaning no token is kept. A failed read also returns
  // nullopt, but marks the test failed first.
  std::optional<std::string> loaded() {
    auto guard = database().lock();
    auto token = auth::read_cloud_access_token(guard.conn());
    EXPECT_TRUE(token.ok()) << token.error().message;
    return token.ok() ? std::move(token).value() : std::nullopt;
  }
  static std::string protect(const std::string& token) {
    auto stored = platform::protect_secret(token);
    EXPECT_TRUE(stored.ok());
    return stored.ok() ? stored.value() : "";
  }
};

TEST_F(CloudTokenTest, TheAppMetaCopyWinsWhenUsable) {
  struct Case {
    const char* label;
    std::optional<std::string> meta;
    std::optional<std::string> session;
    std::optional<std::string> expected;
  };
  // The app_meta copy needs a dot to count: "abc" gives way to "s.t", while " a.b " is returned
  // with its blanks. Protected values are judged after unprotecting, so a protected " \t" also
  // falls through to the session, whose token may be protected too.
  const Case cases[] = {
      {"blank copy, session token", "   ", "s.t", "s.t"},
      {"copy without a dot", "abc", "s.t", "s.t"},
      {"neither usable", "abc", "", std::nullopt},
      {"nothing kept", std::nullopt, std::nullopt, std::nullopt},
      {"kept with blanks", " a.b ", std::nullopt, " a.b "},
      {"two different tokens", "m.m", "s.s", "m.m"},
      {"protected copy", protect("p.q.r"), std::nullopt, "p.q.r"},
      {"protected blank", protect(" \t"), "s.t", "s.t"},
      {"another account's copy", "mqsec1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", protect("s.t"), "s.t"},
      {"unicode blanks", "\u00a0.\u00a0", std::nullopt, "\u00a0.\u00a0"},
      {"ideographic spaces only", "\u3000\u3000", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    keep(c.meta, c.session);
    EXPECT_EQ(loaded(), c.expected);
    EXPECT_EQ(call("has_cloud_token").json, c.expected ? "true" : "false");
  }
}

TEST_F(CloudTokenTest, SignOutLeavesTheKeptCopy) {
  keep("m.m", "s.s");
  ASSERT_TRUE(call("auth_logout").ok);
  EXPECT_EQ(loaded(), "m.m");
  EXPECT_EQ(call("has_cloud_token").json, "true");
  // With "m.m" kept, the session's fate would not show in the answer, so the second half keeps
  // only a session token and expects sign-out to end it.
  keep(std::nullopt, "s.s");
  ASSERT_TRUE(call("auth_logout").ok);
  EXPECT_EQ(call("has_cloud_token").json, "false");
}

TEST_F(CloudTokenTest, IdentityTakesTheFirstKnownCompany) {
  cloud::set_default_cloud_base_url("http://127.0.0.1:9/api/desktop-sync/v1");
  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'equipo-1', 'x')");
  exec("DELETE FROM app_meta WHERE key = 'cloud_base_url'");  // the built-in address then answers
  auto identity = auth::load_cloud_identity(database());
  ASSERT_TRUE(identity.ok());
  EXPECT_EQ(identity->company_id, 0);
  EXPECT_EQ(identity->device_id, "equipo-1");
  EXPECT_EQ(identity->base_url, "http://127.0.0.1:9/api/desktop-sync/v1");

  keep(std::nullopt, "s.s");  // session of company 9
  EXPECT_EQ(auth::load_cloud_identity(database())->company_id, 9);
  // Remote id 0 does not count as a known company, so 15 is taken, and it outranks the session's
  // 9.
  exec("INSERT INTO companies (remote_id, updated_at) VALUES (0, 'x'), (15, 'x')");
  EXPECT_EQ(auth::load_cloud_identity(database())->company_id, 15);

  exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', 'https://otra/api', 'x')");
  EXPECT_EQ(auth::load_cloud_identity(database())->base_url, "https://otra/api");
  // The default address is set outside the fixture's database, so it is cleared here instead of
  // carrying over to later tests.
  cloud::set_default_cloud_base_url(std::nullopt);
}

TEST_F(CloudTokenTest, UnreadableStoresAreErrorsNotAbsence) {
  keep("m.m", "s.s");
  // The session token "s.s" stays readable, so this also shows that a failed app_meta query does
  // not fall back to it.
  exec("ALTER TABLE app_meta RENAME TO app_meta_aparte");
  {
    auto guard = database().lock();
    auto token = auth::read_cloud_access_token(guard.conn());
    ASSERT_FALSE(token.ok());
    EXPECT_EQ(token.error().message, "Error leyendo el token de la nube: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos.");
  }
  const auto asked = call("has_cloud_token");
  EXPECT_FALSE(asked.ok);
  EXPECT_THAT(asked.json, ::testing::HasSubstr("Error leyendo el token de la nube: la base de datos no pudo hacer la consulta; si buscas o eliges mucho a la vez, usa menos términos o elementos."));
  exec("ALTER TABLE app_meta_aparte RENAME TO app_meta");
}

TEST_F(CloudTokenTest, EnsuringAKeptTokenWritesNothing) {
  keep("m.m", "s.s");
  // Includes updated_at, so storing the same token again with a new time would show as a change.
  const auto before = column("SELECT key || value || updated_at FROM app_meta ORDER BY key");
  auth::ensure_cloud_token(database(), auth::TokenRenewal::WhenMissing);
  EXPECT_EQ(column("SELECT key || value || updated_at FROM app_meta ORDER BY key"), before);
  EXPECT_EQ(loaded(), "m.m");
}

}  // namespace
}  // namespace mq::testing
