// The name-based sanitising of a full support copy on small files made for
// each case: which names count as credentials, what app_meta keeps, JSON
// inside texts, the company test, and the hiding places names alone miss
// (a trigger, the planner's samples, a full-text index).
#include "support_data/sanitize.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include "core/json/writer.hpp"
#include "support/temp_dir.hpp"
#include "support_data/snapshot_files.hpp"

namespace mq::support_data {
namespace {

namespace fs = std::filesystem;

class SanitizeFile : public ::testing::Test {
 protected:
  void SetUp() override { m_conn = std::move(open_snapshot_conn(m_dir / "copy.db", false, std::nullopt).value().conn); }
  db::Conn& conn() { return *m_conn; }
  void exec(const std::string& sql) { ASSERT_TRUE(m_conn->exec(sql).ok()) << m_conn->last_error_message(); }
  std::string one_text(const std::string& sql) {
    auto st = m_conn->prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok() || !st.value().step().value()) return "<no row>";
    return st.value().is_null(0) ? "<null>" : st.value().text(0);
  }
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto st = m_conn->prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    while (st.ok() && st.value().step().value()) out.push_back(st.value().text(0));
    return out;
  }
  testing::TempDir m_dir;
  std::unique_ptr<db::Conn> m_conn;
};

TEST(SnapshotNames, SensitiveColumnNames) {
  struct Case {
    const char* name;
    bool sensitive;
  };
  const Case cases[] = {
      {"Password", true},         {"user_passwd", true},  {"refresh_token", true},   {"pin_hash", true},
      {"pin_lookup", true},       {"sri_password", true}, {"api_key", true},         {"ApiKey", true},
      {"cert_p12", true},         {"signature", true},    {"FIRMA", true},           {"pin", true},
      {"client_secret", true},    {"passphrase", true},   {"private_key_pem", true}, {"credentials", true},
      {"access_password", false}, {"ACCESS_PASSWORD", false}, {"pin_code", false},   {"pinned", false},
      {"signature_status", false}, {"firmado", false},     {"name", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_column(c.name), c.sensitive) << c.name;
}

TEST(SnapshotNames, ValueTexts) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  db::Conn c(raw);
  auto st = c.prepare("SELECT NULL, -42, 2.0, 0.5, 1e20, 'día', x'00ff', CAST(x'66ff6f' AS TEXT)").value();
  ASSERT_TRUE(st.step().value());
  const std::vector<std::string> want = {"", "-42", "2", "0.5", "100000000000000000000", "día", "[omitted]",
                                         "f\xEF\xBF\xBDo"};
  for (int i = 0; i < static_cast<int>(want.size()); ++i) {
    EXPECT_EQ(sql_value_to_text(sqlite3_column_value(st.raw(), i)), want[static_cast<std::size_t>(i)]) << i;
  }
  const auto keys = sync_state_keys(7);
  ASSERT_EQ(keys.size(), 10u);
  EXPECT_EQ(keys.front(), "product_window_attempt:7");
  EXPECT_EQ(keys.back(), "pending_product_pull_v2");
}

