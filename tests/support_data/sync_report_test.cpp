// The sync report as support reads it: the whole text of a signed-in
// desktop, the fallbacks of each line, the back-off states, the company
// narrowing of the support form with its token line dropped and its lines
// redacted, and the export command's file.
#include "support_data/sync_report.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"
#include "error_log/error_log.hpp"
#include "platform/secrets.hpp"
#include "support/app_fixture.hpp"
#include "support/file_text.hpp"
#include "support/opener_recorder.hpp"
#include "support/scoped_time_zone.hpp"

namespace mq::support_data {
namespace {

// Checks the report text against the fixture's application database, with the clock frozen at this
// instant and the time zone set to Guayaquil. Tests arrange rows through the fixture's helpers,
// then build the text and compare it as a whole or line by line. Database, clock and zone are
// shared state: SetUp starts the application before it fixes the clock, then clears the outbox and
// the error log so that a test counts its own rows. The export tests reuse this arrangement but go
// through the command and inspect the file it leaves on disk.
constexpr const char* kSyncReportNow = "2026-03-02T15:30:00Z";
// The same instant in Unix seconds, used to place back-off ends at exact distances from now. The
// two constants must change together: 1772409600 is midnight UTC of that day, and 15 h 30 min add
// 55800.
constexpr std::int64_t kSyncReportNowUnix = 1772465400;

// A final newline yields no extra entry, while blank lines inside the text stay as empty strings.
std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares entire lines, so spacing counts and a line that merely contains the wanted text does
// not match. For events the [#n] number is part of the line, so a changed position is a mismatch
// too.
bool has_line(const std::string& text, const std::string& line) {
  const auto lines = report_lines(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SyncReportTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Set after the application has started, so whatever the start itself records carries the real
    // time. From here on every time::now() in a test returns the same second, which the exact
    // dates and the export's file name rely on.
    time::for_test_set_now(*time::parse_rfc3339(kSyncReportNow));
    // Error log entries are written in the background. Without this wait an entry from the start
    // could land after the DELETE below and show up in a report.
    error_log::process_error_log().for_test_wait_until_written();
    exec("DELETE FROM error_log_local WHERE 1; DELETE FROM sync_events WHERE 1;");
  }
  void TearDown() override {
    // The override outlives the fixture object, so it is lifted here; otherwise the next test in
    // the same process would start with a frozen clock.
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }

 public:
  // Public for the arranging steps of the case tables.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    // A failed ASSERT in a helper returns from the helper alone. The calling test records the
    // failure but runs on, so later mismatches may just follow from this one.
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << guard.conn().last_error_message();
  }
  void set_meta(const std::string& key, const std::string& value) {
    auto guard = database().lock();
    // Values are bound rather than pasted into the SQL, so the JSON records with their quotes go
    // in unchanged. OR REPLACE lets a case set a key that the application has already stored.
    auto st = guard.conn().prepare("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES (?1, ?2, 'x')");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st.value().bind(1, key).bind(2, value).run().ok());
  }
  void sign_in(std::int64_t company, const std::string& token) {
    // The token is stored in protected form, as the report expects to find it. A plain token
    // written straight into the row would exercise a different path.
    const auto stored = platform::protect_secret(token);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
    auto guard = database().lock();
    // The row id is fixed at 1, so a second sign-in replaces the session instead of adding one.
    // Company and token vary; the user, RUC and company name are constants that the expected texts
    // repeat.
    auto st = guard.conn().prepare(
        "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, timezone, logged_in_at, "
        "user_name, user_email, company_ruc, company_name) VALUES (1, 1, ?1, ?2, 'America/Guayaquil', "
        "'2026-03-02T08:00:00Z', 'ana', 'ana.perez@example.com', '1790012345001', 'Tienda Ana')");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st.value().bind(1, company).bind(2, *stored).run().ok());
  }
  // Two companies' rows: 7 is the signed-in one, 8 another of the file.
  void seed_two_companies() {
    // Company 7 gets two live products and one deleted, company 8 one live product. Of the sales,
    // s1 and s3 carry the UTC date of the frozen clock and s2 the day before. The events cover
    // pending, failed, applied after an attempt (e3) and applied without one (e4), plus e5 for
    // company 8. Changing any row shifts counts in several tests.
    exec(R"(
      INSERT INTO warehouses (remote_id, empresa_id, name, is_default, updated_at)
        VALUES (5, 7, 'Matriz', 1, 'x'), (6, 8, 'Otra', 0, 'x');
      INSERT INTO products_local (remote_id, empresa_id, name, updated_at, deleted_at)
        VALUES (1, 7, 'a', 'x', NULL), (2, 7, 'b', 'x', NULL), (3, 7, 'c', 'x', '2026-01-01'), (4, 8, 'd', 'x', NULL);
      INSERT INTO clients_local (local_id, empresa_id, name, updated_at) VALUES ('c1', 7, 'x', 'x'), ('c2', 8, 'y', 'x');
      INSERT INTO brands (remote_id, empresa_id, name, updated_at) VALUES (1, 7, 'm', 'x');
      INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, updated_at)
        VALUES ('s1', 7, 1, 5, 1, 'd', '2026-03-02T12:00:00Z', 'x'), ('s2', 7, 1, 5, 1, 'd', '2026-03-01T12:00:00Z', 'x'),
               ('s3', 8, 1, 6, 1, 'd', '2026-03-02T01:00:00Z', 'x');
      INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash,
          payload_json, status, attempts, error_message, created_at, updated_at, next_retry_at) VALUES
        ('e1', 7, 'dev-1', 's1', 'sale.created', 'x', 'h', '{}', 'pending', 0, NULL, '2026-03-02T10:00:00Z',
         '2026-03-02T10:00:00Z', NULL),
        ('e2', 7, 'dev-1', 's2', 'sale.created', 'x', 'h', '{}', 'failed', 2, 'timeout', '2026-03-01T10:00:00Z',
         '2026-03-02T11:00:00Z', '2026-03-02T16:00:00Z'),
        ('e3', 7, 'dev-2', 'p1', 'payment.created', 'x', 'h', '{}', 'applied', 1, NULL, '2026-03-02T09:00:00Z',
         '2026-03-02T09:30:00Z', NULL),
        ('e4', 7, 'dev-1', 's0', 'sale.created', 'x', 'h', '{}', 'applied', 0, NULL, '2026-03-01T09:00:00Z',
         '2026-03-01T09:30:00Z', NULL),
        ('e5', 8, 'dev-1', 's3', 'sale.created', 'x', 'h', '{}', 'pending', 0, NULL, '2026-03-02T10:00:00Z',
         '2026-03-02T10:00:00Z', NULL);
      INSERT INTO error_log_local (occurred_at, occurred_local, level, source, scope, message, context_json,
          fingerprint, last_seen_at, app_version) VALUES
        ('2026-03-02T14:00:00+00:00', '2026-03-02 09:00:00', 'error', 'native', 'app_lib::sync', 'fallo de red',
         '{"file":"a.cpp","line":3}', 'f1', 'x', '0.3.124'),
        ('2026-03-02T14:05:00+00:00', NULL, 'warn', 'frontend', 'frontend', 'aviso', '{}', 'f2', 'x', '0.3.124');
    )");
  }
  std::string report(SyncReportCompany company) {
    auto guard = database().lock();
    // Passes the frozen time explicitly. An empty company argument leaves the choice to the
    // session: 7 after sign_in(7, ...), 0 when nobody is signed in.
    return build_sync_report(guard.conn(), time::now(), company);
  }

 protected:
  // Guayaquil: UTC-5 without summer time, so local time shows converted.
  testing::ScopedTimeZone m_zone{"America/Guayaquil"};
};

