/*
 * Covers the fingerprint of a sign-in and the check that the sign-in is still the same once an
 * exchange has ended. The fingerprint is compared with one computed by Python from the same
 * fields. The other tests capture a session from a migrated database file, change something, and
 * compare the capture with what a connection holds afterwards. The context key ties both halves
 * together, since it is the fingerprint followed by the device id.
 */
#include "cloud/sync_session.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "db/db_test_support.hpp"
#include "support/escpos_oracle.hpp"
#include "support/failing_statement.hpp"
#include "support/temp_dir.hpp"

namespace mq::cloud {
namespace {

// Python's own JSON writer and hashlib over the raw fields, handed over
// NUL-separated so no escaping of ours reaches the oracle.
std::string python_session_fingerprint(const std::filesystem::path& scratch, const SyncSession& s) {
  {
    // The inner block closes the stream, which flushes the fields to disk before Python opens the
    // file. Binary mode keeps the \r and \n of the control character case as they are.
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    // The path is tagged so that a missing one differs from an empty one: no path is written as
    // "n", an empty path as "p", and /x.db as "p/x.db". No field may contain a NUL itself, as that
    // would shift the ones after it.
    out << (s.database_path ? "p" + *s.database_path : std::string("n")) << '\0' << s.empresa_id << '\0'
        << s.user_id << '\0' << s.logged_in_at << '\0' << s.cloud_base_url;
  }
  const std::string command =
      "/usr/bin/python3 -c 'import hashlib,json,sys\n"
      "f=open(sys.argv[1],\"rb\").read().decode(\"utf-8\").split(\"\\0\")\n"
      "p=None if f[0]==\"n\" else f[0][1:]\n"
      "t=json.dumps([p,int(f[1]),int(f[2]),f[3],f[4]],separators=(\",\",\":\"),ensure_ascii=False)\n"
      "sys.stdout.write(hashlib.sha256(t.encode(\"utf-8\")).hexdigest())' '" +
      scratch.string() + "'";
  return testing::run_capture(command);
}

TEST(SyncSessionFingerprint, MatchesPythonsCompactJsonHash) {
  testing::TempDir dir;
  // 9223372036854775807 lies beyond 2^53, so an id that passed through a double on its way to JSON
  // would lose digits and change the hash.
  const auto max = std::numeric_limits<std::int64_t>::max();
  struct Case { const char* label; SyncSession session; };
  const Case cases[] = {
      {"no path", {std::nullopt, 1, 2, "2026-01-02T03:04:05Z", "https://api.example.ec/api/desktop-sync/v1"}},
      {"windows path with quotes", {R"(C:\Users\Ana "Caja"\merquelia.db)", 7, 9, "t", "http://127.0.0.1:9/"}},
      {"non-ASCII everywhere", {"/home/año/dátos 🧾.db", 12, 34, "mañana", "https://nube.ñ.ec/v1/"}},
      {"control characters", {"/tmp/a\tb.db", 1, 1, "line\nbreak\x01\x1f", "x\ry\b\f"}},
      {"largest ids", {"/x.db", max, max, "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string ours = sync_session_to_json(c.session);
    // A SHA-256 digest in hex has 64 digits. Checking the length first also means that two empty
    // strings could not count as a match if the Python run printed nothing.
    EXPECT_EQ(ours.size(), 64u);
    EXPECT_EQ(ours, python_session_fingerprint(dir.path() / "fields", c.session));
  }
  // The first case has no path, so the two sessions differ just in null against "" in the hashed
  // array.
  SyncSession with_path = cases[0].session;
  with_path.database_path = "";
  EXPECT_NE(sync_session_to_json(with_path), sync_session_to_json(cases[0].session))
      << "an empty path and no path must not share a fingerprint";
}

// Each test gets its own migrated file with one sign-in in it: row 1, user 5, company 3.
class SyncSessionGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = m_file.lock();
    sign_in(g.conn());
  }
  // Takes the connection as a parameter so that the identical row can also be written to a second
  // database file.
  static void sign_in(db::Conn& c) {
    testing::exec(c,
                  "INSERT INTO auth_session(id, user_id, empresa_id, access_token, logged_in_at, user_name, "
                  "user_email) VALUES (1, 5, 3, '', '2026-03-01T10:00:00Z', 'Ana', 'a@x');");
  }
  testing::MigratedDbFile m_file;
};

TEST_F(SyncSessionGuard, LoadReadsTheSignInRowAndTheFileInForce) {
  auto g = m_file.lock();
  testing::exec(g.conn(), "INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('cloud_base_url', 'http://127.0.0.1:1/v1/', 't')");
  const auto s = load_sync_session(g.conn());
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(s->database_path, g.conn().file_name());
  EXPECT_FALSE(s->database_path->empty());
  EXPECT_EQ(s->empresa_id, 3);
  EXPECT_EQ(s->user_id, 5);
  EXPECT_EQ(s->logged_in_at, "2026-03-01T10:00:00Z");
  EXPECT_EQ(s->cloud_base_url, "http://127.0.0.1:1/v1/") << "the stored address is kept, trailing slash included";
}

TEST_F(SyncSessionGuard, AChangeDuringTheExchangeDropsTheAnswer) {
  const std::string changed =
      "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior.";
  const std::string unavailable = "La sesión de sincronización no está disponible.";
  const std::string invalid = "La sesión de sincronización no es válida.";
  struct Case { const char* label; const char* sql; std::string expected; };  // "" = unchanged
  // The expected sentences show the order of the checks. A missing row or an id that is not a
  // number is "unavailable"; company 0 is "invalid" although it also differs from the captured 3,
  // so validity comes before comparison. A readable, valid session that differs is "changed", and
  // one second in logged_in_at is enough for that.
  const Case cases[] = {
      {"nothing changed", "SELECT 1", ""},
      {"same user signs in again", "UPDATE auth_session SET logged_in_at = '2026-03-01T10:00:01Z'", changed},
      {"other company", "UPDATE auth_session SET empresa_id = 4", changed},
      {"other user", "UPDATE auth_session SET user_id = 6", changed},
      {"cloud address set", "INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('cloud_base_url', 'http://o/', 't')", changed},
      {"blank address counts as absent", "INSERT OR REPLACE INTO app_meta(key, value, updated_at) VALUES ('cloud_base_url', ' \t', 't')", ""},
      {"signed out", "DELETE FROM auth_session WHERE id = 1", unavailable},
      {"user id not a number", "UPDATE auth_session SET user_id = 'cinco'", unavailable},
      {"company below one", "UPDATE auth_session SET empresa_id = 0", invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto g = m_file.lock();
    // Each case runs inside its own savepoint, so the deleted or altered sign-in row is back for
    // the next one.
    testing::exec(g.conn(), "SAVEPOINT case_change");
    // Every capture starts without a stored address. That makes setting one a real change, and
    // lets the blank address compare equal to the captured state.
    testing::exec(g.conn(), "DELETE FROM app_meta WHERE key = 'cloud_base_url'");
    const auto captured = load_sync_session(g.conn());
    ASSERT_TRUE(captured.ok()) << captured.error().message;
    testing::exec(g.conn(), c.sql);
    const auto checked = ensure_sync_session_unchanged(*captured, g.conn());
    EXPECT_EQ(checked.ok() ? std::string() : checked.error().message, c.expected);
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE has to follow or
    // the savepoints would pile up.
    testing::exec(g.conn(), "ROLLBACK TO case_change; RELEASE case_change");
  }
}

// A read of the session that fails is the database's error, named: never
// "no session", which sends the caller to sign in again.
TEST_F(SyncSessionGuard, AFailedReadIsTheDatabasesErrorNotAMissingSession) {
  auto g = m_file.lock();
  // Declared outside the block, with a placeholder error, so the outcome can be examined after the
  // failing statement is gone.
  Result<SyncSession> loaded = Error{""};
  {
    testing::FailingStatement failing(g.conn(), "FROM auth_session WHERE id = 1");
    loaded = load_sync_session(g.conn());
  }
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message,
            std::string("Error leyendo la sesión de sincronización: ") + db::kWriteFaultMessage);
}

TEST_F(SyncSessionGuard, AnotherProfileWithTheSameSignInIsAnotherSession) {
  // The second file holds the same user, company and sign-in time, which leaves the database path
  // as the difference that must be noticed.
  testing::MigratedDbFile other;
  auto other_guard = other.lock();
  sign_in(other_guard.conn());
  auto g = m_file.lock();
  const auto captured = load_sync_session(g.conn());
  ASSERT_TRUE(captured.ok());
  const auto checked = ensure_sync_session_unchanged(*captured, other_guard.conn());
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message,
            "Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior.");
}

TEST_F(SyncSessionGuard, ContextKeyIsTheFingerprintAndThisDesktop) {
  auto g = m_file.lock();
  const auto key = current_sync_context_key(g.conn());
  ASSERT_TRUE(key.ok()) << key.error().message;
  const std::string device = testing::value(g.conn(), "SELECT value FROM app_meta WHERE key = 'device_id'");
  // With an empty id, the comparison below would accept a key that ends in a bare colon and names
  // no device.
  ASSERT_FALSE(device.empty());
  EXPECT_EQ(*key, sync_session_to_json(*load_sync_session(g.conn())) + ":" + device);

  // A session that cannot be validated yields its error and no key, so nothing can be filed under
  // company 0.
  testing::exec(g.conn(), "UPDATE auth_session SET empresa_id = 0");
  const auto refused = current_sync_context_key(g.conn());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "La sesión de sincronización no es válida.");
}

}  // namespace
}  // namespace mq::cloud
