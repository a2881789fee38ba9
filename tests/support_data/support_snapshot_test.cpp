// The support snapshot built from the program's own database file: no
// secret survives in any byte of what it writes, the company guard, the
// context checks at each stage, the size rule and the logs-only fallback,
// the full copy's deadline on a clock the test moves, and the diagnostic
// tables.
#include "support_data/support_snapshot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "support/app_fixture.hpp"
#include "support/secret_shapes.hpp"
#include "support/temp_dir.hpp"
#include "database_files/db_profiles.hpp"
#include "support_data/sanitize.hpp"
#include "support_data/snapshot_files.hpp"
#include "support_data/sync_report.hpp"

namespace mq::support_data {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SupportSnapshotBuild : public testing::AppFixture {
 protected:
  void SetUp() override {
    testing::AppFixture::SetUp();
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('db_company_id', '1', 'x')");
    fs::create_directories(m_out.path() / "logs");
  }
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << guard.conn().last_error_message();
  }
  SnapshotInputs inputs(std::string mode) {
    SnapshotInputs in;
    {
      auto guard = database().lock();
      in.database = guard.conn().file_name();
    }
    in.output = m_out.path() / "support.sqlite";
    in.company_id = 1;
    in.mode = std::move(mode);
    in.data_dir = database().data_dir();
    in.log_dir = m_out.path() / "logs";
    in.context_unchanged = [] { return true; };
    return in;
  }
  std::vector<std::string> texts(const std::string& sql) {
    auto opened = open_snapshot_conn(m_out.path() / "support.sqlite", true, std::nullopt);
    EXPECT_TRUE(opened.ok());
    std::vector<std::string> out;
    if (!opened.ok()) return out;
    auto st = opened.value().conn->prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    while (st.ok() && st.value().step().value()) out.push_back(st.value().text(0));
    return out;
  }
  // Every file the build left in the output folder, the snapshot included.
  std::vector<fs::path> files_left() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(m_out.path())) {
      if (entry.is_regular_file() && entry.path().parent_path() == m_out.path()) out.push_back(entry.path());
    }
    return out;
  }
  testing::TempDir m_out;
};