// Local table counts span both companies here, while the outbox figures cover the session's
// company alone. So there are 3 active products (two of company 7, one of 8), but 1 pending event,
// because e5 belongs to company 8.
TEST_F(SyncReportTest, TheWholeReportOfASignedInDesktop) {
  sign_in(7, "abcdefghijKLMNOPQRSTuvwx");
  seed_two_companies();
  set_meta("device_id", "dev-1");
  set_meta("cloud_base_url", "https://nube.example/api/desktop-sync/v1");
  set_meta("initial_pull_done", "1");
  // Deliberately not "1": the report is expected to answer NO for the products, next to the SÍ of
  // the initial pull above.
  set_meta("initial_products_done", "true");
  set_meta("last_pull_finished_at", "2026-03-02T09:00:00Z");
  set_meta("last_pull_warning", "");
  // The key ends in the company id, so this record applies to the session of company 7. It ends 90
  // seconds after the frozen clock, which the report shows as 90 seconds and 90 / 60 = 1.5
  // minutes.
  set_meta("product_window_attempt:7",
           R"({"attempts":3,"until":)" + std::to_string(kSyncReportNowUnix + 90) + R"(,"owner":"o-1"})");
  // Some values are easy to misread. 15:30 UTC prints as 10:30 local time, but "Hoy: 2" follows
  // the UTC date: s3 at 01:00Z counts although it is still 1 March in Guayaquil. The masked token
  // shows its first six and last four characters. Events come as e3, e2, e1, the reverse of their
  // insertion and not the order of either time column; e3 is listed though applied, e4 is not. The
  // newer log entry has no local time, hence the empty brackets, and its {} context gets no line.
  const std::string expected =
      "=======================================================\n"
      "       REPORTE DE ESTADO DE SINCRONIZACIÓN NUBO        \n"
      "=======================================================\n"
      "Fecha de generación: 2026-03-02 10:30:00\n"
      "Empresa ID:          7\n"
      "Device ID:           dev-1\n"
      "URL Nube:            https://nube.example/api/desktop-sync/v1\n"
      "Versión App:         0.3.124\n"
      "Edición:             offline_full\n"
      "RUC Empresa:         1790012345001\n"
      "Razón Social:        Tienda Ana\n"
      "Usuario Activo:      ana (ana.perez@example.com)\n"
      "Zona Horaria:        America/Guayaquil\n"
      "Sesión Iniciada:     2026-03-02T08:00:00Z\n"
      "Token Cloud:         abcdef...uvwx (24 chars)\n"
      "Bodega Principal:    5 - Matriz\n"
      "-------------------------------------------------------\n"
      "\n"
      "ESTADO DE DESCARGA (INBOX / PULL):\n"
      "  - Pull inicial completado:     SÍ\n"
      "  - Productos iniciales cargados: NO\n"
      "  - Estrategia de sincronización: legacy_full_v1\n"
      "  - Última descarga finalizada:  2026-03-02T09:00:00Z\n"
      "  - Productos en última bajada:  0\n"
      "  - Advertencia última bajada:   Ninguna\n"
      "  - Cursor general (since):      Sin cursor general\n"
      "  - Último Product ID (keyset):  0\n"
      "  - Delta productos pendiente:   Al día (sin delta pendiente)\n"
      "  - ESTADO DE ESPERA/REINTENTO:  ⚠️ BLOQUEADO POR BACKOFF\n"
      "    * Intentos fallidos previos: 3\n"
      "    * Tiempo restante de espera: 90 segundos (~1.5 minutos)\n"
      "    * Propietario del intento:   o-1\n"
      "-------------------------------------------------------\n"
      "\n"
      "ESTADÍSTICAS EN BASE DE DATOS LOCAL:\n"
      "  - Productos activos:   3\n"
      "  - Productos eliminados: 1\n"
      "  - Clientes locales:    2\n"
      "  - Categorías:          0\n"
      "  - Marcas:              1\n"
      "  - Unidades de medida:  0\n"
      "  - Ventas registradas:  3 (Hoy: 2)\n"
      "  - Gastos registrados:  0\n"
      "-------------------------------------------------------\n"
      "\n"
      "RESUMEN DE COLA OUTBOX (SUBIDA):\n"
      "  - Eventos pendientes:   1\n"
      "  - Eventos con error:    1\n"
      "  - Subidos exitosos hoy: 1\n"
      "-------------------------------------------------------\n"
      "\n"
      "DETALLE DE EVENTOS CON ERROR O PENDIENTES (Últimos 100):\n"
      "[#1] Evento: e3 | Tipo: payment.created\n"
      "     Entidad Local: p1\n"
      "     Estado:        applied (Intentos: 1)\n"
      "     Creado:        2026-03-02T09:00:00Z | Última actualización: 2026-03-02T09:30:00Z\n"
      "     Próximo intento/reserva UTC: Sin espera programada\n"
      "     Dispositivo original: dev-2\n"
      "     MOTIVO ERROR:  Sin mensaje de error\n"
      "\n"
      "[#2] Evento: e2 | Tipo: sale.created\n"
      "     Entidad Local: s2\n"
      "     Estado:        failed (Intentos: 2)\n"
      "     Creado:        2026-03-01T10:00:00Z | Última actualización: 2026-03-02T11:00:00Z\n"
      "     Próximo intento/reserva UTC: 2026-03-02T16:00:00Z\n"
      "     Dispositivo original: dev-1\n"
      "     MOTIVO ERROR:  timeout\n"
      "\n"
      "[#3] Evento: e1 | Tipo: sale.created\n"
      "     Entidad Local: s1\n"
      "     Estado:        pending (Intentos: 0)\n"
      "     Creado:        2026-03-02T10:00:00Z | Última actualización: 2026-03-02T10:00:00Z\n"
      "     Próximo intento/reserva UTC: Sin espera programada\n"
      "     Dispositivo original: dev-1\n"
      "     MOTIVO ERROR:  Sin mensaje de error\n"
      "\n"
      "-------------------------------------------------------\n"
      "\n"
      "ÚLTIMOS ERRORES REGISTRADOS EN EL SISTEMA (Últimos 25):\n"
      "[#1] [] WARN - Módulo: frontend\n"
      "     Mensaje:  aviso\n"
      "\n"
      "[#2] [2026-03-02 09:00:00] ERROR - Módulo: app_lib::sync\n"
      "     Mensaje:  fallo de red\n"
      "     Contexto: {\"file\":\"a.cpp\",\"line\":3}\n"
      "\n"
      "=======================================================\n";
  // One comparison of the full text, so a changed space, label or section order fails here even if
  // the line tests still pass.
  EXPECT_EQ(report({}), expected);
}

