// Fatal errors end the process after leaving their PANIC line in the log and
// the crash log; only the main thread shows the dialog. Each case crashes a
// child process (death test) and reads the files it left.
#include "startup/crash_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "core/log/log_setup.hpp"
#include "startup/crash_records.hpp"
#include "startup/crash_test_folder.hpp"

namespace mq::startup {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// The folder member is built in the parent and again in the child, where it finds the parent's
// path in the environment. That is how the parent can read what the child wrote before dying.
class CrashHandlerTest : public ::testing::Test {
 protected:
  // In this style the child runs the test program anew and repeats the body up to its own
  // EXPECT_DEATH, instead of forking in the middle. Cases that start threads need that.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // In the child: the start of every program, with the log folder known.
  void start_program() {
    // The hook goes in first, so that a failure in the two later steps is already covered.
    // record_log_folder tells the crash code where to write, and log::init opens merquelia.log.
    install_panic_hook();
    record_log_folder(logs());
    ASSERT_TRUE(log::init(logs()).ok());
  }

  fs::path logs() const { return m_folder.path() / "logs"; }
  std::string crash_log() const { return testing::read_text_file(logs() / "crash.log"); }
  std::string log_file() const { return testing::read_text_file(logs() / "merquelia.log"); }

  testing::CrashTestFolder m_folder;
};

// Calls std::terminate inside the catch block, where the exception is still the current one and
// its text can be read. An exception thrown straight out of an EXPECT_DEATH statement would be
// caught by GoogleTest and not end the process.
[[noreturn]] void throw_uncaught(const std::exception& e) {
  try {
    throw std::runtime_error(e.what());
  } catch (...) {
    std::terminate();  // what an exception leaving its thread comes to
  }
}

// Ends just before the file path, which the test appends because it depends on the temporary
// folder. The "?" stands where a raised panic would name its file and line.
const char* const kCrashDialogMain =
    "Merquelia — Error inesperado\n\n"
    "La aplicación encontró un error inesperado y debe cerrarse.\n\n"
    "Tus datos NO se han perdido.\n\n"
    "Detalle técnico:\n"
    "PANIC: caja descuadrada en ?\n\n"
    "Si el problema persiste, envía a soporte este archivo:\n";

TEST_F(CrashHandlerTest, MainThreadFailureWritesBothLogsAndShowsTheDialog) {
  EXPECT_DEATH(
      {
        start_program();
        throw_uncaught(std::runtime_error("caja descuadrada"));
      },
      HasSubstr(std::string(kCrashDialogMain) + (logs() / "merquelia.log").string()));
  // Anchored at both ends, so the crash log must hold this one line and nothing else.
  EXPECT_THAT(crash_log(), ContainsRegex("^\\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+[+-][0-9]{2}:[0-9]{2}\\] "
                                         "PANIC: caja descuadrada en \\?\n$"));
  EXPECT_THAT(log_file(), HasSubstr("[app_lib::startup][ERROR] PANIC: caja descuadrada en ?\n"));
}

TEST_F(CrashHandlerTest, WorkerThreadFailureWritesBothLogsWithoutDialog) {
  EXPECT_DEATH(
      {
        start_program();
        std::thread worker([] { throw std::runtime_error("fallo en segundo plano"); });
        worker.join();
      },
      Not(HasSubstr("Error inesperado")));
  EXPECT_THAT(crash_log(), HasSubstr("] PANIC: fallo en segundo plano en ?\n"));
  EXPECT_THAT(log_file(), HasSubstr("[app_lib::startup][ERROR] PANIC: fallo en segundo plano en ?\n"));
}

TEST_F(CrashHandlerTest, FailureWithoutTextIsReportedAsUnknown) {
  EXPECT_DEATH(
      {
        start_program();
        try {
          // An int has no what(), so the handler has no text to take and falls back to a fixed
          // one.
          throw 42;
        } catch (...) {
          std::terminate();
        }
      },
      HasSubstr("PANIC: panic desconocido en ?"));
  EXPECT_THAT(crash_log(), HasSubstr("] PANIC: panic desconocido en ?\n"));
}

TEST_F(CrashHandlerTest, RaisedPanicNamesItsFileAndLine) {
  EXPECT_DEATH(
      {
        start_program();
        panic("estado imposible");
      },
      HasSubstr("Error inesperado"));
  // The line number is left open so that edits above the call do not break the test.
  EXPECT_THAT(crash_log(),
              ContainsRegex("PANIC: estado imposible en tests/startup/crash_handler_test\\.cpp:[0-9]+\n"));
}

TEST_F(CrashHandlerTest, FatalSignalsAreReportedOnTheirThread) {
  EXPECT_DEATH(
      {
        start_program();
        std::thread worker([] { std::raise(SIGSEGV); });
        worker.join();
      },
      Not(HasSubstr("Error inesperado")));
  EXPECT_DEATH(
      {
        start_program();
        std::raise(SIGFPE);
      },
      HasSubstr("Merquelia — Error inesperado"));
  // Both children used the same folder, so finding both lines shows that a crash adds to the file
  // and does not overwrite it.
  const std::string crashes = crash_log();
  EXPECT_THAT(crashes, HasSubstr("] PANIC: señal SIGSEGV en ?\n"));
  EXPECT_THAT(crashes, HasSubstr("] PANIC: señal SIGFPE en ?\n"));
  EXPECT_THAT(log_file(), ContainsRegex("\\[[0-9-]+\\]\\[[0-9:]+\\]\\[app_lib::startup\\]\\[ERROR\\] "
                                        "PANIC: señal SIGSEGV en \\?\n"));
}

TEST_F(CrashHandlerTest, BeforeTheLogFolderIsKnownTheTemporaryFolderKeepsTheLine) {
  const fs::path temporary = m_folder.path() / "tmp";
  fs::create_directories(temporary);
  EXPECT_DEATH(
      {
        ::setenv("TMPDIR", temporary.c_str(), 1);
        install_panic_hook();
        throw_uncaught(std::runtime_error("muy temprano"));
      },
      HasSubstr("PANIC: muy temprano en ?\n\nSi el problema persiste, envía a soporte este archivo:\n"
                "$XDG_STATE_HOME/<app>/logs/merquelia.log"));
  EXPECT_THAT(testing::read_text_file(temporary / "merquelia_crash.log"),
              HasSubstr("] PANIC: muy temprano en ?\n"));
}

}  // namespace
}  // namespace mq::startup
