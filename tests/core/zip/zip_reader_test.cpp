// Reading archives from outside: entries by index, bounded extraction that
// does not believe the archive, and entry names that cannot reach outside
// the folder they are written into.
#include "core/zip/zip_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/zip_file_steps.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_maker.hpp"

namespace mq::zip {
namespace {

namespace fs = std::filesystem;

// Reads in binary so the bytes compare exactly. A file that can't be opened gives an empty text,
// not an error.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class ZipReaderTest : public ::testing::Test {
 protected:
  // The archive has one fixed name inside the test's own folder, so a second call in the same test
  // would write to the same path.
  fs::path archive(const std::vector<testing::ZipEntry>& entries) {
    const fs::path file = m_dir / "paquete.zip";
    testing::make_zip(file, entries);
    return file;
  }
  testing::TempDir m_dir;
};

TEST_F(ZipReaderTest, WalksEntriesByIndexAndFindsThemByTheirFullName) {
  auto reader = ZipReader::open(archive({{"manifest.json", "{}"}, {"datos/base.sqlite", "SQLite"}, {"b.db", "x"}}));
  ASSERT_TRUE(reader.ok()) << reader.error().message;
  ASSERT_EQ(reader->entry_count(), 3u);
  std::vector<std::string> names;
  for (std::uint64_t i = 0; i < reader->entry_count(); ++i) names.push_back(reader->entry_name(i).value());
  EXPECT_THAT(names, ::testing::ElementsAre("manifest.json", "datos/base.sqlite", "b.db"));
  // The answer is the entry's index, the same number that entry_name, read and extract take. A
  // match needs the whole stored path: the last component alone finds nothing.
  EXPECT_EQ(reader->find("datos/base.sqlite"), 1u);
  EXPECT_EQ(reader->find("base.sqlite"), std::nullopt);
  EXPECT_EQ(reader->read(0, 1024).value(), "{}");
  // With three entries the valid indexes are 0 to 2; the count itself is already out of range and
  // gives a failed result.
  EXPECT_FALSE(reader->entry_name(3).ok());
}

// The two failures differ in kind, so a caller can tell a wrong path from a wrong file without
// comparing messages.
TEST_F(ZipReaderTest, AFileThatCannotBeOpenedAndOneThatIsNoArchiveFailApart) {
  auto missing = ZipReader::open(m_dir / "no_existe.zip");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().message, "el archivo o la carpeta no existe.");

  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the reader opens it.
  std::ofstream(m_dir / "texto.zip") << "esto no es un zip";
  auto text = ZipReader::open(m_dir / "texto.zip");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, ErrorKind::Corrupt);
  EXPECT_EQ(text.error().message, "no es un archivo ZIP");
}

TEST_F(ZipReaderTest, ExtractionStopsAtTheLimitWhateverTheEntryInflatesTo) {
  // 3 << 20 is 3145728 bytes, three times the limit of 1 << 20 used below, while the stored form
  // is far smaller than that limit. Only a count of the inflated bytes can catch it.
  const std::string big(3 << 20, '\0');  // a few kilobytes once deflated
  auto reader = ZipReader::open(archive({{"base.db", big}, {"chica.db", "hola"}}));
  ASSERT_TRUE(reader.ok());
  const fs::path target = m_dir / "extraida.db";
  {
    // This output lives in its own block, so it is destroyed before the check that the target is
    // gone and before a second output is created for the same path.
    auto out = OutputFile::create(target, platform::kZipFileSteps);
    ASSERT_TRUE(out.ok());
    auto extracted = reader->extract(0, *out, 1 << 20);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().message, "la entrada del archivo ZIP supera el tamaño permitido");
  }
  EXPECT_FALSE(fs::exists(target));  // dropped without keep()
  EXPECT_FALSE(reader->read(0, 1 << 20).ok());

  auto out = OutputFile::create(target, platform::kZipFileSteps);
  ASSERT_TRUE(out.ok());
  // The limit is inclusive: the entry hola has exactly 4 bytes and passes. It also shows that the
  // reader still works after an extraction it refused.
  ASSERT_TRUE(reader->extract(1, *out, 4).ok());
  ASSERT_TRUE(out->keep().ok());
  EXPECT_EQ(file_bytes(target), "hola");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// What counts is the part after the last slash or backslash, so ../../etc/firma.p12 is reduced to
// firma.p12 and the folders in the entry have no effect. That part must have something before the
// suffix, match the suffix's case and hold no control characters; otherwise the answer is nullopt.
TEST_F(ZipReaderTest, OnlyAPlainLastNameComponentWithTheSuffixQualifies) {
  struct Case {
    const char* entry;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"firma_7.p12", "firma_7.p12"},
      {"firmas/sub/firma.p12", "firma.p12"},
      {"firmas\\firma.p12", "firma.p12"},
      {"../../etc/firma.p12", "firma.p12"},
      {"C:\\Users\\x\\firma.p12", "firma.p12"},
      {".p12", std::nullopt},
      {"firmas/.p12", std::nullopt},
      {"firmas/", std::nullopt},
      {"firma.P12", std::nullopt},
      {"firma.p12.txt", std::nullopt},
      {"fir\nma.p12", std::nullopt},
      {"fir\x7fma.p12", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(plain_file_name(c.entry, ".p12"), c.name);
  }
}

