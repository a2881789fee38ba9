// Outbox rows written straight into the table, for the tests of what the
// push reads and reserves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/app_fixture.hpp"
#include "sync_outbox/outbox_selection.hpp"

namespace mq::testing {

// The one moment these tests call now. Times are compared with it as stored text, so test rows
// keep the same format and offset.
inline constexpr const char* kNow = "2026-05-01T12:00:00+00:00";
inline constexpr const char* kDesktop = "dev-desk";

// One outbox row as a test writes it; empty optionals are NULL.
struct QueuedEvent {
  std::string id;
  std::string type = "sale.created";
  std::string entity = "ent-1";
  std::string status = "pending";
  std::string created_at = "2026-05-01T10:00:00+00:00";
  // Without a value the row has no time to wait for and is due at once.
  std::optional<std::string> next_retry_at;
  std::string device = kDesktop;
  std::int64_t empresa_id = 1;
};

// The clock stands at kNow for the whole test.
class OutboxQueueTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    time::for_test_set_now(time::parse_rfc3339(kNow));
  }
  // Gives the clock back before the base fixture ends, so that the stopped time doesn't outlast
  // the test.
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }
  // Locks the database for the one statement; a test must let go of its own guard before it calls
  // this.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    auto done = guard.conn().exec(sql);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message;
  }
  // Rows are inserted in the order of the vector, which decides between events with the same
  // created_at.
  void queue(const std::vector<QueuedEvent>& events) {
    auto guard = database().lock();
    for (const auto& e : events) {
      // ?6 fills occurred_at, created_at and updated_at alike. The hash is "h-" and the id, so a
      // test can rewrite it to stand for a changed payload.
      auto st = guard.conn().prepare(
          "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
          "payload_hash, payload_json, status, created_at, updated_at, next_retry_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '{}', ?8, ?6, ?6, ?9)");
      ASSERT_TRUE(st.ok());
      st->bind(1, e.id).bind(2, e.empresa_id).bind(3, e.device).bind(4, e.entity).bind(5, e.type);
      st->bind(6, e.created_at).bind(7, "h-" + e.id).bind(8, e.status).bind(9, e.next_retry_at);
      ASSERT_TRUE(st->run().ok()) << e.id;
    }
  }
  // Selects without reserving, so the rows stay as they were. A failed selection is recorded and
  // gives an empty list.
  std::vector<std::string> selected_ids() {
    auto guard = database().lock();
    auto rows = sync_outbox::select_outbox_candidates(guard.conn(), 1, kDesktop, kNow);
    EXPECT_TRUE(rows.ok()) << rows.error().message;
    std::vector<std::string> ids;
    if (rows.ok()) {
      for (const auto& r : *rows) ids.push_back(r.event_id);
    }
    return ids;
  }
  // This one writes: expired transfers go back to pending before the count. -1 can't be a count,
  // so a failure never passes for an expected number.
  std::int64_t recover_and_count() {
    auto guard = database().lock();
    auto n = sync_outbox::recover_and_count_outbox(guard.conn(), 1, kDesktop, kNow);
    EXPECT_TRUE(n.ok()) << n.error().message;
    return n.ok() ? *n : -1;
  }
  // The column name is pasted into the statement and only the id is bound. Numbers come back as
  // text, so attempts compare with "1", and NULL reads as "NULL", which keeps it apart from an
  // empty string.
  std::string column(const std::string& id, const std::string& name) {
    auto guard = database().lock();
    auto st = guard.conn().prepare("SELECT COALESCE(" + name + ", 'NULL') FROM sync_events WHERE event_id = ?1");
    st->bind(1, id);
    return st->step().value() ? st->text(0) : "<no row>";
  }
};

// Events made with the defaults share one entity and one created_at, so their order is that of
// insertion. The device, company and retry time are set on the returned value.
inline QueuedEvent ev(std::string id, std::string type, std::string status = "pending",
               std::string created_at = "2026-05-01T10:00:00+00:00", std::string entity = "ent-1") {
  QueuedEvent e;
  e.id = std::move(id);
  e.type = std::move(type);
  e.status = std::move(status);
  e.created_at = std::move(created_at);
  e.entity = std::move(entity);
  return e;
}

}  // namespace mq::testing