// Secrets in every place one can hide them; each canary text is unique, so
// finding it anywhere in the bytes means it got out.
TEST_F(SupportSnapshotBuild, NoSecretSurvivesInAnyByte) {
  const std::string base64_run(56, 'Q');
  exec(R"(INSERT INTO app_meta (key, value, updated_at) VALUES
            ('cloud_access_token', 'CANARYCLOUD', 'x'), ('signature_passphrase:1', 'CANARYPASS', 'x'),
            ('sri_password', 'CANARYSRI', 'x'), ('support_password_hash', 'CANARYSUPPORT', 'x'),
            ('last_pull_warning', 'Authorization: Bearer CANARYMETABEARERTOKEN', 'x');
          INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email)
            VALUES (1, 1, 1, 'CANARYSESSION', 'x', 'ana', 'canarysessionmail@example.com');
          INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, updated_at)
            VALUES (1, 1, 'Ana', 'canarymailuser@example.com', 'CANARYPINHASH', 'CANARYLOOKUP', 'x'),
                   (2, 1, 'CANARYDELETEDROW', NULL, 'h', 'l', 'x');
          DELETE FROM desktop_users WHERE remote_id=2;
          CREATE INDEX canary_lookup_index ON desktop_users(pin_lookup);
          CREATE TABLE canary_copies (v TEXT);
          CREATE TRIGGER canary_copy AFTER UPDATE ON desktop_users BEGIN
            INSERT INTO canary_copies VALUES (old.pin_hash); END;
          INSERT INTO lan_terminals (device_id, token, created_at) VALUES ('t1', 'CANARYLANHASH', 'x');
          INSERT INTO lan_sessions (token, device_id, user_id, empresa_id, created_at)
            VALUES ('CANARYLANSESSION', 't1', 1, 1, 'x');
          INSERT INTO companies (remote_id, ruc, address, global_permissions_json, updated_at)
            VALUES (1, '1790012345001', ')" + base64_run + R"(', '{"password":"CANARYJSONPASS"}', 'x');
          INSERT INTO error_log_local (occurred_at, level, source, scope, message, context_json, fingerprint,
              last_seen_at, app_version)
            VALUES ('x', 'error', 's', 'sc', 'fallo Authorization: Bearer CANARYLOGBEARERTOKEN',
              '{"password":"CANARYCONTEXTPASS"}', 'f', 'x', '1');
          INSERT INTO products_search (name, code, codigo_aux, description) VALUES ('CANARYFTS', 'c', '', '');
          ANALYZE;)");
  {
    std::ofstream log(m_out.path() / "logs" / "merquelia.log");
    log << "arranque\nAuthorization: Bearer CANARYFILEBEARERTOKEN\nfin\n";
  }
  const std::vector<std::string> canaries = {
      "CANARYCLOUD",      "CANARYPASS",       "CANARYSRI",        "CANARYSUPPORT",  "CANARYMETABEARERTOKEN",
      "CANARYSESSION",    "canarysessionmail", "canarymailuser",  "CANARYPINHASH",  "CANARYLOOKUP",
      "CANARYDELETEDROW", "CANARYLANHASH",    "CANARYLANSESSION", "1790012345001",  base64_run,
      "CANARYJSONPASS",   "CANARYLOGBEARERTOKEN",  "CANARYCONTEXTPASS", "CANARYFTS",     "CANARYFILEBEARERTOKEN"};
  for (const char* mode : {"full", "logs"}) {
    SCOPED_TRACE(mode);
    const auto built = build_support_snapshot(inputs(mode));
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_EQ(built.value().mode, mode);
    EXPECT_FALSE(built.value().fallback_code);
    const auto left = files_left();
    ASSERT_EQ(left, std::vector<fs::path>{m_out.path() / "support.sqlite"});
    const std::string bytes = file_bytes(left.front());
    EXPECT_EQ(bytes.substr(18, 2), std::string("\x01\x01", 2));  // rollback journal, not WAL
    for (const auto& canary : canaries) EXPECT_EQ(bytes.find(canary), std::string::npos) << canary;
    EXPECT_EQ(texts("SELECT text FROM support_log_lines ORDER BY line_no").front(), "arranque");
    fs::remove(left.front());
  }
}

// JSON in a string of the error log, once and twice over, and JSON quoted
// in free text (plain and escaped to two depths): masked in every part of
// the snapshot (the error log's copy, the summary, the log lines) and of
// the sync report, and a JSON context stays JSON.
TEST_F(SupportSnapshotBuild, SecretsNestedInTextAreMaskedInEveryPart) {
  const json::Json inner = {{"password", "CANARYNESTPASS"}, {"api_key", "CANARYNESTKEY"}};
  const json::Json deeper = {{"body", json::Json{{"token", "CANARYDEEPTOKEN"}}.dump()}};
  const json::Json context = {{"request", inner.dump()}, {"answer", deeper.dump()}};
  const std::string escaped_once = json::Json(json::Json{{"clave", "CANARYFREEKEY"}}.dump()).dump();
  const std::string escaped_twice = json::Json(escaped_once).dump();
  const std::string message = "fallo con " + json::Json{{"password", "CANARYFREEPASS"}}.dump() + " y " +
                              escaped_once + " y " + json::Json(json::Json(json::Json{{"token", "CANARYFREEDEEP"}}.dump()).dump()).dump();
  {
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, message, context_json, "
        "fingerprint, last_seen_at, app_version) VALUES ('x', 'x', 'error', 's', 'sc', ?1, ?2, 'f', 'x', '1')");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, message).bind(2, context.dump()).run().ok());
  }
  std::ofstream(m_out.path() / "logs" / "merquelia.log") << "respuesta " << context.dump() << " " << escaped_twice << "\n";
  const std::vector<std::string> canaries = {"CANARYNESTPASS", "CANARYNESTKEY",  "CANARYDEEPTOKEN",
                                             "CANARYFREEPASS", "CANARYFREEKEY", "CANARYFREEDEEP"};
  for (const char* mode : {"full", "logs"}) {
    SCOPED_TRACE(mode);
    const auto built = build_support_snapshot(inputs(mode));
    ASSERT_TRUE(built.ok()) << built.error().message;
    const std::string bytes = file_bytes(m_out.path() / "support.sqlite");
    for (const auto& canary : canaries) EXPECT_EQ(bytes.find(canary), std::string::npos) << canary;
    const auto contexts = texts("SELECT context_json FROM support_errors");
    ASSERT_EQ(contexts.size(), 1u);
    const auto kept = json::parse(contexts.front());
    ASSERT_TRUE(kept.ok()) << contexts.front();
    EXPECT_TRUE(json::parse(kept->at("request").get<std::string>()).ok()) << contexts.front();
    EXPECT_TRUE(json::parse(kept->at("answer").get<std::string>()).ok()) << contexts.front();
    fs::remove(m_out.path() / "support.sqlite");
  }
  std::string report;
  {
    auto guard = database().lock();
    report = build_sync_report(guard.conn(), time::now(), {});
  }
  EXPECT_NE(report.find("Mensaje:  fallo con"), std::string::npos) << report;
  for (const auto& canary : canaries) EXPECT_EQ(report.find(canary), std::string::npos) << canary;
}

