#include "startup/crash_handler.hpp"
#include "startup/log_target.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>

#include "core/log/log.hpp"
#include "platform/message_box.hpp"
#include "startup/crash_records.hpp"

namespace mq::startup {
namespace {

constexpr std::string_view kCrashTitle = "Merquelia — Error inesperado";
constexpr std::string_view kUnknownFailure = "panic desconocido";
constexpr std::string_view kUnknownLocation = "?";
// The logger may be held by the code that failed: a report that cannot get
// through within this time ends the process instead of hanging it.
constexpr unsigned kReportLimitSeconds = 5;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<pid_t> g_main_thread{0};

// Set while this thread reports its failure: the abort that ends the report
// (and any failure inside it) is not reported again.
thread_local bool t_reporting = false;

// What panic() hands to the terminate handler on the same thread.
struct RaisedPanic {
  bool set = false;
  std::string message;
  std::string location;
};
thread_local RaisedPanic t_raised;

pid_t current_thread_id() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool dialog_wanted() noexcept {
  const pid_t main = g_main_thread.load(std::memory_order_acquire);
  return main == 0 || main == current_thread_id();
}

// The source tree's folder, as the compiler names this file: locations are
// given inside the tree, which is the same on every machine.
std::string_view source_root() {
  constexpr std::string_view kThisFile = "src/startup/crash_handler.cpp";
  std::string_view file = __builtin_FILE();
  return file.ends_with(kThisFile) ? file.substr(0, file.size() - kThisFile.size()) : std::string_view();
}

std::string location_text(std::string_view file, unsigned line) {
  if (const std::string_view root = source_root(); !root.empty() && file.starts_with(root)) {
    file.remove_prefix(root.size());
  }
  return fmt::format("{}:{}", file, line);
}

std::string failure_text_of_current_exception() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return std::string(kUnknownFailure);
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? std::string(text) : std::string(kUnknownFailure);
  } catch (...) {
    return std::string(kUnknownFailure);
  }
}

void report(std::string_view message, std::string_view location) {
  const std::string line = panic_line(message, location);
  append_crash_log(line);
  std::signal(SIGALRM, SIG_DFL);
  ::alarm(kReportLimitSeconds);
  log::error(kStartupLogTarget, line);
  ::alarm(0);
  if (dialog_wanted()) show_error_dialog(kCrashTitle, crash_dialog_text(line, log_file_path_text()));
}

[[noreturn]] void on_terminate() noexcept {
  if (!t_reporting) {
    t_reporting = true;
    try {
      if (t_raised.set) {
        report(t_raised.message, t_raised.location);
      } else {
        report(failure_text_of_current_exception(), kUnknownLocation);
      }
    } catch (...) {
      // Whatever was written stays written; the process ends all the same.
    }
  }
  std::abort();
}

std::string_view signal_name(int sig) noexcept {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "desconocida";
  }
}

// Plain concatenation into a fixed buffer: nothing here may allocate.
class SignalText {
 public:
  SignalText& operator<<(std::string_view s) noexcept {
    for (char c : s) {
      if (m_len == sizeof m_data) break;
      m_data[m_len++] = c;
    }
    return *this;
  }
  std::string_view view() const noexcept { return {m_data, m_len}; }

 private:
  char m_data[2048];
  std::size_t m_len = 0;
};

// The default action is back in place (SA_RESETHAND): raising the signal
// again ends the process once this handler returns.
void on_fatal_signal(int sig, siginfo_t*, void*) {
  if (!t_reporting) {
    t_reporting = true;
    SignalText line;
    line << "PANIC: señal " << signal_name(sig) << " en " << kUnknownLocation;
    detail::append_crash_log_signal_safe(line.view());
    detail::write_log_line_signal_safe(kStartupLogTarget, line.view());
    if (dialog_wanted()) {
      // A windowed box cannot be opened inside a signal handler.
      SignalText text;
      text << "La aplicación encontró un error inesperado y debe cerrarse.\n\n"
              "Tus datos NO se han perdido.\n\nDetalle técnico:\n"
           << line.view() << "\n\nSi el problema persiste, envía a soporte este archivo:\n"
           << detail::log_path_text_signal_safe();
      platform::standard_error_message_box().show_error(kCrashTitle, text.view());
    }
  }
  ::raise(sig);
}

alignas(16) char g_alternate_stack[64 * 1024];

}  // namespace

std::string panic_line(std::string_view message, std::string_view location) {
  return fmt::format("PANIC: {} en {}", message, location);
}

std::string crash_dialog_text(std::string_view panic_line, std::string_view log_path_text) {
  return fmt::format(
      "La aplicación encontró un error inesperado y debe cerrarse.\n"
      "\n"
      "Tus datos NO se han perdido.\n"
      "\n"
      "Detalle técnico:\n"
      "{}\n"
      "\n"
      "Si el problema persiste, envía a soporte este archivo:\n"
      "{}",
      panic_line, log_path_text);
}

void show_error_dialog(std::string_view title, std::string_view text) noexcept {
  platform::message_box().show_error(title, text);
}

void panic(std::string_view message, const char* file, unsigned line) {
  try {
    t_raised.message = message.empty() ? std::string(kUnknownFailure) : std::string(message);
    t_raised.location = location_text(file, line);
    t_raised.set = true;
  } catch (...) {
    // Without memory the terminate handler reports what it can.
  }
  std::terminate();
}

void install_panic_hook() {
  pid_t expected = 0;
  g_main_thread.compare_exchange_strong(expected, current_thread_id(), std::memory_order_acq_rel);
  detail::prepare_signal_safe_records();
  std::set_terminate(&on_terminate);

  // A stack overflow on the main thread still reaches the handler.
  stack_t alternate{};
  alternate.ss_sp = g_alternate_stack;
  alternate.ss_size = sizeof g_alternate_stack;
  (void)::sigaltstack(&alternate, nullptr);

  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int sig : kFatalSignals) (void)::sigaction(sig, &action, nullptr);
}

}  // namespace mq::startup
