/*
 * Runs the A4 print and render commands through the app, with scripted windows in place of the web
 * engine and a private CUPS scheduler in place of real printers. SetUp swaps both in, a test calls
 * commands by name, and the outcome is read from the JSON answer, from the page settings the
 * windows recorded, or from the bytes a raw listener received. The scheduler is shared by the
 * whole suite, while the app state and the runtime folder belong to one test. Tests that need a
 * queue skip when the scheduler did not start.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/printing/a4/operations.hpp"
#include "core/text/base64.hpp"
#include "platform/printers.hpp"
#include "startup/app.hpp"
#include "support/app_fixture.hpp"
#include "support/private_cups.hpp"

namespace mq::a4 {
namespace {

namespace fs = std::filesystem;
using testing::EngineScript;

class A4CommandsTest : public testing::AppFixture {
 protected:
  // One scheduler serves the suite. Nothing here removes a queue, so tests that add one pick names
  // no other test adds.
  static void SetUpTestSuite() { s_cups = new testing::PrivateCups(); }
  static void TearDownTestSuite() {
    delete s_cups;
    s_cups = nullptr;
  }
  void SetUp() override {
    AppFixture::SetUp();
    m_engine = app().states.find<A4Engine>();
    ASSERT_NE(m_engine, nullptr);
    m_windows = std::make_shared<testing::ScriptedPdfWindows>(EngineScript::WritesPdf);
    m_engine->use_windows(m_windows);
    // With no external browser to fall back on, the script alone decides the outcome, and a failed
    // script ends in the "ningún navegador" text checked further down.
    m_engine->for_test_use_browsers({});
    // Without a scheduler the port keeps what the app gave it. The tests that add queues skip on
    // this same check.
    if (s_cups->ok()) {
      app().states.find<platform::PrinterPort>()->for_test_use(
          platform::make_cups_printers(std::chrono::milliseconds(3000), s_cups->socket()));
    }
  }

  fs::path folder() const { return m_runtime.path() / "merquelia"; }
  std::string error_of(const command::Answer& a) {
    EXPECT_FALSE(a.ok) << a.json;
    return nlohmann::json::parse(a.json).get<std::string>();
  }
  std::string path_of(const command::Answer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? nlohmann::json::parse(a.json).get<std::string>() : std::string();
  }

  // Must stay declared before m_env, whose initialiser reads its path; destruction in reverse
  // order then restores the variable before the folder goes.
  testing::TempDir m_runtime;
  testing::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  // Borrowed from the app's states, so it is not deleted here.
  A4Engine* m_engine = nullptr;
  std::shared_ptr<testing::ScriptedPdfWindows> m_windows;
  static testing::PrivateCups* s_cups;
};

testing::PrivateCups* A4CommandsTest::s_cups = nullptr;

// Rendering and printing read the same rule but differ in the default margin. With no @page rule
// both take 14 mm; with a rule whose margin cannot be read, rendering keeps 14 mm and printing
// takes 0. An unreadable size falls back to A4, 210 by 297 mm.
TEST_F(A4CommandsTest, PageRuleGivesThePageSetUp) {
  struct Case {
    const char* label;
    std::string html;
    double width_mm, height_mm, render_margin_mm, print_margin_mm;
  };
  const Case cases[] = {
      {"no rule", "<p>x</p>", 210, 297, 14, 14},
      {"letter without margin", "<style>@page{size:letter}</style>", 215.9, 279.4, 14, 0},
      {"A4 landscape is not read", "<style>@page{size: A4 landscape}</style>", 210, 297, 14, 0},
      {"margin in cm is not read", "<style>@page{margin: 1cm}</style>", 210, 297, 14, 0},
      {"size and margin in mm", "<style>@page{size: 80mm 200mm; margin: 4mm}</style>", 80, 200, 4, 4},
      {"only the first margin piece", "<style>@page{margin:3mm;margin:9mm}</style>", 210, 297, 3, 3},
      {"two margin values", "<style>@page{margin:10mm 5mm}</style>", 210, 297, 14, 0},
      {"closing brace first", "<style>@page} {size:letter}</style>", 210, 297, 14, 0},
      {"case of the at-rule counts", "<style>@PAGE{size:letter}</style>", 210, 297, 14, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(call("render_a4_pdf", {{"html", c.html}}).ok);
    // A blank printer name is enough here: the PDF is made before the name is looked at, so the
    // settings are recorded without a queue.
    ASSERT_TRUE(call("print_html_a4", {{"printerName", ""}, {"html", c.html}}).ok);
    const auto seen = m_windows->settings();
    ASSERT_GE(seen.size(), 2u);
    // The windows keep the settings of earlier cases too, so this round's pair is the last two
    // entries, rendering first and printing second.
    const auto& rendered = seen[seen.size() - 2];
    const auto& printed = seen.back();
    // Settings are in inches while the cases are in millimetres: letter is 215.9 / 25.4 = 8.5 wide
    // and 279.4 / 25.4 = 11 high.
    EXPECT_NEAR(rendered.page_width_in, c.width_mm / 25.4, 1e-12);
    EXPECT_NEAR(rendered.page_height_in, c.height_mm / 25.4, 1e-12);
    EXPECT_NEAR(rendered.margin_in, c.render_margin_mm / 25.4, 1e-12);
    EXPECT_NEAR(printed.margin_in, c.print_margin_mm / 25.4, 1e-12);
    EXPECT_EQ(printed.page_width_in, rendered.page_width_in);
    EXPECT_TRUE(rendered.print_backgrounds);
  }
}

TEST_F(A4CommandsTest, HtmlOfFiftyMebibytesIsTheLargestAccepted) {
  const std::string head = "<html><body>";
  // 50 * 1024 * 1024 = 52,428,800 bytes in total, so the 12 bytes of the head are taken off the
  // filler.
  std::string html = head + std::string(52'428'800 - head.size(), 'x');
  const fs::path pdf = path_of(call("render_a4_pdf", {{"html", html}, {"filePrefix", "grande"}}));
  EXPECT_TRUE(pdf.filename().string().starts_with("merquelia_grande_"));
  // Removed so that the empty folder at the end shows that the refused calls left no file.
  fs::remove(pdf);
  html += 'x';
  for (const char* command : {"render_a4_pdf", "open_html_a4"}) {
    EXPECT_EQ(error_of(call(command, {{"html", html}})), "El documento supera el límite permitido (50 MB)");
  }
  EXPECT_EQ(error_of(call("print_html_a4", {{"printerName", "A4"}, {"html", html}})),
            "El documento supera el límite permitido (50 MB)");
  // The one window belongs to the accepted document; the three refusals came before the engine was
  // asked.
  EXPECT_EQ(m_windows->opened(), 1);
  EXPECT_EQ(testing::temp_folder_names(folder()), std::vector<std::string>{});
}

// A printer problem is not a rejection: the command succeeds with "printed" false, the PDF stays
// in the folder and one warning is logged. The warning quotes the name as it was sent, blanks
// included.
TEST_F(A4CommandsTest, ABlankPrinterStillMakesThePdfAndSaysWhy) {
  testing::A4Warnings warnings;
  const auto answer = call("print_html_a4", {{"printerName", "   "}, {"html", "<p>Hola</p>"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"printed":false,"message":"No hay impresora A4 configurada"})");
  const auto names = testing::temp_folder_names(folder());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("merquelia_documento_"));
  EXPECT_EQ(warnings.lines(), std::vector<std::string>{
                                  "[A4] Impresión directa vía WebView2 falló para \"   \": No hay impresora A4 configurada"});
}

// Unlike a printer problem, a PDF that cannot be made rejects the command. The message lists both
// attempts in order, the built-in engine and then the external browser.
TEST_F(A4CommandsTest, AFailedRenderingFailsThePrintCommand) {
  m_windows = std::make_shared<testing::ScriptedPdfWindows>(EngineScript::Fails);
  m_engine->use_windows(m_windows);
  const auto message = error_of(call("print_test_a4", {{"printerName", "A4"}}));
  EXPECT_TRUE(message.starts_with("No se pudo generar el PDF.\n• Motor integrado: WebView2 no pudo escribir el PDF\n"
                                  "• Motor externo: No se encontró ningún navegador"))
      << message;
}

TEST_F(A4CommandsTest, PdfsReachAPrivateCupsQueue) {
  if (!s_cups->ok()) GTEST_SKIP() << "no private CUPS scheduler";
  // Bytes above 0x7F make a text conversion anywhere on the way to the printer show up in the
  // comparison below.
  const std::string pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\n%%EOF\n";
  {
    testing::RawListener printer;
    s_cups->add_queue("Oficina_A4", printer.uri());
    // The queue has no blanks in its name, so success shows that the name is trimmed before the
    // lookup.
    const auto answer = call("print_pdf_base64_a4",
                             {{"printerName", " Oficina_A4 "}, {"pdfBase64", text::base64_encode(pdf)}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"printed":true,"message":"Documento enviado a la impresora A4"})");
    const auto& received = printer.received();
    EXPECT_EQ(std::string(received.begin(), received.end()), pdf);
  }
  {
    testing::RawListener printer;
    s_cups->add_queue("Prueba_A4", printer.uri());
    const auto answer = call("print_test_a4", {{"printerName", "Prueba_A4"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(nlohmann::json::parse(answer.json)["printed"], true);
    const auto& received = printer.received();
    EXPECT_EQ(std::string(received.begin(), received.end()), "%PDF-1.4 del motor");
    const auto settings = m_windows->settings().back();
    // The test page has a layout of its own: a 15 mm margin, about 0.59 in, and no backgrounds.
    EXPECT_NEAR(settings.margin_in, 15 / 25.4, 1e-12);
    EXPECT_FALSE(settings.print_backgrounds);
  }
}

TEST_F(A4CommandsTest, UnknownOrStoppedQueuesAndBadPathsAnswerWithoutPrinting) {
  if (!s_cups->ok()) GTEST_SKIP() << "no private CUPS scheduler";
  testing::RawListener unused;
  s_cups->add_queue("Detenida_A4", unused.uri());
  s_cups->stop_queue("Detenida_A4");
  // One staged file serves the three rounds below, so a failed print must leave it in place.
  const fs::path staged = path_of(call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}}));
  for (const char* queue : {"No_Existe_A4", "Detenida_A4", "detenida_a4"}) {
    SCOPED_TRACE(queue);
    // A fresh collector in each round, so the count below is that of a single call.
    testing::A4Warnings warnings;
    const auto answer = call("print_temp_pdf_a4", {{"printerName", queue}, {"path", staged.string()}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"j({"printed":false,"message":"La impresora A4 no está disponible (estado 1)"})j");
    EXPECT_EQ(warnings.lines().size(), 1u);
  }
  // A bad path or a document that is no PDF rejects the command instead of answering "printed"
  // false. The queue is stopped, so getting these texts shows that the input is checked before the
  // printer's state.
  EXPECT_EQ(error_of(call("print_temp_pdf_a4", {{"printerName", "Detenida_A4"}, {"path", "/etc/hostname"}})),
            "Ruta no permitida");
  EXPECT_EQ(error_of(call("print_pdf_base64_a4", {{"printerName", "Detenida_A4"}, {"pdfBase64", "iVBORw0K"}})),
            "El documento recibido no es un PDF válido");
}

// A staged PDF above the bound is refused before any printer is asked; the
// file is sparse, so the test writes almost nothing.
TEST_F(A4CommandsTest, AStagedPdfOverItsBoundIsRefusedWithoutPrinting) {
  const fs::path staged = path_of(call("write_temp_pdf", {{"pdfBase64", "JVBERi0xLjQK"}}));
  // 200 * 1024 * 1024 bytes and one more. The queue need not exist, so this test runs without the
  // scheduler.
  fs::resize_file(staged, 209'715'200 + 1);
  testing::A4Warnings warnings;
  const auto answer = call("print_temp_pdf_a4", {{"printerName", "Oficina_A4"}, {"path", staged.string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"j({"printed":false,"message":"El documento A4 supera el límite permitido (200 MB)"})j");
  EXPECT_EQ(warnings.lines().size(), 1u);
}

}  // namespace
}  // namespace mq::a4