// The secrets masked by shape alone (a credential header, a session
// cookie, a doubly URL-encoded pair, an XML element), each nested in the
// others, planted as the error log's message, inside its JSON context, in
// the log file and as a sync event's error: none readable in the snapshot
// nor in the sync report.
TEST_F(SupportSnapshotBuild, SecretsOfEveryShapeNestedInEachOtherAreMasked) {
  const auto planted = testing::nested_secret_texts("Hunter2Canary");
  {
    auto guard = database().lock();
    ASSERT_TRUE(testing::plant_in_error_log_and_outbox(guard.conn(), planted, 1));
  }
  {
    std::ofstream log(m_out.path() / "logs" / "merquelia.log");
    for (const auto& p : planted) log << "respuesta " << p.text << "\n";
  }
  for (const char* mode : {"full", "logs"}) {
    SCOPED_TRACE(mode);
    const auto built = build_support_snapshot(inputs(mode));
    ASSERT_TRUE(built.ok()) << built.error().message;
    const std::string bytes = file_bytes(m_out.path() / "support.sqlite");
    EXPECT_EQ(bytes.find("Hunter2"), std::string::npos);
    for (const auto& kept : texts("SELECT text FROM support_log_lines ORDER BY line_no")) {
      EXPECT_EQ(kept.find("Hunter2"), std::string::npos) << kept;
    }
    fs::remove(m_out.path() / "support.sqlite");
  }
  std::string report;
  {
    auto guard = database().lock();
    report = build_sync_report(guard.conn(), time::now(), {});
  }
  EXPECT_NE(report.find("fallo "), std::string::npos) << report;
  EXPECT_EQ(report.find("Hunter2"), std::string::npos) << report;
}

// A shop with several clients and users: every column where the masking
// changes more than one row still gives support the full copy, masked.
TEST_F(SupportSnapshotBuild, AShopWithManyMaskedRowsGetsTheFullCopy) {
  exec(R"(INSERT INTO clients_local (local_id, empresa_id, name, email, phone, adresse, updated_at) VALUES
            ('c1', 1, 'Ana', 'ana.cliente@example.com', '0991234567', 'Quito password=CANARYADDRONE', 'x'),
            ('c2', 1, 'Luis', 'luis.cliente@example.com', '0987654321', 'Loja password=CANARYADDRTWO', 'x'),
            ('c3', 1, 'Eva', 'eva.cliente@example.com', NULL, NULL, 'x');
          INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, updated_at) VALUES
            (1, 1, 'Caja 1', 'caja.uno@example.com', 'h', 'l', 'x'),
            (2, 1, 'Caja 2', 'caja.dos@example.com', 'h', 'l', 'x');)");
  const auto built = build_support_snapshot(inputs("full"));
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built.value().mode, "full");
  EXPECT_FALSE(built.value().fallback_code) << *built.value().fallback_code;
  EXPECT_EQ(texts("SELECT email || ' ' || COALESCE(phone, '-') || ' ' || COALESCE(adresse, '-') FROM clients_local "
                  "ORDER BY local_id"),
            (std::vector<std::string>{"***@example.com 09*******67 Quito password=***",
                                      "***@example.com 09*******21 Loja password=***", "***@example.com - -"}));
  EXPECT_EQ(texts("SELECT email FROM desktop_users ORDER BY remote_id"),
            (std::vector<std::string>{"***@example.com", "***@example.com"}));
}

