// The support bundle read back by Python's zipfile and csv: its entries in
// order, the texts support reads, CSV quotes doubled, no planted token in any
// entry's bytes; the pruning by the time in the names; the texts' fallbacks
// and the folder's failure.
#include "commands/support/diagnostics/support_bundle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "platform/paths.hpp"
#include "support/app_fixture.hpp"
#include "support/opener_recorder.hpp"
#include "support/python_json.hpp"
#include "support/secret_shapes.hpp"
#include "support/scoped_time_zone.hpp"

namespace mq::diagnostics {
namespace {

namespace fs = std::filesystem;

// Long enough for every masking rule to take it for a token.
constexpr const char* kBundleToken = "eyJhbGciOiJIUzI1NiJ9Zm9vYmFyYmF6cXV4";

// Entry names, each entry's text and the rows of "errores.csv", as Python
// reads them.
constexpr const char* kBundleReader = R"(import csv, io, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
entries = {n: z.read(n).decode("utf-8") for n in names}
rows = list(csv.reader(io.StringIO(entries.get("errores.csv", ""), newline="")))
print(json.dumps({"bad": z.testzip(), "names": names, "entries": entries, "csv": rows}))
)";

// Splits at line feeds and keeps empty lines in the middle. The line feed at the end adds no extra
// element: "a\n\nb\n" gives "a", "", "b". A carriage return would stay in its line.
std::vector<std::string> bundle_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Offers two ways in: the command writes a real zip that Python reads back, while texts() builds
// the text entries alone, with counters chosen by the test.
class SupportBundleTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // In the zone set by m_zone, five hours behind UTC, this instant is 10:30:00, which is the
    // time expected in file names and in "Generado".
    time::for_test_set_now(*time::parse_rfc3339("2026-03-02T15:30:00Z"));
    // Rows still on their way to the table must land before the DELETE, or they would arrive
    // afterwards and change the counts the tests compare.
    error_log::process_error_log().for_test_wait_until_written();
    exec("DELETE FROM error_log_local WHERE 1; DELETE FROM sync_events WHERE 1;");
  }
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  // Runs a batch of statements under one lock. The error message is read while the guard is still
  // held, so it belongs to this batch.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << guard.conn().last_error_message();
  }
  fs::path support_folder() { return database().data_dir() / "soporte"; }
  // Entries are decoded as strict UTF-8, so one invalid byte in any of them ends the script with
  // no JSON and the parse check fails. Opening the CSV text with newline="" keeps line breaks
  // inside quoted fields as they were written.
  json::Json read_with_python(const fs::path& zip) {
    const fs::path script = home().path() / "read_bundle.py";
    std::ofstream(script) << kBundleReader;
    const std::string out = testing::command_output("/usr/bin/python3 '" + script.string() + "' '" + zip.string() + "'");
    auto parsed = json::parse(out);
    EXPECT_TRUE(parsed.ok()) << out;
    return parsed.ok() ? parsed.value() : json::Json();
  }
  // The guard is released on return, so the result can be passed straight to a function that uses
  // the database itself.
  SupportBundleTexts texts(const error_log::ErrorLogCounters& counters) {
    auto guard = database().lock();
    return build_support_texts(guard.conn(), time::now(), counters);
  }
  // A member, so the zone is already in force when SetUp runs and stays until the fixture is
  // destroyed.
  testing::ScopedTimeZone m_zone{"America/Guayaquil"};
  testing::OpenerRecorder m_opener;
};

