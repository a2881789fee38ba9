// The fault sweep's rows of outbox_push: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/sync/outbox_push/outbox_push_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(outbox_push) {
  return {
    {"sync_pending_events", Json::object(), [this] { OutboxPushSweep::client_event(*this); },
     // The batch is reserved (and marked as sent) and committed before
     // the cloud is reached; a confirmation that fails leaves it
     // reserved, with the reason, and the page's note of the last push
     // error.
     KeptWrites{.columns = {"sync_events.status", "sync_events.next_retry_at", "sync_events.attempts",
                            "sync_events.sent_at_least_once", "sync_events.error_message", "sync_events.updated_at",
                            "app_meta:channel_last_push_error:"},
                .sent = [this] { return OutboxPushSweep::pushed(*this); },
                .tries = {"sync_events.attempts"},
                .before_next = [this] { set_clock("2025-03-01T14:07:10+00:00"); }},
     // The note of the last push error only informs the page: a
     // push whose note cannot be written is still answered.
     "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)"},
  };
}