TEST(SnapshotNames, JsonMembersAtAnyDepth) {
  auto value = json::parse(R"({"user":"ana","Password":"x","list":[{"api_key":"k","n":1}],)"
                           R"("inner":"{\"token\":\"t\",\"ok\":true}","plain":"{not json"})")
                   .value();
  redact_json_value(value);
  EXPECT_EQ(json::write_value(value),
            R"({"Password":null,"inner":"{\"ok\":true,\"token\":null}","list":[{"api_key":null,"n":1}],)"
            R"("plain":"{not json","user":"ana"})");
}

TEST_F(SanitizeFile, ColumnsBlankedRedactedOrKept) {
  exec(R"(CREATE TABLE people (id INTEGER PRIMARY KEY, Password TEXT, access_password TEXT,
            pin INTEGER, pin_code TEXT, pinned TEXT, signature_status TEXT, note TEXT, payload TEXT, count INTEGER);
          INSERT INTO people VALUES (1, 'hunter2', 'Bearer abcdefghijklmnop', 1234,
            '9876', 'yes', 'Bearer abcdefghijklmnop', 'plain words',
            '{"user":"ana","password":"hunter2"}', 5);
          INSERT INTO people (id, Password, pin) VALUES (2, NULL, NULL);
          CREATE TABLE shouting (ACCESS_PASSWORD TEXT);
          INSERT INTO shouting VALUES ('Bearer abcdefghijklmnop');
          CREATE TABLE lan_sessions (token TEXT, user_id INTEGER);
          INSERT INTO lan_sessions VALUES ('tok', 1);
          CREATE TABLE cloud_tokens_cache (v TEXT);
          INSERT INTO cloud_tokens_cache VALUES ('x');
          CREATE TABLE signature_files_local (id INTEGER, path TEXT);
          INSERT INTO signature_files_local VALUES (1, '/x.p12');)");
  ASSERT_TRUE(sanitize_snapshot(conn(), 1).ok());
  EXPECT_EQ(texts("SELECT quote(Password) || '|' || quote(pin) FROM people ORDER BY id"),
            (std::vector<std::string>{"''|''", "''|''"}));
  EXPECT_EQ(one_text("SELECT access_password FROM people WHERE id=1"), "Bearer abcdefghijklmnop");
  EXPECT_NE(one_text("SELECT ACCESS_PASSWORD FROM shouting"), "Bearer abcdefghijklmnop");
  EXPECT_NE(one_text("SELECT signature_status FROM people WHERE id=1"), "Bearer abcdefghijklmnop");
  EXPECT_EQ(one_text("SELECT pin_code || pinned || note || count FROM people WHERE id=1"), "9876yesplain words5");
  EXPECT_EQ(one_text("SELECT payload FROM people WHERE id=1"), R"({"password":null,"user":"ana"})");
  for (const char* table : {"lan_sessions", "cloud_tokens_cache", "signature_files_local"}) {
    EXPECT_EQ(one_text(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
}

TEST_F(SanitizeFile, AppMetaKeepsOnlySyncSettings) {
  exec(R"(CREATE TABLE app_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
          INSERT INTO app_meta VALUES ('device_id','d-1'), ('db_company_id','3'),
            ('product_window_attempt:3','2'), ('product_window_attempt:4','9'), ('last_pull_cursor','c'),
            ('fe_next_secuencial_001','12'), ('feXnext_secuencial','1'), ('fe_next_secuencialX','2'),
            ('fe_pto_emision','001'), ('signature_passphrase:3','s3cret'), ('support_password_hash','$2b$x'),
            ('cloud_refresh','r'), ('sync_mode','{"mode":"lan","token":"t"}');)");
  ASSERT_TRUE(sanitize_snapshot(conn(), 3).ok());
  EXPECT_EQ(texts("SELECT key || '=' || value FROM app_meta ORDER BY key"),
            (std::vector<std::string>{"db_company_id=3", "device_id=d-1", "fe_next_secuencialX=2",
                                      "fe_next_secuencial_001=12", "fe_pto_emision=001", "last_pull_cursor=c",
                                      "product_window_attempt:3=2", R"(sync_mode={"mode":"lan","token":null})"}));
}

// A JSON text keeps parsing once masked: a credential member keeps its
// place with null, and what the text rules mask inside it (names, strings,
// numbers) is masked in its own place. Other texts are masked as texts.
TEST_F(SanitizeFile, MaskedJsonStaysJson) {
  struct Case {
    const char* label;
    const char* stored;
    const char* kept;
  };
  const Case cases[] = {
      {"a null credential", R"({"password":null,"user":"ana"})", R"({"password":null,"user":"ana"})"},
      {"credential names of the text rules", R"({"clave":"abc","user_pin":"1234","n":1})",
       R"({"clave":null,"n":1,"user_pin":null})"},
      {"mail and phone texts", R"({"email":"ana@x.ec","phone":"0991234567"})",
       R"({"email":"***@x.ec","phone":"09*******67"})"},
      {"an identity number", R"({"cedula":1712345678,"total":29.9})", R"({"cedula":"17*******78","total":29.9})"},
      {"a bearer token in an array", R"([{"note":"Authorization: Bearer abcdefghijklmnopqrst"}])",
       R"([{"note":"Authorization: ***"}])"},
      {"a user folder", R"({"path":"C:\\Users\\ana\\datos"})", R"({"path":"C:\\Users\\***\\datos"})"},
      {"a mail as a name", R"({"ana@x.ec":true})", R"({"***@x.ec":true})"},
      {"JSON inside a string", R"({"inner":"{\"token\":null,\"mail\":\"ana@x.ec\"}"})",
       R"({"inner":"{\"mail\":\"***@x.ec\",\"token\":null}"})"},
      {"a number as text", "2.50", "2.50"},
      {"a phone as text", "0991234567", "09*******67"},
      {"prose", "token=abc y nada mas", "token=*** y nada mas"},
  };
  exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto st = conn().prepare("INSERT INTO notes VALUES (?1, ?2)");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, static_cast<std::int64_t>(i)).bind(2, cases[i].stored).run().ok());
  }
  ASSERT_TRUE(sanitize_snapshot(conn(), 1).ok());
  const auto kept = texts("SELECT body FROM notes ORDER BY id");
  ASSERT_EQ(kept.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(kept[i], cases[i].kept);
    if (cases[i].stored[0] == '{' || cases[i].stored[0] == '[') EXPECT_TRUE(json::parse(kept[i]).ok());
  }
}

