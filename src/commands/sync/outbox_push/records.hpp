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
constexpr auto json_record(const PushEventOutcome*) {
  using json::field;
  using R = PushEventOutcome;
  return json::record_fields<R>(
      "PushEventOutcome", field("event_id", &R::event_id), field("status", &R::status),
      field("remote_sale_id", &R::remote_sale_id), field("remote_ref", &R::remote_ref),
      field("remote_payment_statut", &R::remote_payment_statut), field("remote_sri_state", &R::remote_sri_state),
      field("remote_doc_name", &R::remote_doc_name), field("error", &R::error), field("warnings", &R::warnings),
      field("accounting", &R::accounting), field("push_url", &R::push_url));
}

}  // namespace mq::outbox_push
