// The headless program as scripts use it: its exit codes and its output.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/temp_dir.hpp"

namespace mq {
namespace {

struct HeadlessRun {
  int exit_code = -1;
  std::string out;
};

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

HeadlessRun run_headless(const testing::TempDir& home, const std::string& args) {
  const std::string cmd = "env XDG_DATA_HOME=" + quoted((home.path() / "data").string()) +
                          " XDG_STATE_HOME=" + quoted((home.path() / "state").string()) + " " +
                          MQ_HEADLESS_BIN + " " + args + " 2>/dev/null";
  HeadlessRun run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buf{};
  while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) run.out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Headless, InvokeAnswersOneJsonValueWithItsExitCode) {
  testing::TempDir home;
  struct Case { std::string args; int exit_code; std::string out; };
  const Case cases[] = {
      {"invoke get_edition", 0, "\"offline_full\"\n"},
      {"invoke get_edition '{\"a\":1}'", 0, "\"offline_full\"\n"},
      {"invoke get_edition_x", 3, "\"Command get_edition_x not found\"\n"},
      {"invoke dev_tools_enabled", 0, "false\n"},
      {"invoke get_edition 'not json'", 2, ""},
      {"", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const HeadlessRun r = run_headless(home, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(Headless, CommandsListsNameKindAndKeysSeparatedByTabs) {
  testing::TempDir home;
  const HeadlessRun r = run_headless(home, "commands");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("get_edition\tsync\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("get_change_versions\tsync\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace mq
