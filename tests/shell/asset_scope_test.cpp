// The page may load the program's temporary documents by path, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/asset_scope.hpp"
#include "support/temp_dir.hpp"

namespace mq::shell {
namespace {

class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp() / "sub");
    std::filesystem::create_directories(m_root.path() / "other");
    write(temp() / "merquelia_ride_1f.pdf", "%PDF-1.4");
    write(temp() / "ride_1f.pdf", "x");
    write(temp() / "sub" / "merquelia_a.pdf", "x");
    write(m_root.path() / "other" / "merquelia_b.pdf", "x");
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

}  // namespace
}  // namespace mq::shell