// Every case runs on the same database, one after another, with the rows it could inherit removed
// in between. Cases without sign_in run as company 0.
TEST_F(SyncReportTest, LinesFallBackOneByOne) {
  struct Case {
    const char* label;
    // Takes the fixture as a parameter because the table is built from lambdas without captures;
    // the loop passes the running test in.
    std::function<void(SyncReportTest&)> arrange;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The ten-character token marks a limit of the masking: six leading and four trailing characters
  // would print all of it, so the report must say that none is configured.
  const std::vector<Case> cases = {
      {"no session: company 0, no session lines, company 0's outbox only",
       [](SyncReportTest& t) {
         t.seed_two_companies();
         // The one event of company 0. With the seeded rows present as well, a pending count of 1
         // shows that e1 and e5 were left out.
         t.exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                "payload_hash, payload_json, status, attempts, created_at, updated_at) VALUES ('z1', 0, 'd', 'l', "
                "'t', 'x', 'h', '{}', 'pending', 0, 'c', 'u')");
       },
       {"Empresa ID:          0", "  - Eventos pendientes:   1", "[#1] Evento: z1 | Tipo: t",
        "  - ESTADO DE ESPERA/REINTENTO:  Normal (Sin bloqueos de espera activos)"},
       {"[#2] Evento: e3 | Tipo: payment.created", "RUC Empresa:         1790012345001"}},
      {"a token of ten characters is not shown",
       [](SyncReportTest& t) { t.sign_in(7, "abcdefghij"); },
       {"Token Cloud:         NO CONFIGURADO", "Usuario Activo:      ana (ana.perez@example.com)"},
       {}},
      {"a token stored protected under another key counts as none",
       [](SyncReportTest& t) {
         // Signing in first creates the row that the UPDATE below changes; without it the UPDATE
         // would match nothing and the case would merely repeat the one without a session.
         t.sign_in(7, "abcdefghijKLMNOPQRSTuvwx");
         // Keeps the form of a protected value but cannot be unprotected here. The report must
         // still be built, with the token line in its fallback.
         t.exec("UPDATE auth_session SET access_token = 'mqsec1:AAAA' WHERE id = 1");
       },
       {"Token Cloud:         NO CONFIGURADO"},
       {}},
      {"only \"1\" is done; the built-in address without a stored one",
       [](SyncReportTest& t) {
         // "01" equals one as a number but not as text, so NO shows that the stored text itself is
         // compared.
         t.set_meta("initial_pull_done", "01");
         t.set_meta("initial_products_done", "1");
         // Removes any address stored earlier, so the line has to come from the built-in default.
         // The key is not restored for the later cases, which do not look at it.
         t.exec("DELETE FROM app_meta WHERE key = 'cloud_base_url'");
       },
       {"  - Pull inicial completado:     NO", "  - Productos iniciales cargados: SÍ",
        "URL Nube:            https://app.merquelia.com/api/desktop-sync/v1", "Bodega Principal:    No asignada",
        "  (No hay eventos pendientes ni fallidos)", "  (No hay errores registrados en error_log_local)"},
       {}},
      {"a back-off that ran out",
       [](SyncReportTest& t) {
         // The end equals the current second, the exact boundary: zero seconds left already counts
         // as run out. The attempts are still shown, the owner line is not.
         t.set_meta("product_window_attempt:0", R"({"attempts":4,"until":)" + std::to_string(kSyncReportNowUnix) + "}");
       },
       {"  - ESTADO DE ESPERA/REINTENTO:  Espera vencida / Listo para reintento (Intentos: 4)"},
       {"    * Propietario del intento:   ninguno (espera pasiva)"}},
      {"a back-off without owner, one second ahead",
       [](SyncReportTest& t) {
         // One second is the smallest wait that still blocks, and 1 / 60 = 0.017 prints as 0.0
         // minutes. The owner is the number 5 instead of a string, so it is treated as no owner.
         t.set_meta("product_window_attempt:0",
                    R"({"attempts":1,"until":)" + std::to_string(kSyncReportNowUnix + 1) + R"(,"owner":5})");
       },
       {"    * Tiempo restante de espera: 1 segundos (~0.0 minutos)",
        "    * Propietario del intento:   ninguno (espera pasiva)"},
       {}},
      {"a back-off that is JSON but not the record counts nothing",
       [](SyncReportTest& t) {
         // Valid JSON with unusable numbers: 2.5 is no whole number and the end exceeds 64 bits.
         // Both fall back to zero, so the wait reads as run out with 0 attempts instead of lasting
         // almost forever.
         t.set_meta("product_window_attempt:0", R"({"attempts":2.5,"until":99999999999999999999})");
       },
       {"  - ESTADO DE ESPERA/REINTENTO:  Espera vencida / Listo para reintento (Intentos: 0)"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Runs before each case, including the first, so that rows and back-off records of one case
    // cannot satisfy or spoil the next. A table or key used by a new case has to be added here.
    exec("DELETE FROM auth_session WHERE 1; DELETE FROM sync_events WHERE 1; DELETE FROM warehouses WHERE 1;"
         "DELETE FROM products_local WHERE 1; DELETE FROM clients_local WHERE 1; DELETE FROM brands WHERE 1;"
         "DELETE FROM sales WHERE 1; DELETE FROM error_log_local WHERE 1;"
         "DELETE FROM app_meta WHERE key LIKE 'product_window_attempt:%' OR key LIKE 'initial_%';");
    c.arrange(*this);
    // Built once per case, after the arrangement; the whole text is printed with each failure,
    // since a missing line is mostly explained by its neighbours.
    const std::string text = report({});
    for (const auto& line : c.present) EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    for (const auto& line : c.absent) EXPECT_FALSE(has_line(text, line)) << line << "\n" << text;
  }
}

// Unlike the records with odd values, this one cannot be parsed at all, so the state line must
// carry the parser's message.
TEST_F(SyncReportTest, ABackOffRecordThatIsNoJsonShowsTheParseError) {
  set_meta("product_window_attempt:0", "{attempts");
  const auto lines = report_lines(report({}));
  const std::string head = "  - ESTADO DE ESPERA/REINTENTO:  Registro corrupto: ";
  const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(head); });
  // Stops the test before the iterator is used below when no line matched.
  ASSERT_NE(line, lines.end());
  // The parser's wording is left open; it is enough that something follows the prefix.
  EXPECT_GT(line->size(), head.size());
}

