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
  // From now on the cloud keeps books of the payments it knows (by its id,
  // or by a local id it was sent): a correction naming none of them is
  // refused for good with PAYMENT_NOT_FOUND, as the cloud does.
  void keep_payment_books();
  // A payment the cloud holds under its own id alone (another till's, or
  // the sale's own payment as a pull re-keyed it).
  void holds_payment(std::int64_t remote_id, double montant);
  // The cloud's amount of a payment it keeps ("deleted" once deleted,
  // "unknown" when it has none).
  std::string payment_in_books(std::int64_t remote_id) const;

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, std::int64_t> m_ids;
  std::map<std::string, std::int64_t> m_entities;  // by entity and local id, the first id it got
  std::map<std::string, int> m_received;
  std::int64_t m_next = 5000;
  bool m_payment_books = false;
  std::map<std::int64_t, std::optional<double>> m_payments;  // none once deleted
  std::map<std::string, json::Json> m_corrections;           // by event id, as first answered

  // The cloud's answer to a payment correction it keeps books of.
  json::Json correct_payment(const json::Json& event);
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
