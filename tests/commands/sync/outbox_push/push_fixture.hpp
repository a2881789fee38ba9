// A signed-in shop whose outbox is pushed to the fake cloud: rows queued
// straight into the table (payload text and hash as the writer stores them),
// the clock at a fixed time, and a stateful "/push" model that gives every
// event id one remote id for good and answers each event as applied.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/json/json.hpp"
#include "fakes/fake_cloud.hpp"

namespace mq::testing {

inline constexpr const char* kPushNow = "2026-05-01T12:00:00+00:00";

// The cloud's memory of pushed events: one remote id per event id, kept
// across requests, so an event sent twice gets the same id again.
class PushModel {
 public:
  // Answers one "/push" body: each event applied with its stable id and the
  // entity its type names (operation_version 2 for every event); a revision
  // gets the id its record got.
  json::Json answer(const json::Json& body);
  std::int64_t remote_id_of(const std::string& event_id);
  // A record the cloud has already (one a pull brought): a revision of it
  // gets its id.
  void knows(const std::string& entity, const std::string& local_id, std::int64_t remote_id);
  // How many times each event id was received.
  std::map<std::string, int> received() const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::int64_t> m_ids;
  std::map<std::string, std::int64_t> m_entities;  // by entity and local id, the first id it got
  std::map<std::string, int> m_received;
  std::int64_t m_next = 5000;
};

struct PushRow {
  std::string id;
  std::string type = "client.created";
  std::string entity = "ent-1";
  std::string payload = "{}";
  std::string created_at = "2026-05-01T10:00:00+00:00";
  std::string status = "pending";
  std::optional<std::string> next_retry_at;
  std::string device = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
  std::int64_t empresa_id = 1;
  std::int64_t attempts = 0;
};

class PushFixture : public SaleFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The stored cloud address (the session's) is the fake cloud's.
  void point_at_fake_cloud();
  // A usable cloud token on the session row.
  void give_cloud_token();
  // Inserts the row with payload_hash = SHA-256 of its payload text; one with
  // attempts or a retry time is marked as sent at least once.
  void queue_row(const PushRow& row);
  // "/push" answered by the model from now on.
  void serve_model();
  // "/push" answered once with these results (the events' answers).
  void answer_once(const json::Json& results);
  // A column of the outbox row, "NULL" for NULL, "<no row>" without one.
  std::string event_column(const std::string& id, const std::string& column);
  // One sales page of the cloud's copies, applied as the pull applies it:
  // how many sales it wrote (-1 and a failure when the page is refused).
  std::int64_t pull_sales_page(std::vector<json::Json> sales);
  // The command's answer, parsed; a rejection fails the test.
  json::Json pushed();
  // The command's rejection; an answer fails the test.
  std::string push_refused();

  FakeCloud cloud;
  PushModel model;
};

}  // namespace mq::testing
