// The window program under a virtual display: the window opens, the embedded
// page renders, its call reaches the native side and the answer shows; closing
// the window ends the program. Without a display it does not start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/child_process.hpp"
#include "support/temp_dir.hpp"

namespace mq {
namespace {

TEST(WindowProgram, ShowsTheAnswerOfThePagesCallsAndEndsWhenTheWindowCloses) {
  const std::string xvfb_run = testing::find_program("xvfb-run");
  if (xvfb_run.empty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempDir home;
  const auto text_file = home.path() / "page-text";
  const auto errors = home.path() / "stderr";
  const char* lsan = std::getenv("LSAN_OPTIONS");
  testing::ChildProcess window(
      {xvfb_run, "-a", MQ_WINDOW_BIN},
      // Its own folders only: never one an earlier test of this process left set.
      {"XDG_DATA_HOME=" + (home.path() / "data").string(),
       "XDG_STATE_HOME=" + (home.path() / "state").string(),
       "XDG_CONFIG_HOME=" + (home.path() / "config").string(),
       "MERQUELIA_FOR_TEST_PAGE_TEXT=" + text_file.string(), "NO_AT_BRIDGE=1",
       // Leaks that the display libraries leave at exit are theirs, not ours.
       std::string("LSAN_OPTIONS=") + (lsan != nullptr ? std::string(lsan) + ":" : "") +
           "suppressions=" + MQ_SOURCE_DIR + "/tests/app/window_lsan.supp"},
      errors);
  ASSERT_TRUE(window.started());
  // The test hook closes the main window once the page shows its text, the
  // way the page's own close button does; the program must then end by itself.
  const int exit_code = window.wait();
  EXPECT_EQ(exit_code, 0) << testing::file_text(errors);
  EXPECT_EQ(testing::file_text(text_file), "Merquelia Offline 0.3.124 (offline_full)")
      << testing::file_text(errors);
  // Every connection was closed before the end.
  const auto data = home.path() / "data" / "com.merquelia.desktop.offline";
  EXPECT_TRUE(std::filesystem::exists(data / "merquelia.db"));
  EXPECT_FALSE(std::filesystem::exists(data / "merquelia.db-wal"));
  EXPECT_FALSE(std::filesystem::exists(data / "merquelia.db-shm"));
}

// The window's own engine prints an A4 page to PDF under the Spanish locale,
// where the "Print to File" printer has a translated name. No browser runs.
TEST(WindowProgram, MakesAnA4PdfWithItsOwnEngine) {
  const std::string xvfb_run = testing::find_program("xvfb-run");
  const std::string pdftotext = testing::find_program("pdftotext");
  if (xvfb_run.empty() || pdftotext.empty()) GTEST_SKIP() << "xvfb-run or pdftotext is not installed";
  testing::TempDir home;
  const auto pdf = home.path() / "prueba.pdf";
  const auto errors = home.path() / "stderr";
  const char* lsan = std::getenv("LSAN_OPTIONS");
  testing::ChildProcess window(
      {xvfb_run, "-a", MQ_WINDOW_BIN},
      {"XDG_DATA_HOME=" + (home.path() / "data").string(), "XDG_STATE_HOME=" + (home.path() / "state").string(),
       "XDG_RUNTIME_DIR=" + home.path().string(), "LANG=es_EC.UTF-8", "LC_ALL=es_EC.UTF-8",
       "MERQUELIA_FOR_TEST_PDF=" + pdf.string(), "NO_AT_BRIDGE=1",
       std::string("LSAN_OPTIONS=") + (lsan != nullptr ? std::string(lsan) + ":" : "") + "suppressions=" +
           MQ_SOURCE_DIR + "/tests/app/window_lsan.supp"},
      errors);
  ASSERT_TRUE(window.started());
  EXPECT_EQ(window.wait(), 0) << testing::file_text(errors);
  EXPECT_EQ(testing::file_text(home.path() / "prueba.pdf.result"), "ok") << testing::file_text(errors);
  const auto text = home.path() / "prueba.txt";
  testing::ChildProcess oracle({pdftotext, "-layout", pdf.string(), text.string()}, {}, errors);
  ASSERT_TRUE(oracle.started());
  EXPECT_EQ(oracle.wait(), 0) << testing::file_text(errors);
  const std::string shown = testing::file_text(text);
  EXPECT_NE(shown.find("Prueba ñandú"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Página A4"), std::string::npos) << shown;
  // Nothing of the rendering stays in the private folder.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(home.path() / "merquelia")) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST(WindowProgram, WithoutADisplayShowsTheStartUpErrorAndEndsWithCodeOne) {
  testing::TempDir home;
  const auto errors = home.path() / "stderr";
  testing::ChildProcess window(
      {MQ_WINDOW_BIN},
      {"XDG_DATA_HOME=" + (home.path() / "data").string(),
       "XDG_STATE_HOME=" + (home.path() / "state").string(), "GDK_BACKEND=x11", "DISPLAY=",
       "WAYLAND_DISPLAY=", "NO_AT_BRIDGE=1"},
      errors);
  ASSERT_TRUE(window.started());
  EXPECT_EQ(window.wait(), 1) << testing::file_text(errors);
  const std::string text = testing::file_text(errors);
  EXPECT_NE(text.find("Merquelia — No se pudo iniciar\n\nOcurrió un problema al iniciar la aplicación.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Detalle técnico:\nno hay una pantalla disponible\n"), std::string::npos) << text;
  // The set-up step never ran: no data folder was made.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "data"));
}

}  // namespace
}  // namespace mq
