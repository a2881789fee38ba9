// The exclusive lock on a file: one holder at a time, a waiter refused as
// busy at its limit, nothing in the file ever changed, and no program
// started meanwhile keeping it once the holder lets go.
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/child_process.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string lock_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileLock, OneHolderAtATimeAndTheFileIsNeverChanged) {
  testing::TempDir dir;
  struct Case { const char* label; bool existing; bool through_link; };
  const Case cases[] = {
      {"missing file", false, false},
      {"file with content", true, false},
      {"link to a file with content", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path target = dir / (std::string(c.label) + ".datos");
    const fs::path path = c.through_link ? dir / (std::string(c.label) + ".lock") : target;
    if (c.existing) std::ofstream(target) << "contenido valioso";
    if (c.through_link) fs::create_symlink(target, path);

    auto first = FileLock::acquire(path, 0ms);
    ASSERT_TRUE(first.ok()) << first.error().message;
    const auto second = FileLock::acquire(path, 0ms);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, ErrorKind::Busy);
    EXPECT_EQ(lock_file_text(target), c.existing ? "contenido valioso" : "");
    {
      const FileLock dropped = std::move(first).value();
    }
    const auto after = FileLock::acquire(path, 0ms);
    EXPECT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(lock_file_text(target), c.existing ? "contenido valioso" : "");
  }
}

TEST(FileLock, AProgramStartedWhileHeldDoesNotKeepIt) {
  testing::TempDir dir;
  const fs::path path = dir / "carpeta.lock";
  std::optional<FileLock> held;
  {
    auto taken = FileLock::acquire(path, 0ms);
    ASSERT_TRUE(taken.ok()) << taken.error().message;
    held.emplace(std::move(taken).value());
  }
  // Started the way a browser is: every descriptor not marked close-on-exec
  // is passed on. Its first line comes once it runs the new program, so the
  // copy a child has between its start and that point is gone.
  testing::ChildProcess child({"sh", "-c", "echo listo; exec tail -f /dev/null"}, {}, dir / "child-stderr");
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.read_line(), "listo");
  held.reset();
  const auto again = FileLock::acquire(path, 0ms);
  EXPECT_TRUE(again.ok()) << again.error().message;
}

TEST(FileLock, AFolderThatCannotHoldTheFileIsAnErrorOtherThanBusy) {
  testing::TempDir dir;
  const auto refused = FileLock::acquire(dir / "no-existe" / "carpeta.lock", 0ms);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().kind, ErrorKind::Busy);
}

}  // namespace
}  // namespace mq::platform
