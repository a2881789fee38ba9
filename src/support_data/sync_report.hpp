// The sync report: a plain-text diagnosis of one company database's
// synchronisation for support staff (identity, session, pull and its
// back-off, local counts, the outbox, the newest local errors). The export
// writes it as a file; the snapshot embeds it redacted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/time/clock.hpp"

namespace mq::db { class Conn; }

namespace mq::support_data {

// Whose report it is: the signed-in company, with the local counts over every
// company, or a company the caller names, with the counts of the tables that
// have an `empresa_id` narrowed to it.
struct SyncReportCompany {
  std::optional<std::int64_t> named;
};

// Never fails: a value that cannot be read takes its fallback, a count that
// fails is 0, an unreadable row is left out. `generated_at` is printed in
// the computer's time zone; the back-off and "today" use the program's
// clock. The caller holds the database lock.
std::string build_sync_report(db::Conn& c, time::TimePoint generated_at, SyncReportCompany company);

// The report of the named company with the "Token Cloud:" line left out and
// every line redacted, for copies that leave the desktop.
std::string sync_report_for_support(db::Conn& c, time::TimePoint generated_at, std::int64_t company_id);

}  // namespace mq::support_data