TEST_F(SupportBundleTest, TheBundleAsPythonReadsIt) {
  // The same header goes into an error message, the current log and a rotated log, so masking is
  // tested on the database's path and on the files' path.
  const std::string bearer = std::string("Authorization: Bearer ") + kBundleToken;
  // The rows are picked for their edges: a message with quotes and a line break, a NULL local
  // time, an empty "edition", a NULL print error, and sync events of two companies while the
  // session belongs to company 7.
  exec(R"(
    INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email, company_ruc)
      VALUES (1, 1, 7, 'x', 'x', 'ana', 'ana@example.com', '1790012345001');
    INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-1', 'x'),
      ('device_role', 'server', 'x'), ('edition', '', 'x'), ('lan_server_url', 'http://10.0.0.2:9000', 'x');
    INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, code, message, context_json,
        fingerprint, occurrences, last_seen_at, app_version) VALUES
      ('2026-03-02T14:00:00+00:00', '2026-03-02 09:00:00', 'error', 'native', 'app_lib::sync', NULL,
       'fallo "raro", línea
dos )" + bearer + R"(', NULL, 'f1', 4, '2026-03-02T14:10:00+00:00', '0.3.124'),
      ('2026-03-02T14:05:00+00:00', NULL, 'warn', 'frontend', 'frontend', 'W1', 'aviso', '{"file":"a.js","line":2}',
       'f2', 1, '2026-03-02T14:05:00+00:00', '0.3.124');
    INSERT INTO print_events_local (received_at, status, origen, os_printer_name, items_count, error, detalle)
      VALUES ('2026-03-02T14:00:00Z', 'ok', 'lan', 'Cocina', 3, NULL, 'comanda 12');
    INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash,
        payload_json, status, attempts, error_message, created_at, updated_at) VALUES
      ('e1', 7, 'd', 'l', 'sale.created', 'x', 'h', '{}', 'failed', 2, 'timeout', '2026-03-02T10:00:00Z', 'u'),
      ('e2', 7, 'd', 'l', 'sale.created', 'x', 'h', '{}', 'applied', 1, NULL, 'c', '2026-03-02T11:00:00Z'),
      ('e3', 8, 'd', 'l', 'sale.created', 'x', 'h', '{}', 'pending', 0, NULL, 'c', 'u');
  )");
  const fs::path logs = platform::log_dir().value();
  fs::create_directories(logs);
  // Appends, so lines already in the log are kept. The text has one CRLF ending and no line feed
  // at its end, and both are checked in the copy.
  std::ofstream(logs / "merquelia.log", std::ios::app) << "arranque\r\n" << bearer << "\nfin sin salto";
  std::ofstream(logs / "crash.log") << "crash uno\n";
  std::ofstream(logs / "merquelia_20260301.log") << "rotado " << bearer << "\n";
  // Has the log's base name but another extension, and must be missing from the entry list below.
  std::ofstream(logs / "merquelia.txt") << "no va\n";

  auto answer = call("export_support_bundle");
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string name = json::parse(answer.json).value().get<std::string>();
  EXPECT_EQ(name, "soporte_offline_full_0.3.124_20260302_103000.zip") << "local time, not UTC";
  const fs::path zip = support_folder() / name;
  struct stat st {};
  ASSERT_EQ(::stat(zip.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits, so 0600 means readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The folder is opened, not the zip itself.
  EXPECT_EQ(m_opener.opened(), std::vector<std::string>{support_folder().string()});

  const json::Json read = read_with_python(zip);
  ASSERT_TRUE(read.is_object());
  // testzip() gives None, null in JSON, when every entry matches its checksum.
  EXPECT_TRUE(read["bad"].is_null());
  // The order is part of the check: the generated texts first, then the current log, the crash log
  // and the rotated one.
  EXPECT_EQ(read["names"], json::parse(R"(["RESUMEN.txt", "errores.csv", "impresion.txt", "sync_fallidos.txt",
      "entorno.txt", "merquelia.log", "crash.log", "merquelia_20260301.log"])").value());
  for (const auto& [entry, text] : read["entries"].items()) {
    EXPECT_EQ(text.get<std::string>().find(kBundleToken), std::string::npos) << entry;
  }

  const auto summary = bundle_lines(read["entries"]["RESUMEN.txt"].get<std::string>());
  // The slice and the index below would run past the end of a shorter summary, so the test stops
  // here instead.
  ASSERT_GE(summary.size(), 15u);
  // The stored edition is empty, yet the report names offline_full. The RUC keeps its first two
  // and last two digits around seven stars, so the thirteen digits of 1790012345001 come out as
  // eleven characters.
  EXPECT_EQ(std::vector<std::string>(summary.begin(), summary.begin() + 8),
            (std::vector<std::string>{"REPORTE DE SOPORTE — Merquelia Desktop", "Generado: 2026-03-02 10:30:00",
                                      "Edición:  offline_full", "Versión:  0.3.124",
                                      "Equipo:   rol=server device=dev-1", "Empresa:  id=7 ruc=17*******01",
                                      "SO:       windows", ""}));
  // Adds up occurrences, not rows: one error seen 4 times and one warning seen once make 5.
  EXPECT_EQ(summary[8], "Errores registrados: 5 (errores 4 / avisos 1)");
  const auto top = std::find(summary.begin(), summary.end(), "LO QUE MÁS SE REPITE:");
  ASSERT_NE(top, summary.end());
  ASSERT_GE(summary.end() - top, 6);
  // The message holds a line break, so this item fills top[1] and top[2]. Its dates are therefore
  // at top[3] and the next item starts at top[4].
  EXPECT_TRUE(top[1].starts_with("  [ERROR x4] app_lib::sync — fallo \"raro\", línea")) << top[1];
  EXPECT_EQ(top[3], "      primera: 2026-03-02 09:00:00  última: 2026-03-02T14:10:00+00:00");
  EXPECT_EQ(top[4], "  [WARN x1] frontend — aviso");
  // "primera" shows the local time column, which is NULL for this row, so the place stays blank
  // and the UTC time is not put there.
  EXPECT_EQ(top[5], "      primera:   última: 2026-03-02T14:05:00+00:00");

  // Python's csv reads the quoted fields back whole: the doubled quote, the
  // line break inside the message, the bare count.
  const json::Json& rows = read["csv"];
  // The header and two records: the line break inside the message must not count as a new row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], json::parse(R"(["fecha_local","fecha_utc","nivel","origen","modulo","codigo","mensaje","veces",
      "ultima_vez","version","contexto"])").value());
  // The newer error, 14:05, comes before the one of 14:00. Its NULL local time is an empty field,
  // and the JSON context comes back with its own quotes intact.
  EXPECT_EQ(rows[1], json::parse(R"(["", "2026-03-02T14:05:00+00:00", "warn", "frontend", "frontend", "W1", "aviso",
      "1", "2026-03-02T14:05:00+00:00", "0.3.124", "{\"file\":\"a.js\",\"line\":2}"])").value());
  EXPECT_TRUE(rows[2][6].get<std::string>().starts_with("fallo \"raro\", línea\ndos ")) << rows[2][6];
  const std::string csv = read["entries"]["errores.csv"].get<std::string>();
  // Looks at the raw text, since the reader above has already turned the doubled quotes into
  // single ones.
  EXPECT_NE(csv.find(",\"fallo \"\"raro\"\", línea\ndos "), std::string::npos) << csv;
  // Python returns every field as text, quoted or not, so only the raw file shows that the count
  // is written without quotes.
  EXPECT_NE(csv.find("\",4,\""), std::string::npos) << csv;

  EXPECT_EQ(bundle_lines(read["entries"]["impresion.txt"].get<std::string>()),
            (std::vector<std::string>{"Últimos eventos de impresión en tiempo real", "",
                                      "2026-03-02T14:00:00Z  ok        origen=lan impresora=Cocina items=3 error= "
                                      "detalle=comanda 12"}));
  // The notice about the edition does not replace the counts or the failed events. "Aplicados hoy"
  // finds e2 by its updated_at, which is on the pinned day; its created_at is no date at all.
  EXPECT_EQ(bundle_lines(read["entries"]["sync_fallidos.txt"].get<std::string>()),
            (std::vector<std::string>{
                "Edición offline_full: no hay sincronización con la nube. Este archivo no aplica.", "",
                "Pendientes: 1   Fallidos: 1   Aplicados hoy: 1", "",
                "sale.created  failed   intentos=2 creado=2026-03-02T10:00:00Z error=timeout"}));
  const auto environment = bundle_lines(read["entries"]["entorno.txt"].get<std::string>());
  EXPECT_EQ(std::vector<std::string>(environment.begin(), environment.begin() + 2),
            (std::vector<std::string>{"Configuración del equipo (claves publicables)", ""}));
  EXPECT_NE(std::find(environment.begin(), environment.end(), "device_role = server"), environment.end());
  EXPECT_NE(std::find(environment.begin(), environment.end(), "lan_server_url = http://10.0.0.2:9000"),
            environment.end());
  // An empty value gets no line of its own, unlike the two keys above.
  for (const auto& line : environment) EXPECT_FALSE(line.starts_with("edition =")) << line;
  // No printer is set up in this test, so the heading is the last line.
  EXPECT_EQ(environment.back(), "Impresoras configuradas:");

  const std::string log_copy = read["entries"]["merquelia.log"].get<std::string>();
  // Searched for and not compared whole, because the log may hold other lines than those written
  // here.
  EXPECT_NE(log_copy.find("arranque\n"), std::string::npos);
  EXPECT_EQ(log_copy.find('\r'), std::string::npos);
  // The copy gets the line feed that the source's last line lacked.
  EXPECT_TRUE(log_copy.ends_with("fin sin salto\n"));
  EXPECT_EQ(read["entries"]["crash.log"], "crash uno\n");
}

