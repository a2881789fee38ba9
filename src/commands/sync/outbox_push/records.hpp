// The per-event outcome a push answers the page, one per event whose
// reservation still held when its answer was applied, in batch order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "sync_outbox/records.hpp"

namespace mq::outbox_push {

struct PushEventOutcome {
  std::string event_id;
  std::string status;  // "applied", "failed" or "failed_permanent"
  std::optional<std::int64_t> remote_sale_id;
  std::optional<std::string> remote_ref;
  std::optional<std::string> remote_payment_statut;
  std::optional<std::string> remote_sri_state;
  std::optional<std::string> remote_doc_name;
  std::optional<std::string> error;
  std::vector<std::string> warnings;
  std::optional<sync_outbox::AccountingSyncResponse> accounting;
  std::string push_url;
};
constexpr auto json_record(const PushEventOutcome*) { return json::record_of<PushEventOutcome>("PushEventOutcome"); }

}  // namespace mq::outbox_push
