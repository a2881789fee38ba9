/*
 * Keeps the process-wide paths in atomic pointers to strings that stay allocated once published,
 * and writes time-stamped lines to the crash log and the log file. append_crash_log may allocate
 * and ask the C library for the time zone; the signal-safe functions only load those pointers and
 * the stored offset, format on the stack and make plain system calls. They therefore rely on
 * prepare_signal_safe_records having run first. A recorded crash log wins over the
 * temporary-folder fallback as soon as it is set.
 */
#include "startup/crash_records.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

#include "core/text/utf8.hpp"
#include "platform/file_sync.hpp"

namespace mq::startup {
namespace {

constexpr std::string_view kFallbackLogPathText = "$XDG_STATE_HOME/<app>/logs/merquelia.log";

// Set-once texts. Values are never freed: a signal handler may read them at
// any moment until the process ends.
class OnceText {
 public:
  void set(std::string text) {
    // The text is complete before the exchange publishes it, so a reader sees null or a whole
    // string. A second caller loses the exchange and frees its own copy, which no reader has seen.
    auto* fresh = new std::string(std::move(text));
    const std::string* expected = nullptr;
    if (!m_value.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
  }
  const std::string* get() const noexcept { return m_value.load(std::memory_order_acquire); }
  // Unsets the text; the old value stays reachable, never freed.
  void forget() {
    // The list is leaked as well, so no static destructor frees what a late reader may still hold.
    static auto* forgotten = new std::vector<const std::string*>();
    forgotten->push_back(m_value.exchange(nullptr, std::memory_order_acq_rel));
  }

 private:
  std::atomic<const std::string*> m_value{nullptr};
};

OnceText g_data_dir;
OnceText g_log_file;
OnceText g_crash_log;
OnceText g_fallback_crash_log;
std::atomic<long> g_utc_offset{0};

// A fixed buffer that silently stops growing when full.
template <std::size_t N>
class FixedText {
 public:
  void add(std::string_view s) noexcept {
    for (char c : s) {
      if (m_len + 1 >= N) return;
      m_data[m_len++] = c;
    }
  }
  // Digits come out last first, are padded, then sent in reverse: 7 at width 2 is stored as '7',
  // '0' and added as "07". The width is a minimum, so a five-digit year at width 4 keeps all its
  // digits.
  void add_number(unsigned long long value, int width) noexcept {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0) add(std::string_view(&digits[--n], 1));
  }
  // Ends the text with a line feed, cutting the text when it is full.
  void end_line() noexcept {
    // add stops at N - 1 bytes, and a buffer that full gives up its last one for the line feed:
    // with N = 4096 the feed lands at index 4094 and the length stays 4095. N must be at least 2.
    if (m_len + 1 >= N) m_len = N - 2;
    m_data[m_len++] = '\n';
  }
  std::string_view view() const noexcept { return {m_data, m_len}; }

 private:
  char m_data[N];
  std::size_t m_len = 0;
};

struct CivilTime {
  long long year;
  unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a calendar date (proleptic Gregorian), without
// the C library's time-zone lock.
CivilTime civil_from_seconds(long long seconds) noexcept {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a floor: -1 gives day 0 and rest -1,
  // then day -1 and rest 86399, which is 1969-12-31 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts from 0000-03-01, so that the leap day ends the year, in eras of 400 years or 146097
  // days. Day 0 becomes 719468: era 4, day of era 135080, year of era 369, day of year 306, month
  // index 10, day 1, hence 1970-01-01.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  // Month index 0 is March; 10 and 11 are January and February, which belong to the next calendar
  // year.
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day, static_cast<unsigned>(rest / 3600),
          static_cast<unsigned>(rest % 3600 / 60), static_cast<unsigned>(rest % 60)};
}

void write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A signal can interrupt the write before a byte goes out, so that is tried again. A short
    // write goes on with the rest; any other failure drops it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// mkdir -p of the folder holding `file`, with plain system calls.
void make_parent_folders(const char* file) noexcept {
  char path[4096];
  std::size_t len = 0;
  while (file[len] != '\0' && len + 1 < sizeof path) {
    path[len] = file[len];
    ++len;
  }
  path[len] = '\0';
  std::size_t last_slash = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (path[i] == '/') last_slash = i;
  }
  // Starts past a leading slash, as the root needs no mkdir. In "/a/b/crash.log" each later slash
  // becomes a null for a moment, making "/a" and then "/a/b". Failures, an existing folder among
  // them, are ignored: the open that follows decides.
  for (std::size_t i = 1; i <= last_slash; ++i) {
    if (path[i] != '/') continue;
    path[i] = '\0';
    (void)::mkdir(path, 0755);
    path[i] = '/';
  }
}

void append_to(const char* file, std::string_view text) noexcept {
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all(fd, text);
  ::close(fd);
}

std::string fallback_crash_log_path() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/merquelia_crash.log";
}