TEST_F(SupportSnapshotBuild, ModeCompanyAndForeignRows) {
  struct Case {
    const char* mode;
    const char* built;
  };
  for (const Case& c : {Case{"full", "full"}, Case{"FULL", "logs"}, Case{"full ", "logs"}, Case{"", "logs"}}) {
    fs::remove(m_out.path() / "support.sqlite");
    const auto built = build_support_snapshot(inputs(c.mode));
    ASSERT_TRUE(built.ok()) << c.mode << ": " << built.error().message;
    EXPECT_EQ(built.value().mode, c.built) << c.mode;
    EXPECT_FALSE(built.value().fallback_code) << c.mode;
    EXPECT_FALSE(built.value().multi_company);
  }
  fs::remove(m_out.path() / "support.sqlite");
  auto no_company = inputs("full");
  no_company.company_id = 0;
  EXPECT_EQ(build_support_snapshot(no_company).error().message, kNoCompanyText);
  exec(R"(INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at,
            payload_hash, payload_json, created_at, updated_at) VALUES ('e', 2, 'd', 'l', 't', 'x', 'h', '{}', 'x', 'x'))");
  for (const char* mode : {"full", "logs"}) {
    const auto refused = build_support_snapshot(inputs(mode));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, kForeignCompanyText);
    EXPECT_EQ(snapshot_error_code(refused.error().message), "FOREIGN_COMPANY");
  }
  EXPECT_TRUE(files_left().empty());
}

// The context is asked at the start, before the full copy, after it and at
// the end; each answer of false lands differently.
TEST_F(SupportSnapshotBuild, ContextChangeAtEachStage) {
  struct Case {
    int failing_call;
    int calls;
    bool fails;
    const char* mode;
    const char* fallback;
  };
  const Case cases[] = {{1, 1, true, "", ""}, {2, 3, false, "logs", "CONTEXT_CHANGED"},
                        {3, 4, false, "logs", "CONTEXT_CHANGED"}, {4, 4, true, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_call);
    fs::remove(m_out.path() / "support.sqlite");
    auto in = inputs("full");
    int calls = 0;
    in.context_unchanged = [&] { return ++calls != c.failing_call; };
    const auto built = build_support_snapshot(in);
    EXPECT_EQ(calls, c.calls);
    if (c.fails) {
      ASSERT_FALSE(built.ok());
      EXPECT_EQ(built.error().message, "CONTEXT_CHANGED");
    } else {
      ASSERT_TRUE(built.ok()) << built.error().message;
      EXPECT_EQ(built.value().mode, c.mode);
      EXPECT_EQ(built.value().fallback_code.value_or(""), c.fallback);
      EXPECT_EQ(texts("SELECT COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'support_%'"),
                std::vector<std::string>{"0"});
    }
    for (const auto& file : files_left()) EXPECT_EQ(file.filename(), "support.sqlite");
  }
}

TEST_F(SupportSnapshotBuild, SizeLimitOnSourceAndOutput) {
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  auto in = inputs("full");
  const auto source_size = fs::file_size(in.database);
  in.size_limit = source_size;
  auto built = build_support_snapshot(in);
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built.value().mode, "full");
  in.size_limit = source_size - 1;
  fs::remove(in.output);
  built = build_support_snapshot(in);
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built.value().mode, "logs");
  EXPECT_EQ(built.value().fallback_code.value_or(""), "SNAPSHOT_TOO_LARGE");

  // Log lines make the output larger than the copy it started from: the
  // full form is rebuilt as logs-only and not measured again.
  {
    std::ofstream log(m_out.path() / "logs" / "merquelia.log");
    for (int i = 0; i < 20000; ++i) log << "linea de registro numero " << i << " con algo de texto\n";
  }
  in.size_limit = source_size + 4096;
  fs::remove(in.output);
  built = build_support_snapshot(in);
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built.value().mode, "logs");
  EXPECT_EQ(built.value().fallback_code.value_or(""), "SNAPSHOT_TOO_LARGE");
  EXPECT_EQ(texts("SELECT COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'support_%'"),
            std::vector<std::string>{"0"});

  fs::remove(in.output);
  auto logs = inputs("logs");
  logs.size_limit = 1000;
  const auto refused = build_support_snapshot(logs);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kTooLargeText);
  EXPECT_TRUE(files_left().empty());
}

