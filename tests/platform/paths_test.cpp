// The private folder of the temporary documents: made for the user alone,
// and refused when anyone else could have prepared it.
#include "platform/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;

class TempDocumentsDir : public ::testing::Test {
 protected:
  fs::path shared() const { return m_shared.path(); }
  fs::path runtime() const { return m_runtime.path(); }
  // The effective user id in the name keeps users who share one temporary folder apart: user 1000
  // gets merquelia-1000.
  fs::path in_shared() const { return shared() / ("merquelia-" + std::to_string(::geteuid())); }

  static unsigned mode_of(const fs::path& p) {
    // lstat looks at the entry itself, so a link's target cannot answer in its place.
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    // Drops the file type but keeps the set-id and sticky bits, so a comparison with 0700 fails if
    // one of those is set.
    return st.st_mode & 07777;
  }

 private:
  // Order matters: m_tmpdir reads m_shared's path while it is built, and destruction runs in
  // reverse, so the variables are dealt with before the folders they name go away.
  testing::TempDir m_shared;
  testing::TempDir m_runtime;
  testing::ScopedEnv m_tmpdir{"TMPDIR", m_shared.path().string()};
  testing::ScopedEnv m_xdg_runtime{"XDG_RUNTIME_DIR", std::nullopt};
};

TEST_F(TempDocumentsDir, IsMadeForTheUserAlone) {
  struct Case {
    const char* label;
    std::optional<std::string> runtime_dir;
    fs::path expected;
  };
  // The runtime folder counts only when it is absolute and exists. The last three cases expect the
  // same fallback folder: the first of them makes it, the other two find it already there and must
  // accept it.
  const Case cases[] = {
      {"runtime folder", runtime().string(), runtime() / "merquelia"},
      {"no runtime folder", std::nullopt, in_shared()},
      {"runtime folder that does not exist", (runtime() / "gone").string(), in_shared()},
      {"relative runtime folder", "run/user", in_shared()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Lasts one round and hides the fixture's own setting, which holds again after the loop; that
    // is why the later call expects the shared folder.
    testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", c.runtime_dir);
    auto folder = temp_documents_dir();
    ASSERT_TRUE(folder.ok()) << folder.error().message;
    EXPECT_EQ(*folder, c.expected);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(*folder)));
    EXPECT_EQ(mode_of(*folder), 0700u);
  }

  // Asked again, the same folder with what it holds.
  std::ofstream(in_shared() / "merquelia_a.pdf") << "x";
  EXPECT_EQ(temp_documents_dir().value(), in_shared());
  EXPECT_TRUE(fs::exists(in_shared() / "merquelia_a.pdf"));
}

TEST_F(TempDocumentsDir, AFolderOthersMayEnterIsNarrowed) {
  // The mode is set by a separate chmod because the umask cuts what creation grants: with 022 the
  // folder would start at 0755.
  fs::create_directory(in_shared());
  ::chmod(in_shared().c_str(), 0777);
  auto folder = temp_documents_dir();
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_EQ(mode_of(in_shared()), 0700u);
}

TEST_F(TempDocumentsDir, SomethingElseInItsPlaceIsRefused) {
  const fs::path elsewhere = shared() / "elsewhere";
  fs::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  const std::string name = in_shared().string();
  struct Case {
    const char* label;
    void (*prepare)(const fs::path& at, const fs::path& elsewhere);
    std::string error;
  };
  const Case cases[] = {
      {"link to a folder",
       [](const fs::path& at, const fs::path& target) { fs::create_directory_symlink(target, at); },
       "La carpeta temporal " + name + " no es segura: no es una carpeta sino un enlace o un archivo."},
      {"file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; },
       "La carpeta temporal " + name + " no es segura: no es una carpeta sino un enlace o un archivo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The lambdas capture nothing, as plain function pointers require, so both paths are passed
    // in.
    c.prepare(in_shared(), elsewhere);
    auto folder = temp_documents_dir();
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message, c.error);
    EXPECT_EQ(mode_of(elsewhere), 0755u);  // a link's target is left alone
    // Removes the link and not the folder behind it, freeing the name for the next case to put a
    // file there.
    fs::remove(in_shared());
  }
}

TEST_F(TempDocumentsDir, AnotherUsersFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  // Mode 0700 is already right, so the owner alone is left as the reason to refuse. Root could
  // enter the folder anyway, so no permission error would give the owner away.
  fs::create_directory(in_shared());
  ::chmod(in_shared().c_str(), 0700);
  // chown takes a bare number, so no account with this id has to exist.
  ASSERT_EQ(::chown(in_shared().c_str(), 54321, 54321), 0);
  auto folder = temp_documents_dir();
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message,
            "La carpeta temporal " + in_shared().string() + " no es segura: pertenece a otro usuario.");
}

}  // namespace
}  // namespace mq::platform
