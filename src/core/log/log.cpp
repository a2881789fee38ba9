// The logger: one spdlog logger with three outputs of our own (standard
// output, the rotating log file, the local error log). The target travels as
// the record's logger name, so one logger serves every module. Records are
// masked of credentials before any output sees them, and formatted once for
// standard output and the file.
#include "core/log/log.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "core/log/log_file.hpp"
#include "core/log/log_setup.hpp"
#include "core/redact/redact.hpp"
#include "core/text/debug_quote.hpp"
#include "core/time/clock.hpp"

namespace mq::log {
namespace {

namespace chr = std::chrono;

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::trace;
}

Level from_spdlog(spdlog::level::level_enum level) {
  return level >= spdlog::level::err ? Level::Error : Level::Warn;
}

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical: return "ERROR";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::info: return "INFO";
    case spdlog::level::debug: return "DEBUG";
    default: return "TRACE";
  }
}

// "[2025-03-01][17:05:09][app_lib::startup][INFO] message\n", in UTC. Every
// output gets the same line.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const auto secs = chr::floor<chr::seconds>(msg.time);
    const auto day = chr::floor<chr::days>(secs);
    const chr::year_month_day ymd{day};
    const chr::hh_mm_ss hms{secs - day};
    fmt::format_to(fmt::appender(dest), "[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n",
                   static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()), hms.hours().count(),
                   hms.minutes().count(), hms.seconds().count(), msg.logger_name,
                   level_name(msg.level), msg.payload);
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>();
  }
};

std::atomic<Console> g_console{Console::StandardOutput};

std::FILE* console_stream() {
  return g_console.load() == Console::StandardError ? stderr : stdout;
}

// Standard output (or error) and the log file take the record's line as it
// was formatted once for both.
class ConsoleOutput {
 public:
  void write(std::string_view line) {
    std::lock_guard lock(m_mutex);
    std::FILE* out = console_stream();
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  }

 private:
  std::mutex m_mutex;
};

class FileOutput {
 public:
  Result<void> open(const std::filesystem::path& dir, std::uint64_t max_bytes) {
    std::lock_guard lock(m_mutex);
    return m_file.open(dir, max_bytes, time::now());
  }
  void close() {
    std::lock_guard lock(m_mutex);
    m_file.close();
  }
  void write(std::string_view line, time::TimePoint now) {
    std::lock_guard lock(m_mutex);
    m_file.write(line, now);
  }

 private:
  std::mutex m_mutex;
  LogFile m_file;
};

// Hands ERROR and WARN records to the receiver installed later by the local
// error log. The receiver runs outside any logger lock, so it may log itself;
// such records are kept from coming back to it.
class ErrorLogSinkAdapter final : public spdlog::sinks::sink {
 public:
  ErrorLogSinkAdapter() { set_level(spdlog::level::warn); }

  void set(ErrorLogSink sink) {
    auto next = sink ? std::make_shared<const ErrorLogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(m_mutex);
    m_sink.swap(next);
  }

  void log(const spdlog::details::log_msg& msg) override {
    thread_local bool inside = false;
    if (inside) return;
    std::shared_ptr<const ErrorLogSink> sink;
    {
      std::lock_guard lock(m_mutex);
      sink = m_sink;
    }
    if (!sink) return;
    spdlog::memory_buf_t line;
    m_formatter.format(msg, line);
    const std::size_t length = line.size() > 0 ? line.size() - 1 : 0;  // without the line feed
    const Record record{from_spdlog(msg.level),
                        std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                        std::string_view(msg.payload.data(), msg.payload.size()),
                        std::string_view(line.data(), length)};
    inside = true;
    try {
      (*sink)(record);
    } catch (...) {
      // The error log is a best-effort copy: its failure must not reach the caller.
    }
    inside = false;
  }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  std::mutex m_mutex;
  std::shared_ptr<const ErrorLogSink> m_sink;
  LineFormatter m_formatter;
};

class Dispatcher final : public spdlog::logger {
 public:
  explicit Dispatcher(std::shared_ptr<ErrorLogSinkAdapter> error_log)
      : spdlog::logger("merquelia", {error_log}), m_error_log(std::move(error_log)) {
    set_level(spdlog::level::info);
    // A sink failure loses the line for that output; nothing is printed about it.
    set_error_handler([](const std::string&) {});
  }

  // Every output receives the record with its credentials masked, so that
  // no call site can put a token, password or PIN into a log in clear, and
  // with its control characters escaped, so that a text from another
  // machine or a file can never start a line of its own: one line, one
  // record. Masked first: a header's value ends at its line break.
  void emit(spdlog::level::level_enum level, std::string_view target, std::string_view message) {
    if (!should_log(level)) return;
    const std::string masked = text::escape_control_chars(redact::redact_credentials(message));
    const spdlog::details::log_msg msg(time::now(), spdlog::source_loc{},
                                       spdlog::string_view_t(target.data(), target.size()),
                                       level,
                                       spdlog::string_view_t(masked.data(), masked.size()));
    spdlog::memory_buf_t line;
    m_formatter.format(msg, line);
    const std::string_view text(line.data(), line.size());
    // Each output on its own: one that fails loses the line for itself only.
    try {
      m_console.write(text);
    } catch (...) {
      // Lost for standard output.
    }
    try {
      m_file.write(text, msg.time);
    } catch (...) {
      // Lost for the file.
    }
    sink_it_(msg);
  }

  FileOutput& file() { return m_file; }
  ErrorLogSinkAdapter& error_log() { return *m_error_log; }

 private:
  LineFormatter m_formatter;
  ConsoleOutput m_console;
  FileOutput m_file;
  std::shared_ptr<ErrorLogSinkAdapter> m_error_log;
};

// Never destroyed: records may still come from threads and static
// destructors while the process ends.
Dispatcher& dispatcher() {
  static Dispatcher* d = new Dispatcher(std::make_shared<ErrorLogSinkAdapter>());
  return *d;
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) noexcept {
  try {
    dispatcher().emit(to_spdlog(level), target, message);
  } catch (...) {
    // Logging never fails its caller; the record is lost.
  }
}

void detail::vwrite(Level level, std::string_view target, fmt::string_view format,
                    fmt::format_args args) noexcept {
  try {
    auto& d = dispatcher();
    if (!d.should_log(to_spdlog(level))) return;
    const std::string message = fmt::vformat(format, args);
    d.emit(to_spdlog(level), target, message);
  } catch (...) {
    // As in write().
  }
}

Result<void> init(const std::filesystem::path& log_dir, const Options& options) {
  try {
    return dispatcher().file().open(log_dir, options.max_file_bytes);
  } catch (const std::exception& e) {
    return Error{std::string("No se pudo iniciar el registro: ") + e.what()};
  }
}

void shutdown() noexcept {
  try {
    dispatcher().file().close();
    std::fflush(stdout);
  } catch (...) {
    // Closing a file does not throw; the mutex could only in a broken process.
  }
}

void set_console(Console console) noexcept { g_console.store(console); }

void set_error_log_sink(ErrorLogSink sink) noexcept {
  try {
    dispatcher().error_log().set(std::move(sink));
  } catch (...) {
    // Only allocation can fail here; the previous receiver stays.
  }
}

}  // namespace mq::log