const std::string* chosen_crash_log() noexcept {
  const std::string* path = g_crash_log.get();
  return path != nullptr ? path : g_fallback_crash_log.get();
}

// The current local time at `offset` as the crash log stamps its entries.
std::size_t stamp_now(long offset, char* out) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return detail::format_local_rfc3339(now.tv_sec, now.tv_nsec, offset, out);
}

// Not for a signal handler: localtime_r may take the C library's time-zone lock. Handlers use the
// value stored in g_utc_offset. A failed conversion answers 0, which is UTC.
long current_utc_offset() noexcept {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

}  // namespace

void record_data_folder(const std::filesystem::path& data_dir) { g_data_dir.set(data_dir.string()); }

// The fallback path stays, as it comes from the environment and not from a recorded folder.
void for_test_forget_crash_records() {
  g_data_dir.forget();
  g_log_file.forget();
  g_crash_log.forget();
}

void record_log_folder(const std::filesystem::path& log_dir) {
  if (g_log_file.get() != nullptr) return;
  // A crash between these two calls finds no recorded crash log yet and goes to the fallback.
  g_log_file.set((log_dir / "merquelia.log").string());
  g_crash_log.set((log_dir / "crash.log").string());
}

std::optional<std::filesystem::path> recorded_data_folder() {
  const std::string* dir = g_data_dir.get();
  if (dir == nullptr) return std::nullopt;
  return std::filesystem::path(*dir);
}

std::optional<std::filesystem::path> log_folder_path() {
  const std::string* file = g_log_file.get();
  if (file == nullptr) return std::nullopt;
  return std::filesystem::path(*file).parent_path();
}

std::string log_file_path_text() {
  const std::string* file = g_log_file.get();
  if (file == nullptr) return std::string(kFallbackLogPathText);
  return text::repair_utf8(*file);
}

void append_crash_log(std::string_view entry) noexcept {
  try {
    if (g_crash_log.get() == nullptr && g_fallback_crash_log.get() == nullptr) {
      g_fallback_crash_log.set(fallback_crash_log_path());
    }
    const std::string* file = chosen_crash_log();
    if (file == nullptr) return;
    platform::make_private_folders(std::filesystem::path(*file).parent_path())
        .ignore("the open below says what failed");
    // Asked afresh for each entry and stored, so that a later signal-safe stamp follows a daylight
    // saving change.
    const long offset = current_utc_offset();
    g_utc_offset.store(offset, std::memory_order_relaxed);
    char stamp[48];
    const std::size_t n = stamp_now(offset, stamp);
    std::string line;
    line.reserve(entry.size() + n + 4);
    line.append("[").append(stamp, n).append("] ").append(entry).push_back('\n');
    append_to(file->c_str(), line);
  } catch (...) {
    // The entry is lost; the caller goes on to its dialog.
  }
}

