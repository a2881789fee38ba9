// The fault sweep's set-ups of the outbox_push rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "commands/sync/outbox_push/push_fixture.hpp"
#include "core/crypto/sha256.hpp"
#include "support/fault_sweep.hpp"

namespace mq::testing {

struct OutboxPushUnit;
template <>
struct SweepSetups<OutboxPushUnit> {
  // The cloud's "/push": the event ids it received, in order.
  struct Push {
    testing::PushModel model;
    std::mutex mutex;
    std::vector<std::string> received;
  };
  static std::vector<std::string> pushed(FaultSweep& s) {
    Push& push = s.kept<Push>();
    std::lock_guard lock(push.mutex);
    return push.received;
  }

  // Client "c-9" created here and its event "ev-1" queued, the cloud
  // applying every event it receives.
  static void client_event(FaultSweep& s) {
    s.point_at_fake_cloud();
    s.add_client("c-9", std::nullopt, "Ana", "0912345678");
    const std::string payload = R"({"client":{"name":"Ana"}})";
    s.exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
           "payload_hash, payload_json, status, attempts, created_at, updated_at) VALUES ('ev-1', 1, "
           "'0f0e0d0c-0b0a-4000-8000-000000000001', 'c-9', 'client.created', '2025-03-01T14:00:00+00:00', '" +
           crypto::sha256_hex(payload) + "', '" + payload + "', 'pending', 0, '2025-03-01T14:00:00+00:00', "
           "'2025-03-01T14:00:00+00:00')");
    Push& push = s.kept<Push>();
    {
      std::lock_guard lock(push.mutex);
      push.received.clear();
    }
    s.m_scripted_cloud.route("POST", "/push", [&push](const testing::RecordedRequest& request) {
      const Json body = request.json();
      std::lock_guard lock(push.mutex);
      for (const auto& event : body["events"]) push.received.push_back(event["event_id"].get<std::string>());
      return testing::FakeReply::json(200, push.model.answer(body));
    });
  }
};
using OutboxPushSweep = SweepSetups<OutboxPushUnit>;

}  // namespace mq::testing