// The secrets masked by shape alone, each nested in the others, as error
// messages, error contexts, failed sync events and log lines: none readable
// in any entry of the bundle.
TEST_F(SupportBundleTest, SecretsOfEveryShapeNestedInEachOtherAreMasked) {
  // The checks below look for "Hunter2", the front part of this value, so a secret masked only at
  // its tail is caught too.
  const auto planted = testing::nested_secret_texts("Hunter2Canary");
  {
    auto guard = database().lock();
    ASSERT_TRUE(testing::plant_in_error_log_and_outbox(guard.conn(), planted, 7));
  }
  const fs::path logs = platform::log_dir().value();
  fs::create_directories(logs);
  {
    // The inner block closes the stream, so all lines are in the file before the export reads it.
    std::ofstream log(logs / "merquelia.log", std::ios::app);
    for (const auto& p : planted) log << "respuesta " << p.text << "\n";
  }
  auto answer = call("export_support_bundle");
  ASSERT_TRUE(answer.ok) << answer.json;
  const fs::path zip = support_folder() / json::parse(answer.json).value().get<std::string>();
  const json::Json read = read_with_python(zip);
  ASSERT_TRUE(read.is_object());
  // Without this, an archive with no entries would pass the loop below without a single check.
  EXPECT_TRUE(read["entries"].contains("errores.csv"));
  for (const auto& [entry, text] : read["entries"].items()) {
    EXPECT_EQ(text.get<std::string>().find("Hunter2"), std::string::npos) << entry << ": " << text.get<std::string>();
  }
}

