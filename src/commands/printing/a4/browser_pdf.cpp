// The headless browser fallback: each installed Chromium-family browser in
// turn prints the HTML file to the PDF path, each run bounded in time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "commands/printing/a4/operations.hpp"
#include "core/failure/failure.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "platform/paths.hpp"
#include "sync_outbox/local_id.hpp"

// Makes a PDF by running installed browsers one after another until one leaves a file at the
// output path. render_pdf_with_browser prepares a throwaway profile and the arguments, and
// run_browser starts one candidate, collects its standard error and ends it at the deadline. How
// each run ended decides whether the candidate counts as missing or adds a line to the failure
// text. The profile is shared by the candidates of one call and removed when the call ends.
extern char** environ;

namespace mq::a4 {
namespace {

namespace fs = std::filesystem;
using BrowserClock = std::chrono::steady_clock;

// start_error is filled only when the process could not be started; exit_code has meaning only for
// Exited.
struct BrowserRun {
  enum class End { Exited, Missing, NotStarted, TimedOut } end = End::Exited;
  int exit_code = 0;
  std::string stderr_text;
  std::string start_error;
};

// The process's own group, so a time-out ends the browser and its helpers.
BrowserRun run_browser(const std::string& candidate, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit) {
  BrowserRun run;
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of other programs this process may start meanwhile. The
  // browser still gets its end, since the copy made as descriptor 2 does not carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    run.end = BrowserRun::End::NotStarted;
    run.start_error = system_clause(errno);
    return run;
  }
  std::vector<std::string> argv_text{candidate};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argv_text, which must not be changed or resized until
  // the spawn is done.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  // File actions run in the order they were added, so this must follow the dup2: closing from 3
  // upwards first would close the pipe end before it was copied to 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its own pid, which is what the
  // kill of -pid relies on.
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = candidate.find('/') == std::string::npos
                     ? ::posix_spawnp(&pid, candidate.c_str(), &actions, &attr, argv.data(), environ)
                     : ::posix_spawn(&pid, candidate.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    // The spawn functions return the error number instead of setting errno. A path or name that is
    // not there counts as not installed; other errors, such as a denied permission, are kept as a
    // failure to report.
    run.end = (rc == ENOENT || rc == ENOTDIR) ? BrowserRun::End::Missing : BrowserRun::End::NotStarted;
    run.start_error = system_clause(rc);
    return run;
  }

