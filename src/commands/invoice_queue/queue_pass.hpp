// The selections of one invoice queue pass, apart from the pass so their
// limits, order and filters can be checked without running fiscal work.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/invoice_queue/invoice_queue.hpp"
#include "commands/ride/ride.hpp"

namespace mq::invoice_queue {

// Invoices, then credit notes, still processed at the SRI and due for a
// poll: at most ten of each, oldest date first. The device filter applies to
// invoices only. Each item carries its first attempt for the 60-day limit.
Result<std::vector<FiscalRetryItem>> due_queue_polls(const RequestCtx& ctx, db::Conn& c,
                                                     const std::optional<std::string>& device_id,
                                                     time::TimePoint now);

// Authorised sales whose automatic e-mail is still due: a stored RIDE and an
// authorisation no older than 24 hours, compared as text; at most ten,
// oldest authorisation first.
Result<std::vector<std::string>> due_auto_emails(const RequestCtx& ctx, db::Conn& c, time::TimePoint now);

// process_invoice_queue with the renderer of the RIDEs its e-mails carry.
Result<json::Json> run_invoice_queue(const RequestCtx& ctx, db::Database& db,
                                     const ride::RidePdfRenderer& ride_renderer);

}  // namespace mq::invoice_queue
