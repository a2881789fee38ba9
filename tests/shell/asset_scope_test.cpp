// The page may load the program's temporary documents by path, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.hpp"
#include "shell/asset_scope.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace mq::shell {
namespace {

// Checks which paths the page can load, first with load_asset_file and an explicit folder, then
// with load_temp_document, which finds the private folder itself. SetUp lays out one file that may
// be served and near misses around it: a wrong prefix, a subfolder, a neighbouring folder and a
// link leading out. A path that is out of bounds gives a successful result with no file, whereas
// an unacceptable folder gives an error.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp() / "sub");
    std::filesystem::create_directories(m_root.path() / "other");
    write(temp() / "merquelia_ride_1f.pdf", "%PDF-1.4");
    write(temp() / "ride_1f.pdf", "x");
    write(temp() / "sub" / "merquelia_a.pdf", "x");
    write(m_root.path() / "other" / "merquelia_b.pdf", "x");
    // The link has the right prefix and sits in the right folder, so it is refused for where it
    // leads and not for its name.
    std::filesystem::create_symlink(m_root.path() / "other" / "merquelia_b.pdf",
                                    temp() / "merquelia_link.pdf");
  }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p) << text;
  }
  std::filesystem::path temp() const { return m_root.path() / "tmp"; }
  std::filesystem::path root() const { return m_root.path(); }

 private:
  testing::TempDir m_root;
};

TEST_F(AssetScope, ServesOnlyPrefixedFilesDirectlyInTheTemporaryFolder) {
  struct Case {
    std::filesystem::path path;
    bool served;
  };
  // The path through "sub/.." is served because it ends at the permitted file, while the one
  // through "../other" ends outside the folder. A bare file name is not looked up in the folder.
  const Case cases[] = {
      {temp() / "merquelia_ride_1f.pdf", true},
      {temp() / "sub" / ".." / "merquelia_ride_1f.pdf", true},
      {temp() / "ride_1f.pdf", false},
      {temp() / "sub" / "merquelia_a.pdf", false},
      {root() / "other" / "merquelia_b.pdf", false},
      {temp() / ".." / "other" / "merquelia_b.pdf", false},
      {temp() / "merquelia_link.pdf", false},
      {temp() / "merquelia_missing.pdf", false},
      {"merquelia_ride_1f.pdf", false},
      {temp(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto file = load_asset_file(c.path, temp());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file.value().has_value(), c.served);
  }
  auto pdf = load_asset_file(temp() / "merquelia_ride_1f.pdf", temp());
  ASSERT_TRUE(pdf.ok() && pdf.value());
  EXPECT_EQ(pdf.value()->body, "%PDF-1.4");
  EXPECT_EQ(pdf.value()->content_type, "application/pdf");
}

// The window serves documents from the private folder, never from the
// temporary folder every user shares.
TEST_F(AssetScope, TemporaryDocumentsComeFromThePrivateFolder) {
  // Both variables are set before the folder is asked for, so the result does not depend on the
  // session running the test.
  testing::ScopedEnv tmpdir("TMPDIR", temp().string());
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const auto folder = platform::temp_documents_dir();
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  write(*folder / "merquelia_ticket_9.pdf", "%PDF-private");

  auto own = load_temp_document(*folder / "merquelia_ticket_9.pdf");
  ASSERT_TRUE(own.ok() && own.value());
  EXPECT_EQ(own.value()->body, "%PDF-private");
  // The first test serves this same file when temp() is passed as the folder; here it is outside
  // the private folder.
  auto shared = load_temp_document(temp() / "merquelia_ride_1f.pdf");
  ASSERT_TRUE(shared.ok());
  EXPECT_FALSE(shared.value().has_value());

  // A folder it cannot trust serves nothing and says why.
  std::filesystem::remove_all(*folder);
  // The link leads to a folder that does contain merquelia_b.pdf, so the refusal comes from the
  // folder being a link and not from a missing file.
  std::filesystem::create_directory_symlink(root() / "other", *folder);
  auto refused = load_temp_document(*folder / "merquelia_b.pdf");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("no es segura"), std::string::npos);
}

}  // namespace
}  // namespace mq::shell