namespace detail {

std::size_t format_local_rfc3339(long long seconds, long nanoseconds, long offset_seconds,
                                 char* out) noexcept {
  FixedText<48> text;
  const CivilTime t = civil_from_seconds(seconds + offset_seconds);
  text.add_number(static_cast<unsigned long long>(t.year < 0 ? 0 : t.year), 4);
  text.add("-");
  text.add_number(t.month, 2);
  text.add("-");
  text.add_number(t.day, 2);
  text.add("T");
  text.add_number(t.hour, 2);
  text.add(":");
  text.add_number(t.minute, 2);
  text.add(":");
  text.add_number(t.second, 2);
  // 500'000'000 ns gives ".500" and 1'500'000 ns gives ".001500"; the padding keeps the leading
  // zeros that carry the value.
  if (nanoseconds > 0) {
    text.add(".");
    if (nanoseconds % 1'000'000 == 0) {
      text.add_number(static_cast<unsigned long long>(nanoseconds / 1'000'000), 3);
    } else if (nanoseconds % 1'000 == 0) {
      text.add_number(static_cast<unsigned long long>(nanoseconds / 1'000), 6);
    } else {
      text.add_number(static_cast<unsigned long long>(nanoseconds), 9);
    }
  }
  // The sign is written apart and the digits come from the magnitude: -12600 gives "-", 3 hours
  // and 1800 / 60 minutes, so "-03:30".
  const long magnitude = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  text.add(offset_seconds < 0 ? "-" : "+");
  text.add_number(static_cast<unsigned long long>(magnitude / 3600), 2);
  text.add(":");
  text.add_number(static_cast<unsigned long long>(magnitude % 3600 / 60), 2);
  const std::string_view v = text.view();
  // No terminating null is written; the caller must use the returned length.
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i];
  return v.size();
}

std::string_view log_path_text_signal_safe() noexcept {
  const std::string* file = g_log_file.get();
  return file != nullptr ? std::string_view(*file) : kFallbackLogPathText;
}

void prepare_signal_safe_records() noexcept {
  try {
    g_fallback_crash_log.set(fallback_crash_log_path());
  } catch (...) {
    // Without the fallback a crash before the log folder is known is not kept.
  }
  g_utc_offset.store(current_utc_offset(), std::memory_order_relaxed);
}

void append_crash_log_signal_safe(std::string_view entry) noexcept {
  const std::string* file = chosen_crash_log();
  if (file == nullptr) return;
  make_parent_folders(file->c_str());
  char stamp[48];
  const std::size_t n = stamp_now(g_utc_offset.load(std::memory_order_relaxed), stamp);
  FixedText<4096> line;
  line.add("[");
  line.add(std::string_view(stamp, n));
  line.add("] ");
  line.add(entry);
  line.end_line();
  append_to(file->c_str(), line.view());
}

void write_log_line_signal_safe(std::string_view target, std::string_view message) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // No offset is added, so these lines carry UTC, unlike the local stamps of the crash log.
  const CivilTime t = civil_from_seconds(now.tv_sec);
  FixedText<4096> line;
  line.add("[");
  line.add_number(static_cast<unsigned long long>(t.year < 0 ? 0 : t.year), 4);
  line.add("-");
  line.add_number(t.month, 2);
  line.add("-");
  line.add_number(t.day, 2);
  line.add("][");
  line.add_number(t.hour, 2);
  line.add(":");
  line.add_number(t.minute, 2);
  line.add(":");
  line.add_number(t.second, 2);
  line.add("][");
  line.add(target);
  line.add("][ERROR] ");
  line.add(message);
  line.end_line();
  // Standard error needs no recorded path. The log file below has no fallback and its folder is
  // not created here, so when it cannot be opened this is the line's only output.
  write_all(STDERR_FILENO, line.view());
  const std::string* file = g_log_file.get();
  if (file != nullptr) append_to(file->c_str(), line.view());
}

}  // namespace detail
}  // namespace mq::startup
