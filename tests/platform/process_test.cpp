// Starting the running program again with the arguments it is given.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

TEST(StartProgramAgain, RunsThisExecutableWithTheGivenArguments) {
  // The test program itself, asked only to list one of its tests into a file:
  // the file shows that this executable ran with exactly these arguments.
  testing::TempDir dir;
  const auto listing = dir.path() / "listed tests.json";
  const std::vector<std::string> args{"merquelia_tests", "--gtest_list_tests",
                                      "--gtest_filter=StartProgramAgain.*",
                                      "--gtest_output=json:" + listing.string()};
  auto pid = start_program_again(args);
  ASSERT_TRUE(pid.ok()) << pid.error().message;
  int status = 0;
  ASSERT_EQ(::waitpid(pid.value(), &status, 0), pid.value());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(listing);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("\"RunsThisExecutableWithTheGivenArguments\""), std::string::npos) << text;
  EXPECT_EQ(text.find("AdmitsExactlyTheGrantedModuleFunctions"), std::string::npos) << text;
}

}  // namespace
}  // namespace mq::platform
