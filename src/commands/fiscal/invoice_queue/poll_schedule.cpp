// The schedule of status polls: the back-off after a poll that left the
// document in process. Its end comes with a final answer's application.
#include <fmt/format.h>

#include <chrono>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice_queue/queue_pass.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::invoice_queue {

namespace {

using std::chrono::seconds;

// Once a document has been polled for a day, it is asked once a day.
seconds poll_delay(std::int64_t n, const std::optional<std::string>& first_attempt_at, time::TimePoint now) {
  const auto first = first_attempt_at ? time::parse_rfc3339(*first_attempt_at) : std::nullopt;
  if (first && now - *first > seconds{86400}) return seconds{86400};
  if (n <= 1) return seconds{300};
  if (n == 2) return seconds{1800};
  return seconds{3600};
}

constexpr std::string_view kRecordAttemptContext = "Error registrando la consulta de estado SRI";

}  // namespace

Result<void> record_sri_attempt(db::Conn& c, FiscalTable table, std::string_view local_id) {
  const std::string_view sql_table = fiscal_receipts::fiscal_table_sql(table);
  std::int64_t attempts = 0;
  std::optional<std::string> first_attempt_at;
  {
    auto st = c.prepare(
        fmt::format("SELECT COALESCE(sri_attempts,0), sri_first_attempt_at FROM {} WHERE local_id = ?1", sql_table));
    if (!st.ok()) return db::db_error(kRecordAttemptContext, st.error());
    st->bind(1, local_id);
    auto row = st->step();
    // An unread count would restart the back-off: nothing is written from it.
    if (!row.ok()) return db::db_error(kRecordAttemptContext, row.error());
    if (!*row) return success();
    attempts = st->int64(0);
    first_attempt_at = st->opt_text(1);
  }
  const time::TimePoint now = time::now();
  const std::int64_t n = attempts + 1;
  TRY(db::execute(c, kRecordAttemptContext,
                  fmt::format("UPDATE {} SET sri_attempts = ?1, sri_first_attempt_at = COALESCE(sri_first_attempt_at, "
                              "?2), sri_next_attempt_at = ?3 WHERE local_id = ?4",
                              sql_table),
                  n, time::to_rfc3339(now), time::to_rfc3339(now + poll_delay(n, first_attempt_at, now)), local_id));
  return success();
}

}  // namespace mq::invoice_queue