// The clock jumps past the full copy's 90 seconds once the copy has begun,
// while the overall 120 seconds still hold.
TEST_F(SupportSnapshotBuild, FullCopyPastItsDeadlineFallsBack) {
  auto in = inputs("full");
  const auto base = std::chrono::steady_clock::now();
  int calls_since_armed = -1;
  int context_calls = 0;
  in.clock = [&] {
    if (calls_since_armed < 0) return base;
    return ++calls_since_armed <= 1 ? base : base + std::chrono::seconds(95);
  };
  in.context_unchanged = [&] {
    if (++context_calls == 2) calls_since_armed = 0;
    return true;
  };
  const auto built = build_support_snapshot(in);
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(built.value().mode, "logs");
  EXPECT_EQ(built.value().fallback_code.value_or(""), "SNAPSHOT_FAILED");
  EXPECT_EQ(files_left(), std::vector<fs::path>{m_out.path() / "support.sqlite"});
}

TEST_F(SupportSnapshotBuild, DiagnosticTables) {
  exec(R"(INSERT INTO app_meta (key, value, updated_at) VALUES ('last_pull_finished_at', '2026-01-02', 'x'),
            ('last_pull_cursor', 'Authorization: Bearer abcdefghijklmnopqrstu', 'x');
          INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash,
              payload_json, status, attempts, created_at, updated_at) VALUES
            ('p1', 1, 'd', 'l', 't', 'x', 'h', '{}', 'pending', 0, '2026-01-01', 'u1'),
            ('f1', 1, 'd', 'l', 't', 'x', 'h', '{}', 'failed', 1, '2026-01-01', 'u2'),
            ('r5', 1, 'd', 'l', 't', 'x', 'h', '{}', 'retrying', 5, '2026-01-01', 'u3'),
            ('s1', 1, 'd', 'l', 't', 'x', 'h', '{}', 'synced', 3, '2026-01-01', 'u4'),
            ('q0', 1, 'd', 'l', 't', 'x', 'h', '{}', 'queued', 0, '2026-01-01', 'u5');)");
  {
    std::ofstream(m_out.path() / "logs" / "crash.log") << "crash one\n";
    std::ofstream big(m_out.path() / "logs" / "merquelia.log");
    for (int i = 0; i < 64 * 1024; ++i) big << "linea " << i << " de registro con relleno suficiente\n";
    std::ofstream(m_out.path() / "logs" / "merquelia.log.1") << "rotated\n";
    std::ofstream(m_out.path() / "logs" / "merquelia_2024.log") << "dated\n";
    std::ofstream(m_out.path() / "logs" / "Merquelia.log") << "capital\n";
    std::ofstream(m_out.path() / "logs" / "merquelia.txt") << "text\n";
  }
  const auto built = build_support_snapshot(inputs("logs"));
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_EQ(texts("SELECT key || '=' || value FROM support_counters"),
            (std::vector<std::string>{"pending_events=1", "failed_events=2", "oldest_pending_at=2026-01-01",
                                      "last_push_ok_at=u4", "last_pull_ok_at=2026-01-02", "multi_company=false",
                                      "logs_omitted=false"}));
  EXPECT_EQ(texts("SELECT event_id || ':' || typeof(attempts) FROM support_sync_events"),
            (std::vector<std::string>{"r5:integer", "f1:integer", "p1:integer"}));
  const auto meta = texts("SELECT key || '=' || value FROM support_meta");
  ASSERT_EQ(meta.size(), 2u);
  EXPECT_EQ(meta[0], "last_pull_finished_at=2026-01-02");
  EXPECT_EQ(meta[1].find("abcdefghijklmnopqrstu"), std::string::npos);
  EXPECT_EQ(texts("SELECT DISTINCT source FROM support_log_lines ORDER BY rowid"),
            (std::vector<std::string>{"crash.log", "merquelia.log", "merquelia.log.1", "merquelia_2024.log"}));
  // The big file gives at most its share, from a whole line on.
  const auto share_bytes = texts("SELECT SUM(length(text)) FROM support_log_lines WHERE source='merquelia.log'");
  EXPECT_LE(std::stoll(share_bytes.front()), 2'097'152 / 4);
  EXPECT_EQ(texts("SELECT substr(text,1,6) FROM support_log_lines WHERE source='merquelia.log' AND line_no=1"),
            std::vector<std::string>{"linea "});
  // The company's sync report, redacted, one row a line, then the flags.
  const auto summary = texts("SELECT text FROM support_summary ORDER BY line_no");
  ASSERT_GE(summary.size(), 3u);
  EXPECT_EQ(summary.front(), std::string(55, '='));
  EXPECT_EQ(summary[summary.size() - 3], std::string(55, '='));
  EXPECT_EQ(summary[summary.size() - 2], "");
  EXPECT_EQ(summary.back(), "multi_company=false; logs_omitted=false");
  const auto has = [&summary](const std::string& line) {
    return std::find(summary.begin(), summary.end(), line) != summary.end();
  };
  EXPECT_TRUE(has("Empresa ID:          1"));
  EXPECT_TRUE(has("  - Cursor general (since):      Authorization: ***"));
  EXPECT_TRUE(has("[#1] Evento: s1 | Tipo: t"));
  EXPECT_EQ(texts("SELECT COUNT(*) = MAX(line_no) AND MIN(line_no) = 1 FROM support_summary"),
            std::vector<std::string>{"1"});
}