// The session belongs to company 7 but the report is asked for 8, so a section that still followed
// the session would show other numbers.
TEST_F(SyncReportTest, TheSupportFormNarrowsToTheCompanyAndDropsTheToken) {
  sign_in(7, "abcdefghijKLMNOPQRSTuvwx");
  seed_two_companies();
  // Puts a credential inside free text, where dropping the token line does not help and the
  // redaction of each line has to catch it.
  exec("INSERT INTO error_log_local (occurred_at, level, source, scope, message, fingerprint, last_seen_at, "
       "app_version) VALUES ('x', 'error', 'native', 's', 'clave Bearer eyJhbGciOiJIUzI1NiJ9abcdefgh', 'f3', 'x', '1')");
  std::string text;
  {
    auto guard = database().lock();
    // Built inside its own block so that the database lock is released before the checks.
    text = sync_report_for_support(guard.conn(), time::now(), 8);
  }
  // All figures come from company 8's rows: product d, client c2, sale s3 and event e5. The
  // deleted product and the brand belong to 7, so both counts are 0 where the full report shows 1.
  for (const char* line : {"Empresa ID:          8", "  - Productos activos:   1", "  - Productos eliminados: 0",
                           "  - Clientes locales:    1", "  - Marcas:              0",
                           "  - Ventas registradas:  1 (Hoy: 1)", "  - Eventos pendientes:   1",
                           "[#1] Evento: e5 | Tipo: sale.created"}) {
    EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
  }
  // Checks the start of each line, so the token line must be gone whatever it holds, its "NO
  // CONFIGURADO" form included.
  for (const auto& line : report_lines(text)) EXPECT_FALSE(line.starts_with("Token Cloud:")) << line;
  // Every line redacted: the e-mail's user part, the RUC's middle digits and
  // a bearer token in an error's message.
  EXPECT_EQ(text.find("ana.perez@"), std::string::npos) << text;
  EXPECT_EQ(text.find("1790012345001"), std::string::npos) << text;
  EXPECT_EQ(text.find("eyJhbGciOiJIUzI1NiJ9abcdefgh"), std::string::npos) << text;
  // Searches for the masked form too: even the few characters shown in the full report must not
  // reach support.
  EXPECT_EQ(text.find("abcdef..."), std::string::npos) << text;
  // The closing rule proves that the text was neither cut short nor stripped of its last newline.
  EXPECT_TRUE(text.ends_with("=======================================================\n"));
}

