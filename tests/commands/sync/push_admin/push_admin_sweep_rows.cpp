// The fault sweep's rows of push_admin: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/sync/push_admin/push_admin_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(push_admin) {
  return {
    {"retry_failed_sync_event", {{"eventId", "e-1"}}, [this] { PushAdminSweep::failed_event(*this); }},
    {"dismiss_sync_event", {{"eventId", "e-1"}}, [this] { PushAdminSweep::failed_event(*this); }},
  };
}

// The commands of push_admin that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(push_admin) {
  return {
    // sync_admin
    {"pending_sync_count", Json::object(), [this] { PushAdminSweep::failed_event(*this); }},
    {"get_sync_summary", Json::object(), [this] { PushAdminSweep::failed_event(*this); }},
    {"failed_sync_count", Json::object(), [this] { PushAdminSweep::failed_event(*this); }},
    {"get_failed_sync_events", Json::object(), [this] { PushAdminSweep::failed_event(*this); }},
    {"failed_unsent_sales_count", Json::object(), [this] { PushAdminSweep::failed_event(*this); }},
    {"get_recoverable_expenses", Json::object(), [this] { PushAdminSweep::failed_event(*this); }},
  };
}
