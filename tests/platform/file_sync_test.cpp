// Replacing a file: the new content whole, or the old file untouched.
#include "platform/file_sync.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

namespace fs = std::filesystem;

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReplaceFile, WritesTheNewContentWholeOverAnyLeftover) {
  testing::TempDir dir;
  const fs::path target = dir / "perfiles.json";
  std::ofstream(target) << "viejo";
  std::ofstream(dir / "perfiles.json.tmp") << "resto de un intento anterior, más largo";
  fs::create_symlink("/dev/full", dir / "otro.tmp");  // a link left there is replaced, not followed
  ASSERT_TRUE(replace_file(target, "nuevo").ok());
  EXPECT_EQ(read_whole(target), "nuevo");
  EXPECT_FALSE(fs::exists(dir / "perfiles.json.tmp"));

  ASSERT_TRUE(replace_file(dir / "otro", "").ok());  // an empty file is a file too
  EXPECT_TRUE(fs::is_regular_file(dir / "otro"));
  EXPECT_EQ(read_whole(dir / "otro"), "");
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileWhole) {
  const std::string content(4096, 'n');
  struct Case {
    const char* label;
    void (*prepare)(const fs::path& temporary);
    bool limit_file_size;
  };
  const Case cases[] = {
      {"temporary name taken by a folder", [](const fs::path& t) { fs::create_directory(t); }, false},
      {"write stops half-way", [](const fs::path&) {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const fs::path target = dir / "device_identity";
    const fs::path temporary = dir / "device_identity.tmp";
    std::ofstream(target) << "contenido anterior";
    c.prepare(temporary);
    Result<void> replaced = success();
    if (c.limit_file_size) {
      testing::FileSizeLimit limit(100);
      replaced = replace_file(target, content);
    } else {
      replaced = replace_file(target, content);
    }
    ASSERT_FALSE(replaced.ok());
    EXPECT_FALSE(replaced.error().message.empty());
    EXPECT_EQ(read_whole(target), "contenido anterior");
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(temporary)));  // no partial copy left
  }
}

// The folder's flush after the rename is a step of its own: when it fails
// the replacement is refused with the earlier file back (none, when there
// was none), for the rename may not outlive a power cut.
TEST(ReplaceFile, AFolderFlushThatFailsPutsTheEarlierFileBack) {
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "con archivo anterior" : "sin archivo anterior");
    testing::TempDir dir;
    const fs::path target = dir / "perfil.json";
    if (earlier) std::ofstream(target) << "anterior";
    FileFaults faults{.fail_at = 4};
    for_test_arm_file_faults(&faults);
    const auto replaced = replace_file(target, "nuevo");
    for_test_arm_file_faults(nullptr);
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(faults.failed, "sync " + dir.path().string());
    EXPECT_EQ(fs::exists(target), earlier);
    if (earlier) EXPECT_EQ(read_whole(target), "anterior");
    EXPECT_FALSE(fs::exists(dir / "perfil.json.tmp"));
  }
}

TEST(ReplaceFile, ARenameThatFailsRemovesTheTemporaryFile) {
  testing::TempDir dir;
  const fs::path target = dir / "ocupado";
  fs::create_directories(target / "dentro");
  ASSERT_FALSE(replace_file(target, "x").ok());
  EXPECT_TRUE(fs::is_directory(target / "dentro"));
  EXPECT_FALSE(fs::exists(dir / "ocupado.tmp"));
  EXPECT_FALSE(replace_file(dir / "no-existe" / "archivo", "x").ok());
  EXPECT_FALSE(fs::exists(dir / "no-existe"));
}

// A file someone names is read only when it is a regular one, its links
// followed, and no further than its size when opened: a device behind a
// link would give bytes without end, a FIFO would wait for a writer.
TEST(RegularFile, OnlyARegularFileIsReadOrCopied) {
  testing::TempDir dir;
  std::ofstream(dir / "base.db") << "contenido";
  fs::create_symlink(dir / "base.db", dir / "enlace.db");
  fs::create_symlink("/dev/zero", dir / "cero.db");
  ASSERT_EQ(::mkfifo((dir / "tuberia.db").c_str(), 0600), 0);
  fs::create_directories(dir / "carpeta.db");
  struct Case {
    const char* name;
    std::string content;  // empty: refused with `error`
    std::string error;
  };
  const Case cases[] = {
      {"base.db", "contenido", ""},
      {"enlace.db", "contenido", ""},
      {"cero.db", "", "no es un archivo regular"},
      {"tuberia.db", "", "no es un archivo regular"},
      {"carpeta.db", "", "no es un archivo regular"},
      {"falta.db", "", "el archivo o la carpeta no existe."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_regular_file(dir / c.name);
    const auto copied = copy_file_synced(dir / c.name, dir / "copia");
    EXPECT_EQ(read.ok() ? *read : read.error().message, c.content.empty() ? c.error : c.content);
    EXPECT_EQ(copied.ok() ? read_whole(dir / "copia") : copied.error().message,
              c.content.empty() ? c.error : c.content);
    EXPECT_EQ(fs::exists(dir / "copia"), !c.content.empty());
    fs::remove(dir / "copia");
  }
}

}  // namespace
}  // namespace mq::platform
