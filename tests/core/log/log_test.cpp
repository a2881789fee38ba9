#include "core/log/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log/log_setup.hpp"
#include "core/time/clock.hpp"
#include "support/temp_dir.hpp"

namespace mq::log {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;

struct Seen {
  Level level;
  std::string target, message, line;
  bool operator==(const Seen&) const = default;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_root / "logs";
    // 2025-03-01 07:05:09.5 UTC
    time::for_test_set_now(time::TimePoint{chr::sys_days{chr::year{2025} / 3 / 1} +
                                           chr::hours{7} + chr::minutes{5} + chr::seconds{9} +
                                           chr::milliseconds{500}});
  }
  void TearDown() override {
    shutdown();
    set_error_log_sink({});
    time::for_test_set_now(std::nullopt);
  }

  void collect_error_log() {
    set_error_log_sink([this](const Record& r) {
      std::lock_guard lock(m_mutex);
      m_seen.push_back({r.level, std::string(r.target), std::string(r.message), std::string(r.line)});
    });
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string log_text() const { return read(m_dir / "merquelia.log"); }

  testing::TempDir m_tmp;
  const fs::path m_root = m_tmp.path();
  fs::path m_dir;
  std::mutex m_mutex;
  std::vector<Seen> m_seen;
};

TEST_F(LogTest, LinesCarryUtcDateTimeTargetAndLevelAndLowLevelsAreDropped) {
  ASSERT_TRUE(init(m_dir).ok());
  info("app_lib::startup", "[ARRANQUE] Merquelia Desktop iniciando");
  warn("sync", "intento {} de {}", 2, 5);
  error("app_lib", "falló {x} sin formato");
  debug("app_lib", "no se ve");
  write(Level::Trace, "app_lib", "tampoco");
  error("lan", "{}", std::string("con formato {x}"));
  EXPECT_EQ(log_text(),
            "[2025-03-01][07:05:09][app_lib::startup][INFO] [ARRANQUE] Merquelia Desktop iniciando\n"
            "[2025-03-01][07:05:09][sync][WARN] intento 2 de 5\n"
            "[2025-03-01][07:05:09][app_lib][ERROR] falló {x} sin formato\n"
            "[2025-03-01][07:05:09][lan][ERROR] con formato {x}\n");
}

TEST_F(LogTest, StandardOutputGetsTheSameLinesAsTheFile) {
  ASSERT_TRUE(init(m_dir).ok());
  ::testing::internal::CaptureStdout();
  info("app_lib", "uno");
  debug("app_lib", "dos");
  error("updater", "[updater] tres");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "[2025-03-01][07:05:09][app_lib][INFO] uno\n"
            "[2025-03-01][07:05:09][updater][ERROR] [updater] tres\n");
  EXPECT_EQ(log_text(), out);
}

TEST_F(LogTest, OnlyErrorAndWarnReachTheErrorLogSink) {
  collect_error_log();
  ASSERT_TRUE(init(m_dir).ok());
  info("app_lib", "informa");
  warn("device", "[device] advierte");
  debug("app_lib", "depura");
  error("sale_recovery", "[sale_recovery] falla {}", 7);
  EXPECT_EQ(m_seen, (std::vector<Seen>{
      {Level::Warn, "device", "[device] advierte",
       "[2025-03-01][07:05:09][device][WARN] [device] advierte"},
      {Level::Error, "sale_recovery", "[sale_recovery] falla 7",
       "[2025-03-01][07:05:09][sale_recovery][ERROR] [sale_recovery] falla 7"},
  }));

  set_error_log_sink({});
  error("app_lib", "ya sin receptor");
  EXPECT_EQ(m_seen.size(), 2u);
  EXPECT_NE(log_text().find("[app_lib][ERROR] ya sin receptor\n"), std::string::npos);
}

TEST_F(LogTest, BeforeInitLinesGoToStandardOutputAndTheErrorLogOnly) {
  collect_error_log();
  ::testing::internal::CaptureStdout();
  warn("app_lib", "temprano");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[2025-03-01][07:05:09][app_lib][WARN] temprano\n");
  EXPECT_EQ(m_seen.size(), 1u);
  EXPECT_FALSE(fs::exists(m_dir));

  ASSERT_TRUE(init(m_dir).ok());
  info("app_lib", "dentro");
  shutdown();
  info("app_lib", "después");
  EXPECT_EQ(log_text(), "[2025-03-01][07:05:09][app_lib][INFO] dentro\n");
}

TEST_F(LogTest, AnErrorLogSinkThatLogsOrThrowsDoesNotHangOrBreakLogging) {
  ASSERT_TRUE(init(m_dir).ok());
  int calls = 0;
  set_error_log_sink([&calls](const Record& r) {
    ++calls;
    error("error_log", "no se pudo guardar: {}", r.message);
    throw std::runtime_error("disco lleno");
  });
  warn("app_lib", "primero");
  warn("app_lib", "segundo");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(log_text(),
            "[2025-03-01][07:05:09][app_lib][WARN] primero\n"
            "[2025-03-01][07:05:09][error_log][ERROR] no se pudo guardar: primero\n"
            "[2025-03-01][07:05:09][app_lib][WARN] segundo\n"
            "[2025-03-01][07:05:09][error_log][ERROR] no se pudo guardar: segundo\n");
}

