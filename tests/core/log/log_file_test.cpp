#include "core/log/log_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "support/temp_dir.hpp"

namespace mq::log {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;

time::TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return time::TimePoint{chr::sys_days{chr::year{y} / chr::month{mo} / chr::day{d}} +
                         chr::hours{h} + chr::minutes{mi} + chr::seconds{s}};
}

using Files = std::map<std::string, std::string>;  // name -> content

class LogFileTest : public ::testing::Test {
 protected:

  void put(const fs::path& dir, const Files& files) {
    fs::create_directories(dir);
    for (const auto& [name, content] : files) std::ofstream(dir / name, std::ios::binary) << content;
  }

  static Files contents(const fs::path& dir) {
    Files out;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      out[entry.path().filename().string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  testing::TempDir m_tmp;
  const fs::path m_root = m_tmp.path();
};

struct Write {
  time::TimePoint at;
  std::string line;
};

TEST_F(LogFileTest, RotatesBySizeAndKeepsTwoCopies) {
  const auto t0 = utc(2025, 3, 1, 17, 5, 9);
  const auto t1 = utc(2025, 3, 1, 17, 6, 0);
  const auto t2 = utc(2025, 3, 2, 8, 0, 0);
  struct Case {
    const char* label;
    Files before;
    std::uint64_t max_bytes;
    std::vector<Write> writes;  // the file is opened at t0
    Files after;
  };
  const Case cases[] = {
    {"a file over the limit at start is rotated before the first new line",
     {{"merquelia.log", "0123456789AB"}}, 10,
     {{t1, "new\n"}},
     {{"merquelia_2025-03-01_17-05-09.log", "0123456789AB"}, {"merquelia.log", "new\n"}}},
    {"a file exactly at the limit at start is rotated too",
     {{"merquelia.log", "0123456789"}}, 10,
     {},
     {{"merquelia_2025-03-01_17-05-09.log", "0123456789"}, {"merquelia.log", ""}}},
    {"a line that fills the file exactly does not rotate",
     {{"merquelia.log", "12345"}}, 10,
     {{t1, "abcd\n"}},
     {{"merquelia.log", "12345abcd\n"}}},
    {"a line one byte over rotates first",
     {{"merquelia.log", "123456"}}, 10,
     {{t1, "abcd\n"}},
     {{"merquelia_2025-03-01_17-06-00.log", "123456"}, {"merquelia.log", "abcd\n"}}},
    {"an empty file takes a line longer than the limit; the next line rotates",
     {}, 10,
     {{t1, "a line longer than ten\n"}, {t2, "b\n"}},
     {{"merquelia_2025-03-02_08-00-00.log", "a line longer than ten\n"}, {"merquelia.log", "b\n"}}},
    {"with two rotated copies a third rotation deletes the oldest",
     {{"merquelia_2025-01-01_00-00-00.log", "oldest"},
      {"merquelia_2025-02-01_00-00-00.log", "older"},
      {"merquelia.log", "current"}}, 10,
     {{t1, "next\n"}},
     {{"merquelia_2025-02-01_00-00-00.log", "older"},
      {"merquelia_2025-03-01_17-06-00.log", "current"},
      {"merquelia.log", "next\n"}}},
    {"at start the rotated copies are trimmed to the two newest",
     {{"merquelia_2024-12-01_00-00-00.log", "a"},
      {"merquelia_2025-01-01_00-00-00.log", "b"},
      {"merquelia_2025-02-01_00-00-00.log", "c"},
      {"merquelia.log", "x"}}, 10,
     {},
     {{"merquelia_2025-01-01_00-00-00.log", "b"},
      {"merquelia_2025-02-01_00-00-00.log", "c"},
      {"merquelia.log", "x"}}},
    {"a rotation into an existing name keeps the older file as .bak",
     {{"merquelia_2025-03-01_17-06-00.log", "same second"}, {"merquelia.log", "current"}}, 10,
     {{t1, "next\n"}},
     {{"merquelia_2025-03-01_17-06-00.log.bak", "same second"},
      {"merquelia_2025-03-01_17-06-00.log", "current"},
      {"merquelia.log", "next\n"}}},
    {"two rotations within one second",
     {{"merquelia.log", "12345678"}}, 10,
     {{t1, "first\n"}, {t1, "second\n"}},
     {{"merquelia_2025-03-01_17-06-00.log.bak", "12345678"},
      {"merquelia_2025-03-01_17-06-00.log", "first\n"},
      {"merquelia.log", "second\n"}}},
    {"other names in the folder are neither counted nor deleted",
     {{"merquelia_2020-01-01_00-00-00.log.bak", "bak"},
      {"merquelia_2020-01-01_00-00-00.txt", "txt"},
      {"other.log", "other"},
      {"crash.log", "crash"},
      {"merquelia_2025-01-01_00-00-00.log", "old"},
      {"merquelia_2025-02-01_00-00-00.log", "older"},
      {"merquelia.log", "current"}}, 10,
     {{t1, "next\n"}},
     {{"merquelia_2020-01-01_00-00-00.log.bak", "bak"},
      {"merquelia_2020-01-01_00-00-00.txt", "txt"},
      {"other.log", "other"},
      {"crash.log", "crash"},
      {"merquelia_2025-02-01_00-00-00.log", "older"},
      {"merquelia_2025-03-01_17-06-00.log", "current"},
      {"merquelia.log", "next\n"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path dir = m_root / std::to_string(n++);
    put(dir, c.before);
    LogFile file;
    ASSERT_TRUE(file.open(dir, c.max_bytes, t0).ok());
    for (const auto& w : c.writes) file.write(w.line, w.at);
    file.close();
    EXPECT_EQ(contents(dir), c.after);
  }
}

TEST_F(LogFileTest, ManyRotationsLeaveAtMostTwoCopies) {
  const fs::path dir = m_root / "logs";
  LogFile file;
  ASSERT_TRUE(file.open(dir, 10, utc(2025, 3, 1, 0, 0, 0)).ok());
  for (int minute = 0; minute < 6; ++minute) {
    file.write("line " + std::to_string(minute) + "\n", utc(2025, 3, 1, 0, minute, 0));
  }
  file.close();
  EXPECT_EQ(contents(dir), (Files{{"merquelia_2025-03-01_00-04-00.log", "line 3\n"},
                                  {"merquelia_2025-03-01_00-05-00.log", "line 4\n"},
                                  {"merquelia.log", "line 5\n"}}));
}

TEST_F(LogFileTest, CreatesMissingFoldersAndAppends) {
  const fs::path dir = m_root / "state" / "app" / "logs";
  put(m_root, {});
  {
    LogFile file;
    ASSERT_TRUE(file.open(dir, 5'000'000, utc(2025, 3, 1, 0, 0, 0)).ok());
    file.write("one\n", utc(2025, 3, 1, 0, 0, 0));
  }
  LogFile again;
  ASSERT_TRUE(again.open(dir, 5'000'000, utc(2025, 3, 1, 0, 0, 1)).ok());
  again.write("two\n", utc(2025, 3, 1, 0, 0, 1));
  again.close();
  EXPECT_EQ(contents(dir), (Files{{"merquelia.log", "one\ntwo\n"}}));
}

TEST_F(LogFileTest, AFolderThatCannotBeMadeIsAnErrorAndWritesAreDropped) {
  put(m_root, {{"not_a_folder", "x"}});
  LogFile file;
  const auto opened = file.open(m_root / "not_a_folder" / "logs", 10, utc(2025, 3, 1, 0, 0, 0));
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.error().message.starts_with("No se pudo crear la carpeta de registros"));
  file.write("lost\n", utc(2025, 3, 1, 0, 0, 0));
  EXPECT_EQ(contents(m_root), (Files{{"not_a_folder", "x"}}));
}

TEST_F(LogFileTest, ALogFileDeletedByAnotherProcessDoesNotStopWriting) {
  const fs::path dir = m_root / "logs";
  LogFile file;
  ASSERT_TRUE(file.open(dir, 10, utc(2025, 3, 1, 0, 0, 0)).ok());
  file.write("12345678\n", utc(2025, 3, 1, 0, 0, 0));
  fs::remove(dir / "merquelia.log");
  // The deleted file still counts its bytes; the rotation finds no file to
  // rename and opens a fresh one.
  file.write("after\n", utc(2025, 3, 1, 0, 1, 0));
  file.close();
  EXPECT_EQ(contents(dir), (Files{{"merquelia.log", "after\n"}}));
}

}  // namespace
}  // namespace mq::log
