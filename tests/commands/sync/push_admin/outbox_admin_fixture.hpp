// A signed-in shop whose outbox rows are written straight into the table,
// for the sync screen's counts, lists and remedies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"

namespace mq::testing {

class OutboxAdminFixture : public SaleFixture {
 protected:
  struct OutboxRow {
    const char* id;
    const char* type = "client.created";
    const char* status = "pending";
    std::int64_t attempts = 0;
    const char* error = nullptr;  // NULL
    const char* entity = "x";
    const char* payload = "{}";
    const char* updated_at = "2025-03-01T10:00:00+00:00";
    std::int64_t empresa_id = kCompany;
  };
  void add_event(const OutboxRow& row);
  // "status|attempts|next_retry_at|updated_at|error_message", NULL as "NULL".
  std::string event_state(const char* id);
  // The event ids of get_failed_sync_events, in its order.
  std::vector<std::string> failed_ids();
};

}  // namespace mq::testing