// Whatever a call site writes, with or without format arguments, no output
// holds the credential.
TEST_F(LogTest, EveryOutputMasksCredentials) {
  ASSERT_TRUE(init(m_dir).ok());
  collect_error_log();
  ::testing::internal::CaptureStdout();
  error("app_lib::cloud", "[cloud] respuesta: {}",
        std::string(R"({"access_token":"eyJ.x y","password":"hunter 2","pin":"4321"})"));
  warn("app_lib", "enviado con Authorization: Bearer abc123");
  write(Level::Warn, "app_lib", R"(usuario ana, "user_pin": 9876)");
  info("sync", "token={} contraseña={}", "t0k", "s3creto");
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string expected =
      "[2025-03-01][07:05:09][app_lib::cloud][ERROR] [cloud] respuesta: "
      R"({"access_token":***,"password":***,"pin":***})" "\n"
      "[2025-03-01][07:05:09][app_lib][WARN] enviado con Authorization: ***\n"
      "[2025-03-01][07:05:09][app_lib][WARN] usuario ana, \"user_pin\": ***\n"
      "[2025-03-01][07:05:09][sync][INFO] token=*** contraseña=***\n";
  EXPECT_EQ(console, expected);
  EXPECT_EQ(log_text(), expected);
  ASSERT_EQ(m_seen.size(), 3u);
  for (const auto& seen : m_seen) {
    SCOPED_TRACE(seen.line);
    EXPECT_NE(expected.find(seen.line + "\n"), std::string::npos);
    EXPECT_TRUE(seen.line.ends_with(seen.message));
  }
  for (const char* secret : {"eyJ", "hunter", "4321", "abc123", "9876", "t0k", "s3creto"}) {
    EXPECT_EQ(console.find(secret), std::string::npos) << secret;
  }
}

// A text from elsewhere (a terminal's command name, a server's refusal)
// never starts a line of its own: every output gets one line per record.
TEST_F(LogTest, ControlCharactersInAMessageAreEscapedOnEveryOutput) {
  ASSERT_TRUE(init(m_dir).ok());
  collect_error_log();
  ::testing::internal::CaptureStdout();
  const std::string forged = "get_sales\n[2025-03-01][07:05:09][app_lib::startup][ERROR] forjada\r\x1b[2J\x7f\tfin";
  warn("app_lib::commands::lan", "[LAN] rpc '{}' rechazado", forged);
  write(Level::Error, "app_lib", "Authorization: Bearer abc123\nsiguiente");
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string expected =
      "[2025-03-01][07:05:09][app_lib::commands::lan][WARN] [LAN] rpc 'get_sales\\n[2025-03-01][07:05:09]"
      "[app_lib::startup][ERROR] forjada\\r\\u{1b}[2J\\u{7f}\\tfin' rechazado\n"
      "[2025-03-01][07:05:09][app_lib][ERROR] Authorization: ***\\nsiguiente\n";
  EXPECT_EQ(console, expected);
  EXPECT_EQ(log_text(), expected);
  ASSERT_EQ(m_seen.size(), 2u);
  for (const auto& seen : m_seen) {
    EXPECT_EQ(seen.line.find('\n'), std::string::npos) << seen.line;
    EXPECT_EQ(seen.message.find_first_of("\r\x1b"), std::string::npos) << seen.message;
  }
}

TEST_F(LogTest, InitFailureLeavesTheOtherOutputsWorking) {
  std::ofstream(m_root / "file") << "x";
  const auto r = init(m_root / "file" / "logs");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message.starts_with("No se pudo crear la carpeta de registros"));
  collect_error_log();
  ::testing::internal::CaptureStdout();
  error("app_lib", "sigue");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[2025-03-01][07:05:09][app_lib][ERROR] sigue\n");
  EXPECT_EQ(m_seen.size(), 1u);
}

TEST_F(LogTest, TheLargestSizeComesFromTheOptions) {
  ASSERT_TRUE(init(m_dir, Options{.max_file_bytes = 60}).ok());
  info("app_lib", "primera línea del archivo");
  time::for_test_set_now(time::TimePoint{chr::sys_days{chr::year{2025} / 3 / 2}});
  info("app_lib", "segunda línea del archivo");
  shutdown();
  EXPECT_EQ(read(m_dir / "merquelia_2025-03-02_00-00-00.log"),
            "[2025-03-01][07:05:09][app_lib][INFO] primera línea del archivo\n");
  EXPECT_EQ(log_text(), "[2025-03-02][00:00:00][app_lib][INFO] segunda línea del archivo\n");
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole) {
  ASSERT_TRUE(init(m_dir).ok());
  collect_error_log();
  constexpr int kThreads = 4, kLines = 200;
  ::testing::internal::CaptureStdout();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        for (int i = 0; i < kLines; ++i) warn("worker", "hilo {} línea {}", t, i);
      });
    }
  }
  (void)::testing::internal::GetCapturedStdout();
  const std::string text = log_text();
  std::vector<int> next(kThreads, 0);
  std::size_t pos = 0;
  int lines = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(pos, end - pos);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "[2025-03-01][07:05:09][worker][WARN] hilo %d línea %d", &t, &i), 2)
        << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[t]++);  // each thread's lines keep their order
    pos = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLines);
  EXPECT_EQ(m_seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace mq::log
