// What the snapshot's steps share: connections of their own with a deadline
// the engine checks while a statement runs, and the diagnostic tables.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/db/conn.hpp"
#include "support_data/support_snapshot.hpp"

namespace mq::support_data {

struct Deadline {
  const SnapshotClock* clock = nullptr;
  std::chrono::steady_clock::time_point at;
  bool passed() const { return (*clock)() >= at; }
};

// A connection and the deadline its progress handler reads.
struct SnapshotConn {
  std::unique_ptr<db::Conn> conn;
  std::unique_ptr<Deadline> deadline;
};

// Opens `file` (read-only, or read-write creating it); a deadline makes the
// engine interrupt any statement running past it.
Result<SnapshotConn> open_snapshot_conn(const std::filesystem::path& file, bool read_only,
                                        std::optional<Deadline> deadline);

// Runs SQL text; a failure is the engine's message.
Result<void> exec_sql(db::Conn& c, std::string_view sql);

inline constexpr std::string_view kTooLargeText = "La copia de soporte supera el tamaño permitido.";

// Creates and fills the support_ tables in the work file inside one
// transaction of it, every text redacted; log lines only when not
// multi-company.
Result<void> write_support_summary(db::Conn& source, db::Conn& work, std::int64_t company_id,
                                   const std::optional<std::filesystem::path>& log_dir, bool multi_company,
                                   const Deadline& deadline);

}  // namespace mq::support_data