// A log file over the bound is taken by its last whole lines within it, after
// a line saying how much was left out; one within it is taken whole. A FIFO
// named like a log is left out at once, never waited on.
TEST_F(SupportBundleTest, ALogOverItsBoundIsCutToItsLastLines) {
  const fs::path logs = platform::log_dir().value();
  fs::create_directories(logs);
  // The default mode truncates, so the file is exactly 51 bytes: lines of 18, 18, 11 and 4. The
  // last 20 bytes begin at offset 31, inside the second line. That broken line is dropped as well,
  // which leaves 15 bytes and reports 36 omitted.
  std::ofstream(logs / "merquelia.log", std::ios::binary) << "linea uno antigua\nlinea dos antigua\nlinea tres\nfin\n";
  std::ofstream(logs / "crash.log", std::ios::binary) << "crash uno\n";
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo((logs / "merquelia_2026-03-01.log").c_str(), 0600), 0);
  // Called directly to pass a bound of 20 bytes. The texts are an argument, so they are finished
  // and their lock released before the writing starts.
  const auto name = write_support_bundle(database(), texts({}), time::now(), 20);
  ASSERT_TRUE(name.ok()) << name.error().message;
  const json::Json read = read_with_python(support_folder() / *name);
  ASSERT_TRUE(read.is_object());
  EXPECT_EQ(read["entries"]["merquelia.log"],
            "[registro recortado: se omitieron los primeros 36 bytes]\nlinea tres\nfin\n");
  EXPECT_EQ(read["entries"]["crash.log"], "crash uno\n");
  EXPECT_FALSE(read["entries"].contains("merquelia_2026-03-01.log"));
}

