// The box report as a PDF: saved and handed to the opener (a recorder here,
// no viewer starts), sent through the fake cloud with every body key checked,
// refused or failed sends that change nothing, and the automatic e-mail after
// a close, which the close never waits for and the program's end does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "commands/cash/cash_register/box_report_rows.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "commands/printing/a4/a4_test_support.hpp"
#include "core/money/money.hpp"
#include "core/text/base64.hpp"
#include "fakes/fake_cloud.hpp"
#include "platform/open_external.hpp"
#include "platform/secrets.hpp"
#include "support/escpos_oracle.hpp"
#include "support/failing_statement.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr const char* kMailPath = "/box/send-close-email";
constexpr const char* kEnginePdf = "%PDF-1.4 del motor";

// The fixture puts fakes at the three edges of a send: a scripted window writes the PDF, a
// recorder stands for the viewer, and a local fake cloud takes the mail. A test reaches the rest
// of the program through its real commands, so what it reads back from the database, the temporary
// folder and the log is the program's own work.
class BoxReportPdfTest : public testing::BoxReportRows {
 protected:
  void SetUp() override {
    BoxReportRows::SetUp();
    // A fatal failure in the base SetUp returns from that function only. Without this check the
    // lines below would use an app() that was not built.
    if (HasFatalFailure()) return;
    m_engine = app().states.find<a4::A4Engine>();
    ASSERT_NE(m_engine, nullptr);
    m_windows = std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::WritesPdf);
    // The scripted windows take the place of a real engine and the browser list is emptied, so
    // every PDF comes from the script. The test keeps its own pointer to count how many windows
    // were opened.
    m_engine->use_windows(m_windows);
    m_engine->for_test_use_browsers({});
    // Trailing slashes the address must not double.
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_base_url', '" + cloud.base_url() +
         "//', 'x')");
    // The opener is set through a free function and captures this fixture, so TearDown has to take
    // it away before the fixture goes. It answers success, as a viewer that started would.
    platform::for_test_replace_opener([this](std::string_view target) -> Result<void> {
      std::lock_guard lock(m_opened_mutex);
      m_opened.emplace_back(target);
      return success();
    });
  }
  // The opener and the close hook are both set outside the app, so they are cleared first, while
  // the app they may refer to still exists. Only then does the base take the app down.
  void TearDown() override {
    platform::for_test_replace_opener({});
    cash_register::set_box_close_mail_hook({});
    BoxReportRows::TearDown();
  }

  // The token is stored in its protected form, as the program expects to find it; the header
  // checked later carries the plain a.b.c again. INSERT OR REPLACE lets a loop call this for each
  // case.
  void keep_token() {
    auto stored = platform::protect_secret("a.b.c");
    ASSERT_TRUE(stored.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *stored +
         "', 'x')");
  }
  void drop_token() { exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'"); }
  // A closed box of user 7 opened at 08:00Z.
  void closed_box(const std::string& id, const std::string& columns) {
    // The 1 is the status of a closed box and 50.5 its opening amount. The close time and closing
    // amount are left to the columns text, so a test can also make a closed box that lacks either.
    insert_box(id, kUser, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, 50.5);
    exec(fmt::format("UPDATE boxes_local SET {} WHERE local_id = '{}'", columns, id));
  }
  // Returns a copy made under the lock, so the caller can read the list while the opener may still
  // add to it.
  std::vector<std::string> opened() {
    std::lock_guard lock(m_opened_mutex);
    return m_opened;
  }
  fs::path temp_folder() const { return m_runtime.path() / "merquelia"; }
  std::vector<testing::RecordedRequest> mail_requests() { return cloud.requests("POST", kMailPath); }
  // The box's mark read from the file, once the program has closed it.
  static int email_sent_in_file(const fs::path& database_file, const std::string& box) {
    sqlite3* conn = nullptr;
    int sent = -1;
    // A connection of its own is needed because the program's is closed by then. Read-only also
    // means a wrong path fails here instead of creating an empty database.
    if (sqlite3_open_v2(database_file.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(conn, "SELECT email_sent FROM boxes_local WHERE local_id = ?1", -1, &st, nullptr) ==
          SQLITE_OK) {
        sqlite3_bind_text(st, 1, box.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) sent = sqlite3_column_int(st, 0);
      }
      // The statement must be finalized before the close: sqlite3_close refuses a connection that
      // still has one. Finalizing a null statement, after a failed prepare, does nothing.
      sqlite3_finalize(st);
    }
    // Closed even when the open failed, since SQLite usually hands back a connection in that case
    // too.
    sqlite3_close(conn);
    return sent;
  }
  // A log that cannot be opened gives an empty text, so a search for an expected line fails the
  // test rather than passing.
  std::string log_text(const fs::path& log_dir) {
    std::ifstream in(log_dir / "merquelia.log", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // Must stay declared before m_env, whose initializer reads its path. Members are destroyed in
  // reverse order, so the variable is also restored before the folder is removed.
  testing::TempDir m_runtime;
  testing::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  testing::FakeCloud cloud;
  a4::A4Engine* m_engine = nullptr;
  std::shared_ptr<testing::ScriptedPdfWindows> m_windows;

 private:
  std::mutex m_opened_mutex;
  std::vector<std::string> m_opened;
};

TEST_F(BoxReportPdfTest, SavedReportIsAnA4PdfHandedToTheOpener) {
  // This test reads the text and page size of the PDF, which the scripted bytes cannot give, so it
  // undoes the two replacements made in SetUp and renders for real.
  m_engine->use_windows(nullptr);  // the headless browser, as the headless program makes it
  m_engine->for_test_use_browsers(a4::default_browser_candidates());
  seed_mixed_box();
  // The name holds an apostrophe, an ampersand and angle brackets, the characters that HTML treats
  // specially. It has to come out of the PDF as typed, neither swallowed as a tag nor shown as an
  // entity.
  exec("INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
       "VALUES ('c-dalba', 31, 1, 'D''Alba & <Hijos>', 'x')");
  // The sale points to the client by its cloud id, 31, not by the local id 'c-dalba'.
  exec("UPDATE sales SET client_id = 31 WHERE local_id = 's1'");

  EXPECT_EQ(ok("save_and_open_box_report", {{"boxLocalId", "box-r"}}), "PDF generado y abierto correctamente");
  const auto paths = opened();
  // Fatal, because the next line reads the first element.
  ASSERT_EQ(paths.size(), 1u);
  const fs::path pdf = paths[0];
  EXPECT_EQ(pdf.parent_path(), temp_folder());
  EXPECT_TRUE(pdf.filename().string().starts_with("merquelia_box_report_"));
  // Error output is joined to the text, so when the tool fails or is not installed its message
  // appears in the failure.
  const std::string info = testing::run_capture("pdfinfo '" + pdf.string() + "' 2>&1");
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  const std::string text = testing::run_capture("pdftotext -layout '" + pdf.string() + "' - 2>&1");
  EXPECT_NE(text.find("REPORTE DE CAJA"), std::string::npos) << text;
  EXPECT_NE(text.find("D'Alba & <Hijos>"), std::string::npos) << text;
  // The expected cash of the seeded box: 100.12 + 20 + 15 + 25 - 5.5 + 4 - 3 - 2 - 1 = 152.62.
  EXPECT_NE(text.find("$152.62"), std::string::npos) << text;

  EXPECT_EQ(refused("save_and_open_box_report", {{"boxLocalId", "no-such-box"}}), "Caja no encontrada");
  // Still the one path from the first call: an unknown box reaches no opener.
  EXPECT_EQ(opened().size(), 1u);
}

TEST_F(BoxReportPdfTest, SendCarriesTheRenderedPdfAndTheCloseFigures) {
  keep_token();
  exec("INSERT INTO companies (remote_id, legal_name, email, updated_at) VALUES (1, 'Tienda', ' caja@tienda.ec ', 'x')");
  // The number counts every earlier box, of any company, deleted ones too.
  insert_box("box-a", 8, "2025-02-01T08:00:00+00:00");
  insert_box("box-b", 9, "2025-02-15T08:00:00+00:00", 2, 1, "2025-02-16T00:00:00+00:00");
  closed_box("box-s", "closed_at = '2025-03-02T03:30:00+00:00', closing_amount = 150.25");
  // Dated after box-s, so it must not count: box-a, box-b and box-s itself give the number 3, seen
  // both in numero_caja and in the file name.
  insert_box("box-later", 8, "2025-03-05T08:00:00+00:00");
  cloud.script("POST", kMailPath, testing::FakeReply::json(200, {{"message", "Enviado"}, {"email", "jefe@tienda.ec"}}));

  EXPECT_EQ(call("send_box_close_email", {{"boxLocalId", "box-s"}}).json,
            R"({"success":true,"message":"Enviado","email":"jefe@tienda.ec"})");
  const auto sent = mail_requests();
  ASSERT_EQ(sent.size(), 1u);
  // The stored address ends in two slashes, and the path still has single ones.
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/box/send-close-email");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer a.b.c");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  Json body = sent[0].json();
  ASSERT_TRUE(body.is_object()) << sent[0].body;
  // The PDF is decoded and compared alone, then erased, so that the rest of the body can be
  // compared as a whole. A key added to the body or lost from it fails that comparison.
  const auto pdf = text::base64_decode(body["pdf_base64"].get<std::string>());
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(std::string(pdf->begin(), pdf->end()), kEnginePdf);
  body.erase("pdf_base64");
  // The raw close time stays in UTC while the formatted one is five hours behind it: 03:30 on 2
  // March becomes 22:30 on 1 March, so the date changes as well.
  EXPECT_EQ(body, Json::parse(R"({"device_id":"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee","email":"caja@tienda.ec",)"
                              R"("fecha_cierre":"2025-03-02T03:30:00+00:00",)"
                              R"("fecha_cierre_formateada":"01/03/2025 22:30:00","file_name":"Informe_Caja_3.pdf",)"
                              R"("monto_apertura":50.5,"monto_cierre":150.25,"numero_caja":3})"));
  EXPECT_EQ(int_of("SELECT email_sent FROM boxes_local WHERE local_id = 'box-s'"), 1);
  // The rendered file exists only for the send; nothing may be left in the folder afterwards.
  EXPECT_EQ(testing::temp_folder_names(temp_folder()), std::vector<std::string>{});
}

TEST_F(BoxReportPdfTest, SendFallsBackForTheClosingFigureTheRecipientAndTheDate) {
  keep_token();
  struct Case {
    const char* label;
    std::string box_columns;
    bool counts;
    const char* user_email;
    testing::FakeReply reply;
    Json body;    // the keys checked
    std::string answer;
  };
  // The first case counts 2 x 20 + 1 x 0.5 = 40.5 and closes at 12:00Z, shown as 07:00. In the
  // second, a blank e-mail and a missing close time are sent as null. In the third, a stored
  // closing amount of 0 is an amount and stays 0.0, while the blank close time goes out unchanged
  // and is formatted as "-". Any 2xx counts as sent, whatever its body.
  const Case cases[] = {
      {"counted only, the user's e-mail, an empty 2xx", "closed_at = '2025-03-01T12:00:00+00:00'", true,
       " ana@tienda.ec ", testing::FakeReply::text(200, ""),
       {{"monto_cierre", 40.5}, {"email", "ana@tienda.ec"}, {"fecha_cierre_formateada", "01/03/2025 07:00:00"}},
       R"({"success":true,"message":"Correo enviado exitosamente.","email":"ana@tienda.ec"})"},
      {"nothing counted, no e-mail, no close time", "closed_at = NULL", false, "  ",
       testing::FakeReply::json(201, Json::object()),
       {{"monto_cierre", nullptr}, {"email", nullptr}, {"fecha_cierre", nullptr}, {"fecha_cierre_formateada", nullptr}},
       R"({"success":true,"message":"Correo enviado exitosamente.","email":null})"},
      {"a blank close time, a body that is not JSON", "closed_at = '   ', closing_amount = 0", false, "",
       testing::FakeReply::text(200, "<html>ok</html>", "text/html"),
       {{"monto_cierre", 0.0}, {"fecha_cierre", "   "}, {"fecha_cierre_formateada", "-"}},
       R"({"success":true,"message":"Correo enviado exitosamente.","email":null})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has its own box, so a mark left by an earlier case cannot satisfy the check at the
    // end of the loop.
    const std::string box = "box-f" + std::to_string(++n);
    closed_box(box, c.box_columns);
    if (c.counts) add_counts(box);
    exec(fmt::format("UPDATE auth_session SET user_email = '{}'", c.user_email));
    // The reply serves one request only, leaving the next case to be answered by its own.
    cloud.script("POST", kMailPath, c.reply.times(1));
    EXPECT_EQ(call("send_box_close_email", {{"boxLocalId", box}}).json, c.answer);
    const auto sent = mail_requests();
    // Requests pile up over the cases, so the n-th case must see n of them, and the last is its
    // own.
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(n));
    const Json body = sent.back().json();
    for (auto it = c.body.begin(); it != c.body.end(); ++it) {
      // A missing key becomes "<missing>", which keeps it apart from a key that is present with
      // the value null. Several cases expect exactly that null.
      EXPECT_EQ(body.contains(it.key()) ? body.at(it.key()) : Json("<missing>"), it.value()) << it.key();
    }
    EXPECT_EQ(int_of("SELECT email_sent FROM boxes_local WHERE local_id = '" + box + "'"), 1);
  }
  EXPECT_EQ(testing::temp_folder_names(temp_folder()), std::vector<std::string>{});
}

TEST_F(BoxReportPdfTest, ARefusedOrFailedSendChangesNothing) {
  insert_box("box-open", kUser, "2025-03-01T08:00:00+00:00");
  closed_box("box-c", "closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 10");
  // With no body the reply has no message to pass on, so the error must be built from the status
  // alone.
  cloud.script("POST", kMailPath, testing::FakeReply::status(403));
  struct Case {
    const char* label;
    const char* box;
    bool token;
    bool cloud_down;
    std::string error;  // a prefix when cloud_down
    int renders;
    std::size_t requests;
  };
  // The counts show how far each refusal gets. An unknown or open box stops before rendering, a
  // missing token stops after one render, and only the 403 reaches the cloud. The last case
  // changes the stored address for good, so it has to stay last.
  const Case cases[] = {
      {"unknown box", "no-such-box", true, false, "Caja no encontrada.", 0, 0},
      {"open box", "box-open", true, false, "La caja debe estar cerrada para poder enviar el informe por correo.", 0,
       0},
      {"no token: rendered, then refused", "box-c", false, false,
       "No hay sesión con la nube. Esta acción requiere internet.", 1, 0},
      {"403 without a message", "box-c", true, false, "La nube de Merquelia rechazó la operación (HTTP 403).", 1, 1},
      {"cloud down", "box-c", true, true, "Sin conexión para enviar el correo: ", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.token) {
      keep_token();
    } else {
      drop_token();
    }
    if (c.cloud_down) {
      exec("UPDATE app_meta SET value = '" + testing::FakeCloud::refused_base_url() + "' WHERE key = 'cloud_base_url'");
    }
    // Both counters run on through the cases, so each case is judged by the difference from here.
    const int renders_before = m_windows->opened();
    const std::size_t requests_before = mail_requests().size();
    // Taken after the token and the address are set, so that any difference found later comes from
    // the command itself.
    const std::string before = cash_dump() + dump({"app_meta", "companies", "auth_session"});
    const std::string error = refused("send_box_close_email", {{"boxLocalId", c.box}});
    if (c.cloud_down) {
      EXPECT_TRUE(error.starts_with(c.error)) << error;
      // The prefix ends in a colon; something must follow it to tell the user what went wrong.
      EXPECT_GT(error.size(), c.error.size()) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(m_windows->opened() - renders_before, c.renders);
    EXPECT_EQ(mail_requests().size() - requests_before, c.requests);
    EXPECT_EQ(cash_dump() + dump({"app_meta", "companies", "auth_session"}), before);
    EXPECT_EQ(testing::temp_folder_names(temp_folder()), std::vector<std::string>{});
  }
}

// The mail carries the PDF whole: one over its bound is refused before it is
// read, and nothing is sent or marked.
TEST_F(BoxReportPdfTest, AReportPdfOverItsBoundIsRefusedUnsent) {
  keep_token();
  closed_box("box-c", "closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 10");
  // The cloud is ready to accept, so only the bound on the PDF can be what stops this mail.
  cloud.script("POST", kMailPath, testing::FakeReply::json(200, {{"message", "Enviado"}}));
  m_engine->use_windows(std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::WritesOversizedPdf));
  const std::string before = cash_dump();
  EXPECT_EQ(refused("send_box_close_email", {{"boxLocalId", "box-c"}}),
            "El PDF generado supera el límite permitido (32 MB)");
  EXPECT_TRUE(mail_requests().empty());
  EXPECT_EQ(cash_dump(), before);
  EXPECT_EQ(testing::temp_folder_names(temp_folder()), std::vector<std::string>{});
}

// The mail is out before the box is marked: a mark that cannot be stored is
// told beside the sent mail, never answered as if stored.
TEST_F(BoxReportPdfTest, ASentMailWhoseMarkCannotBeStoredSaysSo) {
  keep_token();
  closed_box("box-u", "closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 10");
  // The trigger fires only for updates that set email_sent, so every other write to the box still
  // works. Its text, 'lleno', is what the warning and the log must repeat.
  exec("CREATE TRIGGER no_mark BEFORE UPDATE OF email_sent ON boxes_local BEGIN SELECT RAISE(ABORT, 'lleno'); END");
  cloud.script("POST", kMailPath, testing::FakeReply::json(200, {{"message", "Enviado"}}));

  EXPECT_EQ(call("send_box_close_email", {{"boxLocalId", "box-u"}}).json,
            R"({"success":true,"message":"Enviado","email":"ana@example.com","local_state_persisted":false,)"
            R"("local_warning":"El correo se envió. Error marcando la caja como enviada: lleno"})");
  // The failed mark must not lead to a second mail.
  EXPECT_EQ(mail_requests().size(), 1u);
  EXPECT_EQ(int_of("SELECT email_sent FROM boxes_local WHERE local_id = 'box-u'"), 0);
  EXPECT_NE(log_text(app().log_dir).find("[send_box_close_email] El correo se envió. Error marcando la caja como enviada: lleno"),
            std::string::npos);
}

// What the mail shows is read before it goes: a mail cannot be taken back
// to mend a number or a time read wrong.
TEST_F(BoxReportPdfTest, AFactOfTheMailThatCannotBeReadRefusesBeforeItIsSent) {
  keep_token();
  closed_box("box-r", "closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 10");
  cloud.script("POST", kMailPath, testing::FakeReply::json(200, Json::object()));
  // Each entry pairs the start of a statement with the start of the error it must cause; the
  // remainder of the message is the database's own.
  const struct {
    const char* statement;
    std::string error;
  } cases[] = {
      {"SELECT COUNT(*) FROM boxes_local WHERE created_at <=", "Error leyendo el número de la caja: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string before = cash_dump();
    std::string error;
    {
      // The statement fails only within this block. It must work again before the box tables are
      // dumped and compared below.
      const testing::FailingStatement failing(database(), c.statement, /*stays=*/true);
      error = refused("send_box_close_email", {{"boxLocalId", "box-r"}});
      // Proves that the command did run the statement. If the query were reworded, the failure
      // would no longer hit it, and this line would say so.
      EXPECT_FALSE(failing.failed_sql().empty());
    }
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_EQ(mail_requests().size(), 0u);
    EXPECT_EQ(cash_dump(), before);
  }
}

TEST_F(BoxReportPdfTest, TheTaskLogsItsOutcomeOnly) {
  closed_box("box-t", "closed_at = '2025-03-01T12:00:00+00:00', closing_amount = 10");
  cloud.script("POST", kMailPath, testing::FakeReply::json(200, Json::object()));
  // The task gets its database and engine in this bundle and is called directly here, on the
  // test's thread, with no close and no pool between.
  const cash_register::BoxCloseMailTools tools{app().database, app().shared_state<a4::A4Engine>()};
  ASSERT_NE(tools.engine, nullptr);
  const fs::path logs = app().log_dir;

  // Without a token the task has nobody to answer, so the refusal must show up in the log and the
  // box must stay unmarked.
  cash_register::box_close_email_task(tools, "box-t");
  EXPECT_NE(log_text(logs).find("No se pudo auto-enviar el correo de cierre de caja (offline_full): No hay sesión "
                                "con la nube. Esta acción requiere internet."),
            std::string::npos);
  EXPECT_EQ(int_of("SELECT email_sent FROM boxes_local WHERE local_id = 'box-t'"), 0);

  keep_token();
  // The same box again, now with a token: an earlier failure does not prevent a later send from
  // marking it.
  cash_register::box_close_email_task(tools, "box-t");
  EXPECT_NE(log_text(logs).find("📧 [cash_register_close] Correo de cierre de caja auto-enviado exitosamente a la "
                                "empresa."),
            std::string::npos);
  EXPECT_EQ(int_of("SELECT email_sent FROM boxes_local WHERE local_id = 'box-t'"), 1);
}

TEST_F(BoxReportPdfTest, TheCloseAnswersFirstAndTheProgramsEndWaitsForItsMail) {
  keep_token();
  cash_register::install_box_close_email(app());
  cloud.script("POST", kMailPath, testing::FakeReply::json(200, Json::object()).held());
  insert_box("box-auto", kUser, "2025-03-01T08:00:00+00:00");

  // The mail's request is held, so a close that waited for it would not answer.
  EXPECT_EQ(ok("cash_register_close", {{"countedCash", 125.5}, {"cashCounts", Json::array()}})["is_open"], false);
  // The mail goes out on another thread, so the test waits for the request to arrive before it
  // reads the first one.
  ASSERT_TRUE(cloud.wait_for_requests(1));
  EXPECT_EQ(mail_requests().at(0).json()["monto_cierre"], 125.5);

  // The end begins while the mail waits for the cloud: it waits for the
  // mail, which marks the box before the database is closed.
  const fs::path logs = app().log_dir;
  // Both paths are copied while the app is up, because they are used after it has shut down.
  const fs::path database_file = app().database_path;
  // With no time allowed, the gate answers true only if nothing is under way. The held mail must
  // make it answer false.
  const bool nothing_to_wait_for = app().gate.close_for_exit(std::chrono::milliseconds(0));
  // Let go before the fatal check, so that a failing test does not leave a request held while the
  // fixture is taken down.
  if (nothing_to_wait_for) cloud.release();
  ASSERT_FALSE(nothing_to_wait_for) << "the end does not wait for the mail";
  // The shutdown blocks until the mail is done, and the mail is done only after the release below.
  // On this thread the two would wait for each other forever.
  auto ended = std::async(std::launch::async, [this] { return app().shut_down(); });
  app().gate.for_test_wait_until_closing();
  // A wait of zero seconds only asks for the state: timeout means the shutdown is still running.
  // std::launch::async matters here, since a deferred call would report itself as deferred and not
  // have started.
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  cloud.release();
  EXPECT_TRUE(ended.get());
  EXPECT_NE(log_text(logs).find("📧 [cash_register_close] Correo de cierre de caja auto-enviado exitosamente a la "
                                "empresa."),
            std::string::npos);
  // Read from the file because the program's database is closed. A 1 proves that the mark was
  // written before the close.
  EXPECT_EQ(email_sent_in_file(database_file, "box-auto"), 1);
  end_program();
}

TEST_F(BoxReportPdfTest, AMailPostedWhileTheRoadIsClosedIsNotSent) {
  keep_token();
  cash_register::install_box_close_email(app());
  cloud.script("POST", kMailPath, testing::FakeReply::json(200, Json::object()));
  const fs::path logs = app().log_dir;
  const fs::path database_file = app().database_path;
  // The close names no box, so each box is inserted just before its own close. The 1000 cents are
  // 10.00 of counted cash.
  const auto close_directly = [this] {
    // The operation itself: the command road would refuse the close too.
    auto closed = cash_register::cash_register_close(RequestCtx::local(), database(), money::money_of_cents(1000),
                                                     {}, std::nullopt);
    ASSERT_TRUE(closed.ok()) << closed.error().message;
  };

  insert_box("box-swap", kUser, "2025-03-01T08:00:00+00:00");
  {
    // The swap has a block of its own, so the first box is closed under the swap and the second,
    // further down, under the exit.
    auto swapping = app().gate.close_for_swap(std::chrono::milliseconds(0));
    ASSERT_TRUE(swapping.ok());
    close_directly();
  }
  insert_box("box-end", kUser, "2025-03-01T09:00:00+00:00");
  ASSERT_TRUE(app().gate.close_for_exit(std::chrono::milliseconds(0)));
  close_directly();
  // Every task the pool was given has run by the end of the program.
  end_program();

  // The fake cloud belongs to the fixture and not to the app, so its record can still be read
  // after the program has ended.
  EXPECT_TRUE(mail_requests().empty());
  const std::string log = log_text(logs);
  // One refusal belongs to each box: the first comes from the swap, the second from the exit.
  for (const char* refusal : {"La base de datos se está cambiando; intenta de nuevo en unos segundos.",
                              "El programa se está cerrando."}) {
    SCOPED_TRACE(refusal);
    EXPECT_NE(log.find(std::string("⚠️ [cash_register_close] No se pudo auto-enviar el correo de cierre de caja "
                                   "(offline_full): ") +
                       refusal),
              std::string::npos)
        << log;
  }
  // The close itself went through for both boxes; 0 rather than -1 shows that the rows are in the
  // file and only the mail is missing.
  EXPECT_EQ(email_sent_in_file(database_file, "box-swap"), 0);
  EXPECT_EQ(email_sent_in_file(database_file, "box-end"), 0);
}

}  // namespace
}  // namespace mq