class ExportSyncReportTest : public SyncReportTest {
 protected:
  static unsigned mode_of(const std::filesystem::path& path) {
    // The word struct is needed because stat also names the function called below.
    struct stat st {};
    // Masks off the file type and keeps the permission bits with setuid, setgid and sticky. A
    // missing path gives 0, which equals none of the expected modes.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
  // Holds the paths that the export asked to open, so the tests can check that exactly the folder,
  // or nothing, was opened.
  testing::OpenerRecorder m_opener;
};

TEST_F(ExportSyncReportTest, WritesAPrivateFileNamedByTheLocalSecond) {
  sign_in(7, "abcdefghijKLMNOPQRSTuvwx");
  auto answer = call("export_sync_report");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The command answers with a JSON string, so the quotes must be parsed away before the name can
  // be used as a path.
  const std::string name = json::parse(answer.json).value().get<std::string>();
  // Date and time are local: 15:30:00 UTC becomes 103000.
  EXPECT_EQ(name, "reporte_sync_20260302_103000.txt");
  const auto folder = database().data_dir() / "soporte";
  const std::string written = testing::file_text(folder / name);
  EXPECT_TRUE(written.starts_with("=======================================================\n"));
  EXPECT_TRUE(has_line(written, "Fecha de generación: 2026-03-02 10:30:00"));
  EXPECT_TRUE(has_line(written, "Token Cloud:         abcdef...uvwx (24 chars)"));
  // The report holds personal and company data, so the file is for its owner alone, and so is the
  // folder.
  EXPECT_EQ(mode_of(folder / name), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // The folder is opened, not the file, and just once.
  EXPECT_EQ(m_opener.opened(), std::vector<std::string>{folder.string()});

  // The same second again replaces the file.
  exec("UPDATE auth_session SET empresa_id = 9 WHERE id = 1");
  // The clock has not moved, so the name is the same. Company 9 in the text then proves that the
  // file was rewritten and not kept from the first call.
  auto again = call("export_sync_report");
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(json::parse(again.json).value().get<std::string>(), name);
  EXPECT_TRUE(has_line(testing::file_text(folder / name), "Empresa ID:          9"));
}

TEST_F(ExportSyncReportTest, FailuresAreWorded) {
  // The temporary stream is closed at the end of this statement, leaving a regular file where the
  // command needs a folder.
  std::ofstream(database().data_dir() / "soporte") << "a file in the folder's place";
  auto answer = call("export_sync_report");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(json::parse(answer.json).value().get<std::string>().starts_with("Error creando carpeta de soporte: "))
      << answer.json;
  std::filesystem::remove(database().data_dir() / "soporte");
  // A directory under the exact name of the report makes the write fail while the folder itself is
  // fine. It depends on the frozen clock, which fixes that name.
  std::filesystem::create_directories(database().data_dir() / "soporte" / "reporte_sync_20260302_103000.txt");
  auto blocked = call("export_sync_report");
  ASSERT_FALSE(blocked.ok);
  EXPECT_TRUE(json::parse(blocked.json)
                  .value()
                  .get<std::string>()
                  .starts_with("Error guardando reporte de sincronización: "))
      << blocked.json;
  // Covers both failures: the folder exists in the second one, yet it must not be opened without a
  // report in it.
  EXPECT_TRUE(m_opener.opened().empty());
}

}  // namespace
}  // namespace mq::support_data
