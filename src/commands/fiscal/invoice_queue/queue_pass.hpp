// The selections of one invoice queue pass, apart from the pass so their
// limits, order and filters can be checked without running fiscal work, and
// the schedule of its status polls.
//
// Each selection reads through a partial index of its own
// (src/db/schema/indexes.sql): change a selection's condition and its index
// together, or the pass falls back on a company-wide index of the sales.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fiscal/ride/ride.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::fiscal_receipts {
enum class FiscalTable;
}

namespace mq::invoice_queue {

using fiscal_receipts::FiscalTable;

// A document the queue pass emits again or polls.
struct FiscalRetryItem {
  FiscalTable table{};
  std::string local_id;
  std::string sri_state;
  std::optional<std::string> first_attempt_at;  // always empty for a retry
};

// Invoices, then credit notes, still processed at the SRI and due for a
// poll: at most ten of each, oldest date first. The device filter applies to
// invoices only. Each item carries its first attempt for the 60-day limit.
Result<std::vector<FiscalRetryItem>> due_queue_polls(const RequestCtx& ctx, db::Conn& c,
                                                     const std::optional<std::string>& device_id,
                                                     time::TimePoint now);

// Up to ten due retries in list order; eligible documents without a readable
// next time get a first slot 30 minutes or more ahead (seed marker), each
// seeding all or nothing.
Result<std::vector<FiscalRetryItem>> due_fiscal_retries(const RequestCtx& ctx, db::Guard& g,
                                                        const std::optional<std::string>& device_id,
                                                        time::TimePoint now);

// Authorised sales whose automatic e-mail is still due: an authorisation no
// older than 24 hours, compared as text, with or without a stored RIDE (the
// queue's e-mail makes a missing one); at most ten, oldest authorisation
// first.
Result<std::vector<std::string>> due_auto_emails(const RequestCtx& ctx, db::Conn& c, time::TimePoint now);

// process_invoice_queue with the renderer of the RIDEs its e-mails carry.
Result<json::Json> run_invoice_queue(const RequestCtx& ctx, db::Database& db,
                                     const ride::RidePdfRenderer& ride_renderer);

// A poll that left the document in process: one more attempt, the first
// attempt kept, the next poll 300 s, 1,800 s, then 3,600 s ahead (a day once
// the first attempt is a day old).
Result<void> record_sri_attempt(db::Conn& c, FiscalTable table, std::string_view local_id);

}  // namespace mq::invoice_queue