// Holes of name-based rules: a trigger would copy the old password back
// while it is blanked, stat4 samples index keys, and an FTS index keeps
// every word in shadow tables with names of its own.
TEST_F(SanitizeFile, NothingHidesBehindTriggersStatisticsOrIndexes) {
  exec(R"(CREATE TABLE users (id INTEGER PRIMARY KEY, secret_word TEXT, email TEXT);
          CREATE INDEX users_secret ON users(secret_word);
          CREATE TABLE audit (old TEXT);
          CREATE TRIGGER users_keep AFTER UPDATE ON users BEGIN INSERT INTO audit VALUES (old.secret_word); END;
          INSERT INTO users VALUES (1, 'CANARYTRIGGER', 'a@b.ec');
          CREATE VIRTUAL TABLE notes_fts USING fts5(body);
          INSERT INTO notes_fts VALUES ('CANARYFTS');
          ANALYZE;)");
  ASSERT_EQ(one_text("SELECT COUNT(*)>0 FROM sqlite_stat1"), "1");
  ASSERT_TRUE(sanitize_snapshot(conn(), 1).ok());
  EXPECT_EQ(one_text("SELECT COUNT(*) FROM audit"), "0");
  EXPECT_EQ(one_text("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' OR name LIKE 'notes_fts%'"), "0");
  EXPECT_EQ(one_text("SELECT COUNT(*) FROM sqlite_stat1"), "0");
  exec("VACUUM");
  m_conn.reset();
  std::ifstream in(m_dir / "copy.db", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("CANARYTRIGGER"), std::string::npos);
  EXPECT_EQ(bytes.find("CANARYFTS"), std::string::npos);
}

TEST_F(SanitizeFile, CompanyTest) {
  exec(R"(CREATE TABLE sales (id INTEGER, empresa_id INTEGER);
          CREATE TABLE stock (id INTEGER, id_empresa INTEGER);
          CREATE TABLE companies (remote_id INTEGER);
          CREATE TABLE app_meta (key TEXT, value TEXT);
          INSERT INTO sales VALUES (1, 5), (2, 0), (3, -4);
          INSERT INTO companies VALUES (5);)");
  EXPECT_TRUE(check_single_company(conn(), 5).ok());
  EXPECT_EQ(check_single_company(conn(), 0).error().message, kNoCompanyText);
  struct Case {
    const char* sql;
    bool foreign;
  };
  const Case cases[] = {
      {"INSERT INTO sales VALUES (9, 6)", true},
      {"INSERT INTO stock VALUES (9, 6)", true},
      {"INSERT INTO companies VALUES (6)", true},
      {"INSERT INTO app_meta VALUES ('db_company_id', '')", true},
      {"INSERT INTO app_meta VALUES ('db_company_id', ' 5')", true},
      {"INSERT INTO app_meta VALUES ('db_company_id', '5a')", true},
      {"INSERT INTO app_meta VALUES ('db_company_id', '6')", true},
      {"INSERT INTO app_meta VALUES ('db_company_id', '+5')", false},
      {"INSERT INTO app_meta VALUES ('db_company_id', '-3')", false},
      {"INSERT INTO app_meta VALUES ('db_company_id', '0')", false},
      {"INSERT INTO app_meta VALUES ('other_company', '6')", false},
  };
  for (const auto& c : cases) {
    exec("SAVEPOINT one");
    exec(c.sql);
    const auto checked = check_single_company(conn(), 5);
    EXPECT_EQ(!checked.ok(), c.foreign) << c.sql;
    if (c.foreign) {
      EXPECT_EQ(checked.error().message, kForeignCompanyText) << c.sql;
      EXPECT_EQ(sanitize_snapshot(conn(), 5).error().message, kForeignCompanyText) << c.sql;
    }
    exec("ROLLBACK TO one; RELEASE one");
  }
}

TEST_F(SanitizeFile, BlobInTextColumnFails) {
  exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES (x'0102');");
  EXPECT_FALSE(sanitize_snapshot(conn(), 1).ok());
}

}  // namespace
}  // namespace mq::support_data