// Six bundles are there and the export adds a seventh. Five remain, so the two with the earliest
// stamps, November and December 2025, are deleted.
TEST_F(SupportBundleTest, PruningKeepsTheNewestByTheTimeInTheirNames) {
  fs::create_directories(support_folder());
  const std::vector<std::string> before = {
      "soporte_offline_full_0.3.99_20251101_080000.zip", "soporte_offline_full_0.3.99_20251201_080000.zip",
      "soporte_offline_full_0.3.99_20260101_080000.zip", "soporte_offline_full_0.3.99_20260201_080000.zip",
      "soporte_offline_full_0.3.99_20260301_080000.zip", "soporte_offline_full_0.3.124_20260115_080000.zip",
      "soporte_notas.txt", "otro.zip"};
  // The files are all written within moments of each other, so their modification times say
  // nothing about the order their names claim.
  for (const auto& file : before) std::ofstream(support_folder() / file) << "x";
  // A folder whose name fits the pattern must neither be deleted nor take one of the five places.
  fs::create_directories(support_folder() / "soporte_carpeta.zip");
  auto answer = call("export_support_bundle");
  ASSERT_TRUE(answer.ok) << answer.json;
  std::set<std::string> left;
  // Collected in a set because a directory is listed in no fixed order.
  for (const auto& entry : fs::directory_iterator(support_folder())) left.insert(entry.path().filename().string());
  // Sorted by name, the five "0.3.99" bundles would outrank the one just
  // written and it would be the one deleted.
  EXPECT_EQ(left, (std::set<std::string>{
                      "soporte_offline_full_0.3.124_20260302_103000.zip",
                      "soporte_offline_full_0.3.99_20260101_080000.zip",
                      "soporte_offline_full_0.3.99_20260201_080000.zip",
                      "soporte_offline_full_0.3.99_20260301_080000.zip",
                      "soporte_offline_full_0.3.124_20260115_080000.zip", "soporte_notas.txt", "otro.zip",
                      "soporte_carpeta.zip"}));
}

TEST_F(SupportBundleTest, TextsWithoutSessionOrErrors) {
  const auto plain = texts({});
  EXPECT_EQ(bundle_lines(plain.summary),
            (std::vector<std::string>{"REPORTE DE SOPORTE — Merquelia Desktop", "Generado: 2026-03-02 10:30:00",
                                      "Edición:  offline_full", "Versión:  0.3.124",
                                      "Equipo:   rol=" + std::string() + " device=" + [this] {
                                        // The device id is not known beforehand, so the expected
                                        // line reads it from the database. The role has no stored
                                        // value and is left blank.
                                        auto guard = database().lock();
                                        return meta_text(guard.conn(), "device_id");
                                      }(),
                                      "Empresa:  id=0 ruc=", "SO:       windows", "",
                                      "Errores registrados: 0 (errores 0 / avisos 0)", "", "LO QUE MÁS SE REPITE:",
                                      "  (sin errores registrados)"}));
  // With no errors the CSV is still a valid table: its header line alone.
  EXPECT_EQ(plain.errors_csv,
            "fecha_local,fecha_utc,nivel,origen,modulo,codigo,mensaje,veces,ultima_vez,version,contexto\n");
  const auto counted = bundle_lines(texts({.write_failures = 2, .dropped_events = 3}).summary);
  // Index 9 is the line right after the totals. It is blank in the summary above, whose counters
  // are zero, so the notice shows up only with losses to tell.
  EXPECT_EQ(counted[9], "AVISO: 2 errores no se pudieron registrar y 3 se descartaron por saturación.");
  // Without a company every company's events count.
  exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
       "payload_json, status, attempts, created_at, updated_at) VALUES "
       "('a', 3, 'd', 'l', 't', 'x', 'h', '{}', 'pending', 0, 'c', 'u'), "
       "('b', 4, 'd', 'l', 't', 'x', 'h', '{}', 'pending', 5, 'c', 'u')");
  // Both rows have the status "pending" but only one is counted. They differ in their attempts, 0
  // against 5, and the five attempts do not make a row count under "Fallidos" either.
  EXPECT_NE(texts({}).sync_failed.find("Pendientes: 1   Fallidos: 0   Aplicados hoy: 0\n"), std::string::npos);
}

TEST_F(SupportBundleTest, AFolderThatCannotBeMadeIsWorded) {
  // Takes the folder's name, so the folder cannot be created and the export fails before any zip
  // exists.
  std::ofstream(support_folder()) << "a file in the folder's place";
  auto answer = call("export_support_bundle");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(json::parse(answer.json).value().get<std::string>().starts_with("Error creando carpeta: ")) << answer.json;
  // After a failure there is nothing to show, so no folder may be opened.
  EXPECT_TRUE(m_opener.opened().empty());
}

}  // namespace
}  // namespace mq::diagnostics
