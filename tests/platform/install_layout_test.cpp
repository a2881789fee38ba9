/*
 * Checks that several program versions can stand side by side under one root while a link named
 * current picks the one in use. A prepared folder is first placed under a plain version, and only
 * then can the link be switched to it. The fixture's tests walk that path in a temporary folder
 * and read the program back through the link to see which version answers.
 */
#include "platform/install_layout.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;

TEST(InstallLayout, OnlyPlainVersionsNameFolders) {
  struct Case {
    const char* text;
    bool plain;
  };
  // The whole text must be three numbers, since it becomes a folder name. Length counts too: the
  // nine digits of 999999999 pass, the ten of 1234567890 do not.
  const Case cases[] = {
      {"0.3.124", true},   {"10.0.999999999", true}, {"0.3", false},         {"0.3.124.1", false},
      {"v0.3.124", false}, {"0.3.124-beta", false},  {"../0.3.1", false},    {"0..1", false},
      {"", false},         {"0.3.1234567890", false}, {" 0.3.1", false},     {"0.3.1/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_version(c.text), c.plain) << c.text;
}

class InstallLayoutTest : public ::testing::Test {
 protected:
  // Only names the root, so the first call that places or stages finds no folder there and has to
  // make it.
  InstallLayout layout() const { return InstallLayout{m_dir.path() / "root"}; }
  // A prepared folder holding bin/merquelia with `text`.
  fs::path staged(const std::string& text) {
    // Numbered so that two calls in one test never share a folder, and kept beside the root so
    // that a listing of the root shows only the layout's own entries.
    const fs::path dir = m_dir.path() / ("staged-" + std::to_string(m_next++));
    fs::create_directories(dir / "bin");
    std::ofstream(dir / "bin" / "merquelia") << text;
    return dir;
  }
  std::string program_text(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
  }

 private:
  testing::TempDir m_dir;
  int m_next = 0;
};

TEST_F(InstallLayoutTest, StableLinkSwitchesBetweenCompleteVersions) {
  EXPECT_EQ(current_version(layout()), std::nullopt);
  ASSERT_TRUE(place_version(layout(), "0.3.124", staged("old")).ok());
  ASSERT_TRUE(place_version(layout(), "0.3.125", staged("new")).ok());
  ASSERT_TRUE(switch_current(layout(), "0.3.125").ok());
  EXPECT_EQ(current_version(layout()), "0.3.125");
  // read_symlink gives the stored text, which pins the target as relative: it still resolves if
  // the whole root is moved.
  EXPECT_EQ(fs::read_symlink(layout().current()), fs::path("versions/0.3.125"));
  EXPECT_EQ(program_text(layout().current() / "bin" / "merquelia"), "new");

  ASSERT_TRUE(switch_current(layout(), "0.3.124").ok());
  EXPECT_EQ(program_text(layout().current() / "bin" / "merquelia"), "old");

  // A version that is not there, or no version at all: the link stays.
  EXPECT_FALSE(switch_current(layout(), "0.3.200").ok());
  EXPECT_FALSE(switch_current(layout(), "../../etc").ok());
  EXPECT_EQ(current_version(layout()), "0.3.124");
  // No leftover temporary link beside it.
  for (const auto& entry : fs::directory_iterator(layout().root)) {
    EXPECT_TRUE(entry.path().filename() == "current" || entry.path().filename() == "versions")
        << entry.path();
  }
}

TEST_F(InstallLayoutTest, PlacingReplacesAVersionUnlessItRuns) {
  ASSERT_TRUE(place_version(layout(), "0.3.125", staged("first")).ok());
  ASSERT_TRUE(place_version(layout(), "0.3.125", staged("second")).ok());
  EXPECT_EQ(program_text(layout().version_dir("0.3.125") / "bin" / "merquelia"), "second");

  // Replacing 0.3.125 worked above while no link named it. From here it is the current version, so
  // placing over it is refused.
  ASSERT_TRUE(switch_current(layout(), "0.3.125").ok());
  const fs::path third = staged("third");
  EXPECT_FALSE(place_version(layout(), "0.3.125", third).ok());
  EXPECT_EQ(program_text(layout().version_dir("0.3.125") / "bin" / "merquelia"), "second");
  EXPECT_FALSE(place_version(layout(), "0.3", third).ok());
}

TEST_F(InstallLayoutTest, ProgramInAVersionFolderIsReachedThroughTheLink) {
  const fs::path root = layout().root;
  // The version folder does not exist here, so the path's text decides. A name such as beta is no
  // plain version and leaves the path as it was.
  EXPECT_EQ(through_current_link(root / "versions/0.3.124/bin/merquelia"), root / "current/bin/merquelia");
  EXPECT_EQ(through_current_link("/usr/bin/merquelia"), fs::path("/usr/bin/merquelia"));
  EXPECT_EQ(through_current_link(root / "versions/beta/bin/merquelia"), root / "versions/beta/bin/merquelia");
}

TEST_F(InstallLayoutTest, StagingFolderIsPrivateAndGoesAway) {
  fs::path made;
  {
    auto staging = StagingFolder::create(layout());
    ASSERT_TRUE(staging.ok()) << staging.error().message;
    made = staging->path();
    EXPECT_EQ(made.parent_path(), layout().root);
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ofstream(made / "x") << "x";
  }
  EXPECT_FALSE(fs::exists(made));
}

TEST(InstallLayoutRoot, PerUserRootUnderTheDataHome) {
  testing::TempDir home;
  const char* saved = std::getenv("XDG_DATA_HOME");
  // Copied now, because the setenv below may invalidate the pointer getenv returned.
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  auto found = install_layout();
  // Put back before the assertions: a failed ASSERT_TRUE returns at once and would leave the
  // changed variable to later tests.
  if (saved) {
    ::setenv("XDG_DATA_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->root, home.path() / "merquelia-desktop");
}

}  // namespace
}  // namespace mq::platform
