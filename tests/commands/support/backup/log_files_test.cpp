// The log commands through the command road: the page's lines in the log
// (masked, cut, one line each), the last lines read back within their
// bounds, the log folder shown and opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "platform/open_external.hpp"
#include "platform/paths.hpp"
#include "startup/log_file_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/shop_fixture.hpp"
#include "support/temp_dir.hpp"

namespace mq::backup {
namespace {

namespace fs = std::filesystem;
using json::Json;

class LogFilesTest : public testing::ShopFixture {
 protected:
  void TearDown() override {
    // The openers of these tests may capture locals of the test body, so they are taken out before
    // the rest is torn down.
    platform::for_test_replace_opener({});
    ShopFixture::TearDown();
  }
  // What follows "[frontend]" on each log line of that target.
  static std::vector<std::string> frontend_tails(const std::string& text) {
    std::vector<std::string> tails;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      // A last line without a line break ends where the text ends; end + 1 then passes the size
      // and the loop stops.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      const auto tag = line.find("[frontend]");
      // 10 is the length of "[frontend]". The first tag on the line counts, so a second one inside
      // a message stays in the tail, while a forged line that really began a new line would add an
      // entry.
      if (tag != std::string::npos) tails.push_back(line.substr(tag + 10));
    }
    return tails;
  }
};

TEST_F(LogFilesTest, FrontendLinesAreMaskedCutAndKeptOnOneLine) {
  testing::LogFileCapture capture;
  // In UTF-8 this letter takes two bytes, so the limit must count characters: cutting at 4000
  // bytes would leave only 2000 of them.
  const std::string long_enye = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "ñ";
    return s;
  }();
  std::string first_4000_enye;
  for (int i = 0; i < 4000; ++i) first_4000_enye += "ñ";
  // A secret across the cut is masked whole before the text is cut.
  const std::string at_the_cut = std::string(3990, '.') + " Bearer abcdefghijklmnopqrstuvwxyz";
  struct Case {
    const char* label;
    std::string level;
    std::string message;
    std::string tail;
  };
  // Levels are matched exactly, so "ERROR" falls back to info like an unknown word. Each line
  // break character becomes its own space, which is why "\r\n" gives two. The limit of 4000
  // applies to the message without its level.
  const Case cases[] = {
      {"error", "error", "falló", "[ERROR] falló"},
      {"warn", "warn", "lento", "[WARN] lento"},
      {"upper case is info", "ERROR", "mayúscula", "[INFO] mayúscula"},
      {"debug is info", "debug", "detalle", "[INFO] detalle"},
      {"no level word", "", "sin nivel", "[INFO] sin nivel"},
      {"line breaks become spaces", "info", "uno\r\ndos\ntres\rcuatro", "[INFO] uno  dos tres cuatro"},
      {"a forged line stays inside", "info", "ok\n[2026-01-01][00:00:00][frontend][ERROR] falso",
       "[INFO] ok [2026-01-01][00:00:00][frontend][ERROR] falso"},
      {"other controls escaped", "info", "color\x1b[31m\ttab", "[INFO] color\\u{1b}[31m\\ttab"},
      {"e-mail, identity number and password", "warn", "ana.perez@example.com cédula 0991234567 password=abc123",
       "[WARN] ***@example.com cédula 09*******67 password=***"},
      {"cut to 4000 characters", "info", long_enye, "[INFO] " + first_4000_enye},
      {"secret at the cut", "info", at_the_cut, "[INFO] " + std::string(3990, '.') + " Bearer **"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(call("frontend_log", {{"level", c.level}, {"message", c.message}}).json, "null");
  }
  const auto tails = frontend_tails(capture.text());
  // Stops the test before cases[i] could run out of range, and shows that no message was split or
  // lost.
  ASSERT_EQ(tails.size(), std::size(cases));
  for (std::size_t i = 0; i < tails.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(tails[i], cases[i].tail);
  }
}

// Uses a state folder of its own, so the log file holds exactly what the test wrote and nothing
// the running program logged.
class RecentLogsTest : public LogFilesTest {
 protected:
  // The log folder of a fresh state folder, with the given log file.
  void write_log(const std::optional<std::string>& text) {
    const fs::path folder = m_state.path() / platform::kAppIdentifier / "logs";
    fs::remove_all(folder);
    if (!text) return;
    fs::create_directories(folder);
    // Binary mode writes the bytes as given, which the cases on carriage returns rely on.
    std::ofstream out(folder / "merquelia.log", std::ios::binary);
    out << *text;
  }
  void SetUp() override {
    LogFilesTest::SetUp();
    // Set after the base class has finished, so its own setup cannot replace the value.
    m_state_env.emplace("XDG_STATE_HOME", m_state.path().string());
  }
  testing::TempDir m_state;
  // Declared after m_state, so it is destroyed before the folder it names. It is optional because
  // it may only be set once SetUp runs.
  std::optional<testing::ScopedEnv> m_state_env;
};

TEST_F(RecentLogsTest, AnswersTheLastLinesWithinTheirBounds) {
  std::string long_log;
  for (int i = 1; i <= 2500; ++i) long_log += "linea " + std::to_string(i) + "\n";
  std::string last_2000;
  for (int i = 501; i <= 2500; ++i) last_2000 += (i > 501 ? "\n" : "") + ("linea " + std::to_string(i));
  struct Case {
    const char* label;
    std::optional<std::string> file;
    Json lines;
    std::string answer;
  };
  // Asking for 0 is raised to 1. A carriage return is dropped only just before a line break. In
  // "a\n\n\nb\n" the last three lines are two empty ones and b, hence "\n\nb". Each of the two
  // invalid bytes turns into a replacement character of its own.
  const Case cases[] = {
      {"no log file", std::nullopt, 5, ""},
      {"empty log file", "", 5, ""},
      {"a lone line break", "\n", 5, ""},
      {"0 gives the last line", "l1\nl2\nl3\n", 0, "l3"},
      {"1 line", "l1\nl2\nl3", 1, "l3"},
      {"3 lines with 10 asked", "a\nb\nc", 10, "a\nb\nc"},
      {"a final line break adds no empty line", "a\nb\n", 2, "a\nb"},
      {"CRLF line ends", "a\r\nb\r\nc\r\n", 2, "b\nc"},
      {"CRLF without a final break", "a\r\nb\r\nc", 3, "a\nb\nc"},
      {"a carriage return inside a line stays", "a\rb\nc\r", 2, "a\rb\nc\r"},
      {"empty lines count", "a\n\n\nb\n", 3, "\n\nb"},
      {"at most 2000 lines", long_log, 5000, last_2000},
      {"bytes that are not UTF-8", "ok\n\xff\xfe fin\n", 1, "\xEF\xBF\xBD\xEF\xBF\xBD fin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_log(c.file);
    const auto answer = call("read_recent_logs", {{"lines", c.lines}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(json::parse(answer.json).value(), c.answer);
  }
}

TEST_F(RecentLogsTest, CountsThatAreNotNonNegativeIntegersAreRefused) {
  // A readable log is in place, so the refusal can only come from the argument.
  write_log("a\nb\n");
  const Json bad[] = {Json{{"lines", -1}}, Json{{"lines", 2.5}}, Json{{"lines", "3"}}, Json{{"lines", nullptr}},
                      Json::object()};
  for (const auto& args : bad) {
    SCOPED_TRACE(args.dump());
    const std::string sentence = refused("read_recent_logs", args);
    EXPECT_EQ(sentence.rfind("Dato inválido en «lines", 0), 0u) << sentence;
  }
}

TEST_F(RecentLogsTest, ALogFileThatCannotBeReadAnswersTheSystemText) {
  write_log(std::nullopt);
  // A folder stands where the file should be. Unlike a log that does not exist, which answers
  // empty text, this is an error.
  fs::create_directories(m_state.path() / platform::kAppIdentifier / "logs" / "merquelia.log");
  EXPECT_EQ(refused("read_recent_logs", {{"lines", 5}}), "La ruta es una carpeta, no un archivo.");
}

TEST_F(LogFilesTest, TheLogFolderIsShownAndOpened) {
  const fs::path folder = home().path() / "state" / platform::kAppIdentifier / "logs";
  EXPECT_EQ(json::parse(call("get_logs_path").json).value(), folder.string());

  testing::TempDir state;
  testing::ScopedEnv state_env("XDG_STATE_HOME", state.path().string());
  // Nothing has created this folder yet: open_logs_folder has to make it before handing it over.
  const fs::path fresh = state.path() / platform::kAppIdentifier / "logs";
  std::vector<std::string> opened;
  platform::for_test_replace_opener([&](std::string_view target) -> Result<void> {
    opened.emplace_back(target);
    return success();
  });
  testing::LogFileCapture capture;
  EXPECT_EQ(call("open_logs_folder").json, "null");
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_EQ(opened, std::vector<std::string>{fresh.string()});
  EXPECT_NE(capture.text().find("[app_lib::commands::backup][INFO] Abriendo carpeta de logs: " + fresh.string()),
            std::string::npos)
      << capture.text();

  platform::for_test_replace_opener([](std::string_view) -> Result<void> { return Error{"sin visor"}; });
  // The opener's text is passed on as it is, with no words put before it.
  EXPECT_EQ(refused("open_logs_folder"), "sin visor");
}

TEST_F(LogFilesTest, WithoutAHomeFolderTheLogCommandsFail) {
  // Both variables have to go: with only the first unset, the folder could still be found from
  // HOME, the one the refusal names.
  testing::ScopedEnv no_state("XDG_STATE_HOME", std::nullopt);
  testing::ScopedEnv no_home("HOME", std::nullopt);
  // This opener would succeed, so the failure must come from finding the folder, and no real file
  // manager is started.
  platform::for_test_replace_opener([](std::string_view) -> Result<void> { return success(); });
  // Each object has a single member: its key is the command and its value the arguments.
  const Json calls[] = {Json{{"get_logs_path", Json::object()}}, Json{{"open_logs_folder", Json::object()}},
                        Json{{"read_recent_logs", {{"lines", 5}}}}};
  for (const auto& c : calls) {
    const std::string name = c.begin().key();
    SCOPED_TRACE(name);
    EXPECT_EQ(refused(name, c.begin().value()), "No se encontró la carpeta personal del usuario (HOME).");
  }
}

}  // namespace
}  // namespace mq::backup
