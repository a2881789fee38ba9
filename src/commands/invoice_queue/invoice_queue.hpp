// The automatic emission queue of invoices (`sales`) and credit notes
// (`sale_returns_local`): attempt counts, back-off, stop markers and first
// slots. Its state is three columns of each document row and three kinds of
// `app_meta` markers ("fiscal_auto_stop:", "fiscal_queue_phase:",
// "fiscal_queue_seed:" + company + ":" + table + ":" + local_id). The
// emission run brackets each automatic attempt with begin and finish while
// it holds the document's fiscal lock.
//
// Every operation answers a database failure with the engine's own text. A
// table name reaches SQL only through the closed set of fiscal tables;
// another name is "Tabla fiscal inválida" before the database is touched
// (the listing and its tests simply find nothing under it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"

namespace mq::a4 {
class A4Engine;
}

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::invoice_queue {

struct FiscalQueueFilter {
  std::optional<std::string> table;
  std::optional<std::string> local_id;  // applied only with a table
};

struct FiscalQueueEntry {
  std::string local_id;
  std::string sri_state;
  std::optional<std::string> sri_next_attempt_at;
  std::string table;
  std::int64_t attempts = 0;
  bool numbered = false;
  bool attempted = false;
  bool recent_attempt = false;
  bool auto_stopped = false;
  bool possibly_transmitted = false;
};

// Sent at least once with a definitive number, still "PENDIENTE", possibly
// at the SRI and not stopped: only such documents are retried.
bool fiscal_queue_entry_eligible(const FiscalQueueEntry& e);

// The row as it was before an attempt was counted; finish restores it.
struct FiscalQueueSnapshot {
  std::int64_t attempts = 0;
  std::optional<std::string> first_attempt_at;
  std::optional<std::string> next_attempt_at;
  std::optional<std::string> infofactura;
};

// A document the queue pass emits again.
struct FiscalRetryItem {
  std::string table;
  std::string local_id;
  std::string sri_state;
  std::optional<std::string> first_attempt_at;  // always empty for a retry
};

// The `app_meta` value when present and not blank, else `fallback`. A
// database failure is the engine's text: the setting decides what is sent.
Result<std::string> get_meta_value_fiscal(db::Conn& c, std::string_view key, std::string fallback);

// "cloud" sync mode limits the queue to this device's documents: its id, or
// cloud::current_device_id's error when it cannot be had. None otherwise.
Result<std::optional<std::string>> queue_device_filter(db::Conn& c);

// Pending documents of the caller's company, sales first, each by date then
// local_id; documents with an unapplied fiscal answer are left out.
Result<std::vector<FiscalQueueEntry>> list_fiscal_queue(const RequestCtx& ctx, db::Conn& c,
                                                        const std::optional<std::string>& device_id,
                                                        const FiscalQueueFilter& filter);

Result<bool> automatic_emission_allowed(const RequestCtx& ctx, db::Conn& c, std::string_view table,
                                        std::string_view local_id);

// Due: no recent attempt and a readable next-attempt time not after now.
Result<bool> next_fiscal_queue_due(const RequestCtx& ctx, db::Conn& c, std::string_view table,
                                   std::string_view local_id);

// Up to ten due retries in list order; eligible documents without a readable
// next time get a first slot 30 minutes or more ahead (seed marker), each
// seeding all or nothing.
Result<std::vector<FiscalRetryItem>> due_fiscal_retries(const RequestCtx& ctx, db::Guard& g,
                                                        const std::optional<std::string>& device_id,
                                                        time::TimePoint now);

// A retry 30 minutes ahead unless one is scheduled in the future or the
// document is stopped, has 10 attempts or left "PENDIENTE".
Result<void> schedule_fiscal_retry(const RequestCtx& ctx, db::Conn& c, std::string_view table,
                                   std::string_view local_id);

// The close of an automatic emission command: the run's answer when this
// call ran it or it failed; else a retry is scheduled and {"auto_skipped": true}.
Result<json::Json> skip_automatic_emission(const RequestCtx& ctx, db::Conn& c, std::string_view table,
                                           std::string_view local_id, bool ran_here, Result<json::Json> result);

// Counts the attempt with its back-off (none after the tenth, which stops
// the document), all or nothing.
Result<FiscalQueueSnapshot> begin_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, std::string_view table,
                                                       std::string_view local_id);

// Undoes the count when the attempt did not reach the service, failed for
// want of a connection or was refused for good (which stops the document);
// clears the queue state once the document left "PENDIENTE". All or nothing.
Result<void> finish_fiscal_queue_attempt(const RequestCtx& ctx, db::Guard& g, std::string_view table,
                                         std::string_view local_id, const FiscalQueueSnapshot& snapshot,
                                         const Result<json::Json>& result, bool request_sent);

// Stops automatic emission of the document (marker "1", no next time), all or nothing.
Result<void> stop_automatic_emission(const RequestCtx& ctx, db::Guard& g, std::string_view table,
                                     std::string_view local_id);

// "SEQUENTIAL_CONFLICT", "DATE_TOO_OLD", "INVALID_INVOICE_DATE" or
// "DATE_IN_FUTURE" as the "error_code" of a JSON text, or at its start
// followed by "::".
bool is_definitive_fiscal_error(std::string_view text);

// The pending documents by condition, and the ones the SRI is processing.
Result<json::Json> invoice_queue_count(const RequestCtx& ctx, db::Database& db);

// One pass of the queue: applies due stored answers, polls the documents the
// SRI is processing, emits the due pending ones, gives up on polls older
// than 60 days and sends the due automatic e-mails; answers
// {"authorized","failed","offline","processed"}. Documents go one at a time,
// without the database lock while their fiscal work runs; a missing
// connection stops the pass ("offline": true). Calls that arrive during a
// pass share the result of the one pass after it. The A4 engine renders the
// RIDE an e-mail needs in the weight format.
Result<json::Json> process_invoice_queue(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine);

// A poll that left the document in process: one more attempt, the first
// attempt kept, the next poll 300 s, 1,800 s, then 3,600 s ahead (a day once
// the first attempt is a day old). Another table name does nothing.
Result<void> record_sri_attempt(db::Conn& c, std::string_view table, std::string_view local_id);

// A final answer: the document waits for no further poll.
Result<void> clear_sri_next_attempt(db::Conn& c, std::string_view table, std::string_view local_id);

}  // namespace mq::invoice_queue

namespace mq::command {
class CommandTable;
}

namespace mq::invoice_queue {
void register_invoice_queue(command::CommandTable& t);
}  // namespace mq::invoice_queue