TEST_F(ZipReaderTest, AnEntryWrittenIntoAFolderReplacesALinkOfItsNameInsteadOfFollowingIt) {
  const fs::path folder = m_dir / "signatures";
  fs::create_directories(folder);
  const fs::path outside = m_dir / "fuera.txt";
  std::ofstream(outside) << "intacto";
  // The link already has the name that the entry will get. Opening that path for writing would go
  // through the link and overwrite fuera.txt; putting a finished file in its place replaces the
  // link itself.
  fs::create_symlink(outside, folder / "firma.p12");
  auto reader = ZipReader::open(archive({{"../firmas/firma.p12", "P12"}, {"notas.txt", "no"}, {"x/..", "no"}}));
  ASSERT_TRUE(reader.ok());
  // The result has three outcomes: true for a file written, false for an entry whose name does not
  // qualify, which is no error, and a failure for the rest. In the last call the 3 bytes of P12
  // exceed the limit of 2.
  EXPECT_EQ(reader->extract_into_folder(0, folder, ".p12", 1 << 20, platform::kZipFileSteps).value(), true);
  EXPECT_EQ(reader->extract_into_folder(1, folder, ".p12", 1 << 20, platform::kZipFileSteps).value(), false);
  EXPECT_EQ(reader->extract_into_folder(2, folder, ".p12", 1 << 20, platform::kZipFileSteps).value(), false);
  EXPECT_FALSE(reader->extract_into_folder(0, folder, ".p12", 2, platform::kZipFileSteps).ok());  // over the limit: the file stays

  EXPECT_EQ(file_bytes(outside), "intacto");
  EXPECT_FALSE(fs::is_symlink(folder / "firma.p12"));
  EXPECT_EQ(file_bytes(folder / "firma.p12"), "P12");
  // The listing shows that the skipped entries wrote nothing and that the refused extraction left
  // no partial file.
  std::vector<std::string> in_folder;
  for (const auto& e : fs::directory_iterator(folder)) in_folder.push_back(e.path().filename().string());
  EXPECT_THAT(in_folder, ::testing::ElementsAre("firma.p12"));
}

// The steps go through the platform's file functions, so their seam reaches
// an extraction: each step that fails (the write, the flush, the rename)
// leaves the old file whole and no temporary file beside it.
TEST_F(ZipReaderTest, EachFileStepThatFailsLeavesTheOldEntryAndNoTemporaryFile) {
  const fs::path folder = m_dir / "signatures";
  fs::create_directories(folder);
  std::ofstream(folder / "firma.p12") << "la vieja";
  auto reader = ZipReader::open(archive({{"firma.p12", "la nueva"}}));
  ASSERT_TRUE(reader.ok());
  // The number is the position of the step to fail, counted from one. The content is short enough
  // for a single write, so the flush is step 2 and the rename step 3; a change in the number or
  // order of steps has to be carried over here.
  const std::pair<const char*, int> steps[] = {{"write", 1}, {"sync", 2}, {"rename", 3}};
  for (const auto& [step, fail_at] : steps) {
    SCOPED_TRACE(step);
    platform::FileFaults faults{.fail_at = fail_at};
    platform::for_test_arm_file_faults(&faults);
    auto written = reader->extract_into_folder(0, folder, ".p12", 1 << 20, platform::kZipFileSteps);
    // Disarmed before the assertions, because a failed ASSERT returns from the test at once and
    // the armed pointer would then refer to a local object that is gone.
    platform::for_test_arm_file_faults(nullptr);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message, "el disco está lleno; libera espacio e intenta de nuevo.");
    EXPECT_EQ(written.error().code, ENOSPC);
    EXPECT_TRUE(faults.failed.starts_with(std::string(step) + " ")) << faults.failed;
    EXPECT_EQ(file_bytes(folder / "firma.p12"), "la vieja");
    std::vector<std::string> in_folder;
    for (const auto& e : fs::directory_iterator(folder)) in_folder.push_back(e.path().filename().string());
    EXPECT_THAT(in_folder, ::testing::ElementsAre("firma.p12"));
  }
  // The same reader and folder work once no fault is armed, so the failed tries left nothing
  // behind that blocks a later one.
  ASSERT_TRUE(reader->extract_into_folder(0, folder, ".p12", 1 << 20, platform::kZipFileSteps).value());
  EXPECT_EQ(file_bytes(folder / "firma.p12"), "la nueva");
}

}  // namespace
}  // namespace mq::zip
