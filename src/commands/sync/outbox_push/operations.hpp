// The push unit's own operations: the command, the run, the preparation of
// each candidate, and the application of the cloud's answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sync/outbox_push/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "sync_outbox/outbox_batch.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::outbox_push {

// ---- the command and its run ----

// One push run (the command's operation): the JSON array of outcomes of the
// events whose answers were applied, in batch order, or the run's error.
// Serialized by the push run lock; the company's diagnostics key records the
// outcome's code while the sync session stayed the same.
Result<json::Json> sync_pending_events(const RequestCtx& ctx, db::Database& db);

// The run itself, without the lock, the gate and the diagnostics.
Result<std::vector<PushEventOutcome>> push_outbox_batch(const RequestCtx& ctx, db::Database& db);

// ---- preparation of one candidate (the caller holds the lock) ----

// A receipt type the cloud knows: exactly one of "00" to "04".
bool is_known_receipt_code(std::string_view code);

// Rewrites the candidate's payload in memory (never the row) with the
// cloud ids known here: the client's remote id, the additional RUC's mapping,
// the document's local fiscal state. False puts the candidate off for this
// run: a sale naming a provisional additional RUC that has no mapping yet,
// or a read of those ids or that state that failed.
bool prepare_candidate_payload(db::Conn& c, std::int64_t empresa_id, sync_outbox::OutboxRow& candidate);

// ---- the application of the answers (the caller holds the lock) ----

struct ConfirmationContext {
  // The answer's results by event id; an id given twice is left out.
  std::map<std::string, json::Json> results;
  std::string now;  // RFC 3339
  std::string push_url;
};
// The results of the answer's array by "event_id" (a string); an id that
// occurs twice keeps none of its results.
std::map<std::string, json::Json> push_results_by_event(const json::Json& results);

// The outcome of one reserved event whose result was applied in its own
// transaction; none when its reservation no longer holds. An error rolls
// back everything of this event.
Result<std::optional<PushEventOutcome>> confirm_push_result(db::Conn& c, const sync_outbox::OutboxRow& event,
                                                            std::string_view reserved_until,
                                                            const ConfirmationContext& context);

// Every reserved event through confirm_push_result, in order. An event whose
// application fails is rescheduled with that text and the others go on; the
// first such text is then the answer.
Result<std::vector<PushEventOutcome>> confirm_pushed_event_ids(db::Conn& c,
                                                               const std::vector<sync_outbox::OutboxRow>& reserved,
                                                               std::string_view reserved_until,
                                                               const ConfirmationContext& context);

// Every reserved event rescheduled with one message (a batch that did not go
// out or got no usable answer); the first error ends it.
Result<void> confirm_pushed_events(db::Conn& c, const std::vector<sync_outbox::OutboxRow>& reserved,
                                   std::string_view reserved_until, std::string_view message,
                                   std::string_view now);

// Applies one event's result inside its confirmation transaction.
Result<PushEventOutcome> apply_push_results(db::Conn& c, const sync_outbox::OutboxRow& event,
                                            const ConfirmationContext& context);

// The local sale other than `local_id` that already holds the cloud's sale
// id `remote_id`; none when no other does. An acknowledgement never gives
// one cloud id to two local sales: a pushed sale whose id is taken is
// reported for reconciliation, and other answers leave the id out.
Result<std::optional<std::string>> sale_holding_remote_id(db::Conn& c, std::int64_t empresa_id,
                                                          std::int64_t remote_id, std::string_view local_id);
// The same for payments: the local payment other than `local_id` (of any
// sale of the company, deleted or not) that already holds the cloud's payment
// id; a pushed payment whose id is taken is reported for reconciliation.
Result<std::optional<std::string>> payment_holding_remote_id(db::Conn& c, std::int64_t empresa_id,
                                                             std::int64_t remote_id, std::string_view local_id);

// The same for clients: the local client other than `local_id` that holds
// the cloud's client id, else the id `local_id` itself holds when it is
// another one (a pull tied the row to another cloud client meanwhile).
struct ClientIdClash {
  std::string holder;                     // the other local client, when one holds the id
  std::optional<std::int64_t> own_other;  // the other cloud id the client itself holds
};
Result<std::optional<ClientIdClash>> client_id_clash(db::Conn& c, std::int64_t empresa_id, std::int64_t remote_id,
                                                     std::string_view local_id);

// What an accepted event's acknowledgement hands back to its outcome.
struct AckFacts {
  std::vector<std::string> warnings;
  std::optional<sync_outbox::AccountingSyncResponse> accounting;
  std::optional<std::string> remote_ref;
  std::optional<std::string> remote_sri_state;
  std::optional<std::string> remote_doc_name;
};
// The local record learns its cloud identity (remote id, synced state,
// mapping, provisional catalogue ids), by event type; a sale's accounting
// receipt is kept. Fails when the record is not exactly one row.
Result<AckFacts> acknowledge_pushed_entity(db::Conn& c, const sync_outbox::OutboxRow& event, std::string_view now,
                                           const json::Json& result, std::int64_t remote_id);

}  // namespace mq::outbox_push
