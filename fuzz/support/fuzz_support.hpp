// What the fuzz targets share: the stop when a reader breaks its promise,
// a private scratch folder, the source tree's fixtures, and a migrated
// company database whose every failed write is checked to have left the
// file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace mq::db {
class Conn;
class Database;
}

namespace mq::fuzz {

// Ends the run on a broken promise; libFuzzer keeps the input that did it.
[[noreturn]] void fail(std::string_view what);
inline void require(bool condition, std::string_view what) {
  if (!condition) fail(what);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Log lines go nowhere: a run reads thousands of refusals a second. Done
// before anything else, at the start of every target.
void quiet_console();

// The targets are one program, started under each target's name (a link
// beside it): link time is paid once. A target is
//   MQ_FUZZ_TARGET(name) { ... reads data, size ... return 0; }
// and what it makes once before its first input (a started program, a
// database, its settings), when it needs anything,
//   MQ_FUZZ_TARGET_START(name) { ... }
using OneInput = int (*)(const std::uint8_t* data, std::size_t size);
using Start = void (*)();
bool add_target(std::string_view name, OneInput one_input);
bool add_target_start(std::string_view name, Start start);

// A 0700 folder of this process, removed at its normal end.
const std::filesystem::path& scratch_folder();
// An empty folder `name` inside it, whatever it held before.
std::filesystem::path fresh_folder(std::string_view name);

// A file of the source tree (test fixtures), read whole; the run stops when
// it cannot be read.
std::string source_file(std::string_view relative);

// The first bytes of the input choose among `count` readers; the rest is
// the reader's input.
struct Choice {
  std::size_t which = 0;
  std::string_view rest;
};
Choice choose(std::string_view input, std::size_t count);

// An answer given as three digits of HTTP status, a line feed and its body;
// false when the input does not start so.
bool read_status_line(std::string_view text, std::uint16_t& status, std::string_view& body);

// A migrated database in the scratch folder with company 9 and user 41
// signed in and the company's master data imported from the tests' stored
// bootstrap answer, as the cloud's answers find it on a desktop.
class CompanyDatabase {
 public:
  static constexpr std::int64_t kCompanyId = 9;
  static constexpr std::int64_t kUserId = 41;

  // Made at the first call, for the process; `prepare` then adds the rows a
  // target needs to the file every input starts from.
  static CompanyDatabase& shared(const std::function<void(db::Conn&)>& prepare = {});

  db::Database& database() { return *m_database; }

  // Runs `step`, which answers whether it succeeded. A step that failed must
  // have committed nothing; none may leave a transaction open. Whatever a
  // step committed is undone afterwards, so every input finds the same file.
  void run(const std::function<bool(db::Database&)>& step);

  ~CompanyDatabase();
  CompanyDatabase(const CompanyDatabase&) = delete;
  CompanyDatabase& operator=(const CompanyDatabase&) = delete;

 private:
  explicit CompanyDatabase(const std::function<void(db::Conn&)>& prepare);
  std::unique_ptr<db::Database> m_database;
  struct Copies;
  std::unique_ptr<Copies> m_copies;
};

}  // namespace mq::fuzz

#define MQ_FUZZ_TARGET(name)                                                                              \
  static int mq_fuzz_input_##name(const std::uint8_t* data, std::size_t size);                            \
  [[maybe_unused]] static const bool mq_fuzz_input_added_##name =                                         \
      ::mq::fuzz::add_target(#name, &mq_fuzz_input_##name);                                                \
  static int mq_fuzz_input_##name(const std::uint8_t* data, std::size_t size)

#define MQ_FUZZ_TARGET_START(name)                                                                        \
  static void mq_fuzz_start_##name();                                                                      \
  [[maybe_unused]] static const bool mq_fuzz_start_added_##name =                                         \
      ::mq::fuzz::add_target_start(#name, &mq_fuzz_start_##name);                                          \
  static void mq_fuzz_start_##name()
