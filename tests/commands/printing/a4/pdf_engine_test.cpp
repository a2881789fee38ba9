#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/printing/a4/operations.hpp"
#include "support/file_text.hpp"

namespace mq::a4 {
namespace {

namespace fs = std::filesystem;
using testing::EngineScript;
using testing::file_text;

class PdfEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_engine.for_test_set_limits({std::chrono::milliseconds(50), std::chrono::milliseconds(1000),
                                  std::chrono::milliseconds(3000)});
  }
  fs::path folder() const { return m_runtime.path() / "merquelia"; }
  fs::path output() const { return m_out.path() / "salida.pdf"; }
  std::shared_ptr<testing::ScriptedPdfWindows> engine_that(EngineScript script) {
    auto windows = std::make_shared<testing::ScriptedPdfWindows>(script);
    m_engine.use_windows(windows);
    return windows;
  }
  void browsers(std::vector<std::string> names) {
    std::vector<std::string> candidates;
    for (const auto& n : names) candidates.push_back(n.find('/') == std::string::npos ? m_browsers(n) : n);
    m_engine.for_test_use_browsers(std::move(candidates));
  }
  Result<void> render() { return render_html_to_pdf(m_engine, "<html><body>Hola</body></html>", output(), kA4); }

  static constexpr PdfPageSettings kA4{8.267716535433072, 11.692913385826772, 0.5511811023622047, true};
  testing::TempDir m_runtime, m_out;
  testing::ScopedEnv m_env{"XDG_RUNTIME_DIR", m_runtime.path().string()};
  testing::FakeBrowsers m_browsers;
  A4Engine m_engine;
};

TEST_F(PdfEngineTest, TheWebEngineAloneMakesThePdfWhenItWorks) {
  testing::A4Warnings warnings;
  auto windows = engine_that(EngineScript::WritesPdf);
  browsers({"writes_pdf"});
  ASSERT_TRUE(render().ok());
  EXPECT_EQ(file_text(output()), "%PDF-1.4 del motor");
  EXPECT_FALSE(fs::exists(m_browsers.args_file()));
  EXPECT_TRUE(warnings.lines().empty());
  EXPECT_EQ(windows->alive(), 0);
  ASSERT_EQ(windows->settings().size(), 1u);
  EXPECT_EQ(windows->settings()[0].margin_in, kA4.margin_in);
  EXPECT_TRUE(windows->urls()[0].starts_with("file://" + folder().string() + "/merquelia_a4_render_"));
  EXPECT_EQ(testing::temp_folder_names(folder()), std::vector<std::string>{});
}

