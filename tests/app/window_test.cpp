// The window program under a virtual display: the window opens, the embedded
// page renders, its call reaches the native side and the answer shows; closing
// the window ends the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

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
      {"XDG_DATA_HOME=" + (home.path() / "data").string(),
       "XDG_STATE_HOME=" + (home.path() / "state").string(),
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
}

// Without any display the window cannot be built: the start-up failure names
// that step on standard error and the program ends with exit code 1.
TEST(WindowProgram, WithoutADisplayEndsWithTheStartUpFailure) {
  testing::TempDir home;
  const auto errors = home.path() / "stderr";
  const std::string cmd = "env -i HOME='" + home.path().string() + "' XDG_DATA_HOME='" +
                          (home.path() / "data").string() + "' XDG_STATE_HOME='" +
                          (home.path() / "state").string() + "' " + MQ_WINDOW_BIN + " >/dev/null 2>'" +
                          errors.string() + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string text = testing::file_text(errors);
  EXPECT_THAT(text, ::testing::HasSubstr("Ocurrió un problema al iniciar la aplicación.\n\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("Detalle técnico:\nno hay una pantalla disponible\n"));
}

}  // namespace
}  // namespace mq