TEST(SupportSnapshotProfiles, OtherCompanyProfiles) {
  testing::TempDir data;
  const auto make_db = [&](const std::string& name, const char* company) {
    auto c = open_snapshot_conn(data / name, false, std::nullopt).value();
    ASSERT_TRUE(c.conn->exec("CREATE TABLE app_meta (key TEXT, value TEXT)").ok());
    if (company != nullptr) {
      ASSERT_TRUE(c.conn->exec(std::string("INSERT INTO app_meta VALUES ('db_company_id','") + company + "')").ok());
    }
  };
  make_db("a.db", nullptr);
  make_db("b.db", nullptr);
  make_db("c.db", "4");
  make_db("d.db", "5");
  struct Case {
    std::vector<std::string> files;
    bool multi;
  };
  const Case cases[] = {
      {{"a.db"}, false}, {{"a.db", "b.db"}, true}, {{"c.db"}, false},
      {{"c.db", "d.db"}, true}, {{"c.db", "missing.db"}, true}, {{"c.db", "c.db"}, false},
  };
  for (const auto& c : cases) {
    database_files::DbProfilesState state;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      state.profiles.push_back({"p" + std::to_string(i), "P", c.files[i]});
    }
    state.active = "p0";
    ASSERT_TRUE(database_files::save_db_profiles(data.path(), state).ok());
    EXPECT_EQ(other_company_profiles(data.path(), 4), c.multi) << c.files.size() << " " << c.files.back();
  }
}

TEST(SupportSnapshotProfiles, ErrorCodes) {
  struct Case {
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      {"La base contiene otra empresa; se conserva local para revisión presencial.", "FOREIGN_COMPANY"},
      {"La copia de soporte supera el tamaño permitido.", "SNAPSHOT_TOO_LARGE"},
      {"CONTEXT_CHANGED", "CONTEXT_CHANGED"},
      {"CONTEXT_CHANGED ", "SNAPSHOT_FAILED"},
      {"El respaldo agotó su tiempo; se reintentará con conexión.", "SNAPSHOT_FAILED"},
      {"interrupted", "SNAPSHOT_FAILED"},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshot_error_code(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace mq::support_data