TEST_F(PdfEngineTest, AnyWebEngineFailureFallsBackToTheBrowserWithOneWarning) {
  struct Case {
    const char* label;
    EngineScript script;
    std::string reason;
  };
  const Case cases[] = {
      {"no answer in time", EngineScript::NeverAnswers, "El motor de PDF no respondió en 20 segundos"},
      {"engine error", EngineScript::Fails, "WebView2 no pudo escribir el PDF"},
      {"empty file", EngineScript::WritesEmpty,
       "El motor de PDF terminó pero el archivo generado está vacío o no existe"},
      {"no window (headless)", EngineScript::FailsToOpen, "No se pudo abrir el motor de PDF: sin pantalla"},
  };
  browsers({"/nonexistent/chromium", "writes_pdf"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(output());
    testing::A4Warnings warnings;
    auto windows = engine_that(c.script);
    ASSERT_TRUE(render().ok());
    EXPECT_EQ(file_text(output()), "%PDF-1.7 navegador");
    EXPECT_EQ(warnings.lines(),
              std::vector<std::string>{"[A4] El motor integrado (WebView2) no pudo generar el PDF, se intenta el "
                                       "motor externo: " + c.reason});
    EXPECT_EQ(windows->alive(), 0);
    EXPECT_EQ(testing::temp_folder_names(folder()), std::vector<std::string>{});
  }
  // The browser gets the standard headless arguments as separate words, its
  // profile inside the private folder.
  const std::string args = file_text(m_browsers.args_file());
  EXPECT_TRUE(args.starts_with("--headless --no-sandbox --disable-gpu --no-pdf-header-footer")) << args;
  EXPECT_NE(args.find("--user-data-dir=" + folder().string() + "/merquelia_pdf_profile_"), std::string::npos) << args;
  EXPECT_NE(args.find("--print-to-pdf=" + output().string() + " " + folder().string() + "/merquelia_a4_fallback_"),
            std::string::npos)
      << args;
}

TEST_F(PdfEngineTest, BothEnginesFailingGiveTheThreeLineText) {
  engine_that(EngineScript::WritesEmpty);
  browsers({"hangs", "/nonexistent/chrome", "exits_5", "exits_5_blank", "exits_0_without_file", "no-such-browser-mq"});
  const auto rendered = render();
  ASSERT_FALSE(rendered.ok());
  EXPECT_EQ(rendered.error().message,
            "No se pudo generar el PDF.\n"
            "• Motor integrado: El motor de PDF terminó pero el archivo generado está vacío o no existe\n"
            "• Motor externo: Error generando PDF (4 navegador(es) encontrado(s) pero fallaron):\n"
            "  - " + m_browsers("hangs") + ": no respondió en 1 segundos\n"
            "  - " + m_browsers("exits_5") + ": el perfil está bloqueado\n"
            "  - " + m_browsers("exits_5_blank") + ": código de salida 5\n"
            "  - " + m_browsers("exits_0_without_file") + ": terminó sin error pero no generó el PDF");
  EXPECT_EQ(testing::temp_folder_names(folder()), std::vector<std::string>{});
}

TEST_F(PdfEngineTest, NoBrowserFoundCountsEveryMissingCandidate) {
  engine_that(EngineScript::Fails);
  browsers({"/nonexistent/a", "/nonexistent/b", "no-such-browser-mq"});
  const auto rendered = render();
  ASSERT_FALSE(rendered.ok());
  EXPECT_EQ(rendered.error().message,
            "No se pudo generar el PDF.\n• Motor integrado: WebView2 no pudo escribir el PDF\n• Motor externo: No "
            "se encontró ningún navegador compatible para generar el PDF (se comprobaron 3 ubicaciones de Edge, "
            "Chrome, Brave y Chromium). Instala Microsoft Edge o Google Chrome para poder generar documentos A4.");
}

TEST_F(PdfEngineTest, APartialFileOfTheWebEngineIsDeletedBeforeTheBrowserRuns) {
  engine_that(EngineScript::WritesPartial);
  browsers({"exits_0_without_file"});
  const auto rendered = render();
  ASSERT_FALSE(rendered.ok());
  EXPECT_NE(rendered.error().message.find("terminó sin error pero no generó el PDF"), std::string::npos);
  EXPECT_FALSE(fs::exists(output()));
}

TEST_F(PdfEngineTest, TwoRenderingsNeverHaveTwoWindowsAtOnce) {
  auto windows = engine_that(EngineScript::WaitsForGate);
  browsers({});
  const fs::path second = m_out.path() / "segundo.pdf";
  auto first_render = std::async(std::launch::async, [&] { return render(); });
  auto second_render = std::async(std::launch::async, [&] {
    return render_html_to_pdf(m_engine, "<p>2</p>", second, kA4);
  });
  m_engine.permit().for_test_wait_until_queued(2);
  EXPECT_LE(windows->opened(), 1);
  windows->open_gate();
  EXPECT_TRUE(first_render.get().ok());
  EXPECT_TRUE(second_render.get().ok());
  EXPECT_EQ(windows->opened(), 2);
  EXPECT_EQ(windows->most_alive(), 1);
  EXPECT_EQ(file_text(second), "%PDF-1.4 del motor");
}

TEST_F(PdfEngineTest, CheckGeneratedPdfLooksAtTheFirstFiveBytes) {
  struct Case {
    const char* content;  // nullptr: no file
    std::string error;
  };
  const Case cases[] = {
      {nullptr, "El motor de PDF terminó pero el archivo generado está vacío o no existe"},
      {"%PDF", "El motor de PDF terminó pero el archivo generado está vacío o no existe"},
      {"<html>", "El archivo generado no es un PDF válido"},
      {"%PDF-", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "none");
    fs::remove(output());
    if (c.content) std::ofstream(output(), std::ios::binary) << c.content;
    const auto checked = check_generated_pdf(output());
    EXPECT_EQ(checked.ok() ? "" : checked.error().message, c.error);
  }
}

}  // namespace
}  // namespace mq::a4