  // Standard error is read while the browser runs, so a full pipe never
  // stalls it; the process's end is watched through its pidfd.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto deadline = BrowserClock::now() + limit;
  bool exited = false;
  bool pipe_open = true;
  char buffer[4096];
  while (!exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BrowserClock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{pipe_open ? pipe_fds[0] : -1, POLLIN, 0}, {pidfd, POLLIN, 0}};
    // Waits for the time left but at most 1000 ms, then works it out again: with 250 ms left it
    // waits 250. An interrupted poll just goes round again.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (pipe_open && (fds[0].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      // Reading goes on after the cap and the extra text is dropped, because leaving it in the
      // pipe could block the browser.
      if (n > 0 && run.stderr_text.size() < 65536) run.stderr_text.append(buffer, static_cast<std::size_t>(n));
      // This process has closed its own write end, so 0 bytes means nobody holds standard error
      // any more. The descriptor then becomes -1, which poll ignores; a closed pipe would
      // otherwise wake it at once each time.
      if (n == 0) pipe_open = false;
    }
    if (pidfd < 0 || (fds[1].revents & POLLIN) != 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, pidfd < 0 ? 0 : WNOHANG);
      if (done == pid) {
        exited = true;
        // A death by signal is told as 128 plus its number, so signal 11 gives 139 and cannot pass
        // for exit code 0.
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
  }
  // The child has not been waited for yet, so its pid cannot have been reused and the group kill
  // reaches the right processes. The wait that follows reaps it. A poll that failed also ends up
  // here and is reported as a time-out.
  if (!exited) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    run.end = BrowserRun::End::TimedOut;
  } else {
    // What is left in the pipe once it exited, without waiting for helpers
    // that may still hold it.
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    ssize_t n = 0;
    while (pipe_open && (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0 && run.stderr_text.size() < 65536) {
      run.stderr_text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  ::close(pipe_fds[0]);
  return run;
}

// Blank lines are skipped, so "\n  \nCannot open" gives "Cannot open". The bytes are repaired to
// valid UTF-8 first because the line goes into an error message.
std::optional<std::string> first_stderr_line(const std::string& raw) {
  const std::string textual = text::repair_utf8(raw);
  std::string_view rest = textual;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    const auto line = text::trim_unicode_space(rest.substr(0, nl));
    if (!line.empty()) return std::string(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

// Drops needless decimals: 60000 ms reads "60" and 1500 ms reads "1.5".
std::string seconds_text(std::chrono::milliseconds limit) { return fmt::format("{:g}", limit.count() / 1000.0); }

}  // namespace

std::vector<std::string> default_browser_candidates() {
  // A browser may be listed both by full path and by bare name, so one that fails can be run twice
  // and reported twice.
  return {"/usr/bin/chromium",
          "/usr/bin/chromium-headless-shell",
          "/usr/bin/google-chrome-stable",
          "/usr/bin/google-chrome",
          "/usr/bin/microsoft-edge-stable",
          "/usr/bin/brave-browser",
          "/snap/bin/chromium",
          "chromium",
          "google-chrome",
          "microsoft-edge",
          "brave-browser"};
}

Result<void> render_pdf_with_browser(const std::vector<std::string>& candidates, std::chrono::milliseconds limit,
                                     const fs::path& html, const fs::path& output) {
  fs::path profile;
  if (auto folder = platform::temp_documents_dir(); folder.ok()) {
    // A new name for each call keeps the run apart from the user's own browser profile and from
    // other renderings.
    profile = folder.value() / ("merquelia_pdf_profile_" + sync_outbox::new_local_id());
  } else {
    return Error{"no se pudo preparar el perfil del navegador: " + folder.error().message};
  }
  const std::vector<std::string> args = {"--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--no-pdf-header-footer",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--no-first-run",
                                         "--disable-quic",
                                         "--user-data-dir=" + profile.string(),
                                         "--print-to-pdf=" + output.string(),
                                         html.string()};
  const auto remove_profile = [&profile] {
    // The error code form does not throw, so a failed clean-up does not change the result.
    std::error_code ec;
    fs::remove_all(profile, ec);
  };
  int missing = 0;
  std::vector<std::string> records;
  for (const auto& candidate : candidates) {
    // Full paths are checked without starting anything. Bare names go straight to run_browser,
    // whose PATH lookup reports the missing ones.
    if (candidate.find('/') != std::string::npos) {
      struct stat st{};
      if (::stat(candidate.c_str(), &st) != 0) {
        ++missing;
        continue;
      }
    }
    const BrowserRun run = run_browser(candidate, args, limit);
    switch (run.end) {
      case BrowserRun::End::Missing:
        ++missing;
        // Inside the switch, continue moves on to the next candidate, while the break of Exited
        // only leaves the switch to judge the exit code.
        continue;
      case BrowserRun::End::NotStarted:
        records.push_back(fmt::format("{}: {}", candidate, run.start_error));
        continue;
      case BrowserRun::End::TimedOut:
        records.push_back(fmt::format("{}: no respondió en {} segundos", candidate, seconds_text(limit)));
        continue;
      case BrowserRun::End::Exited:
        break;
    }
    if (run.exit_code == 0) {
      std::error_code ec;
      // Exit code 0 is not enough: the file must exist too, or the next browser is tried.
      if (fs::exists(output, ec)) {
        remove_profile();
        return success();
      }
      records.push_back(candidate + ": terminó sin error pero no generó el PDF");
      continue;
    }
    if (const auto line = first_stderr_line(run.stderr_text)) {
      records.push_back(fmt::format("{}: {}", candidate, *line));
    } else {
      records.push_back(fmt::format("{}: código de salida {}", candidate, run.exit_code));
    }
  }
  remove_profile();
  // One browser that was found but failed is enough to choose this message, since its reason says
  // more than the number of missing ones.
  if (!records.empty()) {
    std::string text = fmt::format("Error generando PDF ({} navegador(es) encontrado(s) pero fallaron):", records.size());
    for (const auto& r : records) text += "\n  - " + r;
    return Error{text};
  }
  // Reached only when no candidate left a record, so missing equals the length of the list: 11
  // with the default candidates.
  return Error{fmt::format("No se encontró ningún navegador compatible para generar el PDF (se comprobaron {} "
                           "ubicaciones de Edge, Chrome, Brave y Chromium). Instala Microsoft Edge o Google Chrome "
                           "para poder generar documentos A4.",
                           missing)};
}

}  // namespace mq::a4
