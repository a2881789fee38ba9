// The open-shift check, the frontier's drain and the requeue of dismissed
// shift events, on the caller's connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/company/sales_channels/sales_channels.hpp"
#include "commands/sync/sales_channel_handoff/handoff_fixture.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

namespace handoff = sales_channel_handoff;
using Ids = std::vector<std::string>;

// Exercises the adoption's database functions directly, without the cloud: whether shifts are
// closed, which events form a frontier, whether it has drained, and which dismissed events go back
// to pending. The tests hold the database lock themselves and pass its connection in, so extra
// statements in the same scope go through that connection too. The frontier and the prepared
// marker in app_meta link the parts: the requeue works from the frontiers of prepared adoptions
// and refuses when one is missing. Boxes and events are written as rows, with one differing column
// per case to show what decides.
class HandoffFrontierTest : public HandoffFixture {
 protected:
  // A company-wide adoption of warehouse 5 requiring this device, prepared,
  // with `frontier` stored.
  void prepared_adoption(const char* request_id, const char* frontier) {
    json::Json pending = change(request_id);
    pending["adoption"] = true;
    store_channels(channels(json::Json::array({entry(5, pending)})));
    meta(std::string("channel_ack:") + request_id + ":prepared", "1");
    // A null frontier leaves the row out altogether, which is not the same as storing an empty
    // list.
    if (frontier) meta(std::string("channel_frontier:") + request_id, frontier);
  }
  // Loads the configuration and requeues on one connection under one lock. changed is written on
  // success only, so a caller should give it a starting value; a missing configuration is reported
  // apart from a load error.
  std::string requeue(std::int64_t* changed = nullptr) {
    auto guard = database().lock();
    const auto loaded = sales_channels::load_sales_channels_config(RequestCtx::local(), guard.conn());
    if (!loaded.ok()) return loaded.error().message;
    const auto& config = *loaded;
    if (!config) return "no config";
    auto done = handoff::reset_sync_event_for_retry(guard.conn(), *config, 7, kHandoffDevice, kHandoffNow);
    if (!done.ok()) return done.error().message;
    if (changed) *changed = *done;
    return "";
  }
};

TEST_F(HandoffFrontierTest, OnlyARelevantOpenBoxKeepsTheShiftsOpen) {
  struct Case {
    const char* label;
    const char* box_sql;  // inserted for company 7, warehouse 3 unless it says otherwise
    bool ordinary_change_closed;
    bool company_wide_closed;
  };
  // A box counts as open when its status is 0 and neither closed_at nor deleted_at is set; the
  // last row shows that closed_at is enough to close it whatever the status says. The warehouse
  // matters to an ordinary change but not to a company-wide one, hence the second row's true and
  // false.
  const Case cases[] = {
      {"no box", nullptr, true, true},
      {"open box in another warehouse", "3, 0, NULL, NULL", true, false},
      {"open box in the warehouse", "5, 0, NULL, NULL", false, false},
      {"closed box", "5, 1, 'y', NULL", true, true},
      {"deleted box", "5, 0, NULL, 'y'", true, true},
      {"status open but closed_at set", "5, 0, 'y', NULL", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Also removes the other company's box from the previous pass, so the same ids can be inserted
    // again.
    run_sql("DELETE FROM boxes_local WHERE 1");
    if (c.box_sql) {
      // box_sql supplies warehouse_id, status, closed_at and deleted_at, in that order; the fixed
      // 3 before it is the user.
      run_sql(std::string("INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, status, closed_at, "
                          "deleted_at, opened_at, created_at) VALUES ('b', 7, 3, ") +
              c.box_sql + ", 'x', 'x')");
    }
    // Always there, in the very warehouse being asked about, so a check that forgot the company
    // would report the shifts as open even in the "no box" case.
    run_sql("INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
            "VALUES ('other-company', 8, 3, 5, 'x', 'x')");
    auto guard = database().lock();
    // The last argument widens the check from warehouse 5 to the whole company.
    EXPECT_EQ(handoff::cash_shifts_closed(guard.conn(), 7, 5, false).value(), c.ordinary_change_closed);
    EXPECT_EQ(handoff::cash_shifts_closed(guard.conn(), 7, 5, true).value(), c.company_wide_closed);
  }
}

TEST_F(HandoffFrontierTest, TheFrontierListsUnacceptedEventsOfEveryDeviceAndDrainsOnlyWhenAllAreAccepted) {
  event("e1", "sale.created", "synced");
  event("e2", "sale.created", "pending", "otro-equipo");
  // Dismissed means the cloud never accepted it, so it belongs in the frontier beside the pending
  // one.
  event("e3", "box.closed", "dismissed");
  event("e4", "sale.created", "pending", kHandoffDevice, 8);
  event("e5", "sale.created", "applied");
  auto guard = database().lock();
  db::Conn& c = guard.conn();
  // e1 and e5 are accepted and e4 is another company's. e2 stays although another device made it,
  // because the list goes by company, not by device.
  EXPECT_EQ(handoff::list_unaccepted_event_ids(c, 7).value(), (Ids{"e2", "e3"}));
  // With false the result is empty and nothing is kept: the next call for the same request "r"
  // would otherwise return that empty list instead of e2 and e3.
  EXPECT_EQ(handoff::capture_frontier(c, "r", 7, false, kHandoffNow).value(), Ids{});
  EXPECT_EQ(handoff::capture_frontier(c, "r", 7, true, kHandoffNow).value(), (Ids{"e2", "e3"}));
  struct Case {
    const char* label;
    Ids frontier;
    bool drained;
  };
  // Drained means that each listed id has a row with an accepted status. A missing row therefore
  // holds the drain back, as it proves nothing, while an empty list is drained at once.
  const Case cases[] = {
      {"empty", {}, true},
      {"accepted ones", {"e1", "e5"}, true},
      {"one pending", {"e1", "e2"}, false},
      {"dismissed is not accepted", {"e3"}, false},
      {"a row that is gone", {"e1", "gone"}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    EXPECT_EQ(handoff::frontier_drained(c, k.frontier).value(), k.drained);
  }
  // An outbox that cannot be read is an error, not a frontier still draining.
  ASSERT_TRUE(db::execute(c, "", "ALTER TABLE sync_events RENAME TO sync_events_away").ok());
  EXPECT_FALSE(handoff::frontier_drained(c, {"e1"}).ok());
  // The table has to be back before the last check, so that its error can come only from the
  // stored row and not from an unreadable outbox.
  ASSERT_TRUE(db::execute(c, "", "ALTER TABLE sync_events_away RENAME TO sync_events").ok());
  // Not parseable as a list of texts: the stored row is never replaced.
  ASSERT_TRUE(db::execute(c, "", "INSERT INTO app_meta(key,value,updated_at) VALUES('channel_frontier:bad','[1]','x')")
                  .ok());
  EXPECT_FALSE(handoff::capture_frontier(c, "bad", 7, true, kHandoffNow).ok());
}

TEST_F(HandoffFrontierTest, TheRequeueReturnsOnlyThisDevicesDismissedShiftEvents) {
  // Two of these six qualify. Each of the others misses one condition: the type, the status, the
  // device or a place in the frontier.
  event("closed-dismissed", "box.closed", "dismissed");
  event("opened-skipped", "box.opened", "skipped");
  event("sale-dismissed", "sale.created", "dismissed");
  event("closed-failed", "box.closed", "failed");
  event("closed-other-device", "box.closed", "dismissed", "otro-equipo");
  event("closed-outside", "box.closed", "dismissed");
  // Lists everything but closed-outside, which is otherwise identical to closed-dismissed and so
  // tests membership alone.
  prepared_adoption("r1", R"(["closed-dismissed","opened-skipped","sale-dismissed","closed-failed",)"
                          R"("closed-other-device"])");
  std::int64_t changed = 0;
  EXPECT_EQ(requeue(&changed), "");
  EXPECT_EQ(changed, 2);
  // Requeued rows go back to 0 attempts with the passed time as updated_at; the rest keep the 3
  // attempts and the 'x' they were inserted with, so a needless write would show.
  EXPECT_EQ(dump("SELECT event_id || ' ' || status || ' ' || attempts || ' ' || COALESCE(error_message,'-') || ' ' "
                 "|| updated_at FROM sync_events ORDER BY event_id"),
            (Ids{"closed-dismissed pending 0 - 2026-02-10T09:00:00+00:00", "closed-failed failed 3 - x",
                 "closed-other-device dismissed 3 - x", "closed-outside dismissed 3 - x",
                 "opened-skipped pending 0 - 2026-02-10T09:00:00+00:00", "sale-dismissed dismissed 3 - x"}));
}

TEST_F(HandoffFrontierTest, TheAdoptionStateJoinsPreparedFrontiersAndFailsWithoutOne) {
  struct Case {
    const char* label;
    const char* prepared;  // value of r1's prepared marker; none when null
    const char* frontier;
    std::string result;  // the ids joined by blanks (r2 adds "a" and "c"), or the error
  };
  // In the first case r1 gives b, a, b and r2 gives c, a; the union comes back sorted and without
  // repeats as "a b c". A marker other than "1" counts as not prepared, so r1's z is left out. A
  // prepared adoption without its frontier is an error, not an empty contribution.
  const Case cases[] = {
      {"prepared", "1", R"(["b","a","b"])", "a b c"},
      {"marker not 1", "0", R"(["z"])", "a c"},
      {"not prepared", nullptr, R"(["z"])", "a c"},
      {"prepared without its frontier", "1", nullptr, "Falta el registro original de las operaciones por sincronizar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    run_sql("DELETE FROM app_meta WHERE key LIKE 'channel_%'");
    json::Json second = change("r2");
    second["adoption"] = true;
    json::Json first = change("r1");
    first["adoption"] = true;
    store_channels(channels(json::Json::array({entry(5, first), entry(6, second)})));
    // r2 is prepared with its frontier in every case, so the failing one shows that a single gap
    // fails the whole result rather than returning r2's ids.
    meta("channel_ack:r2:prepared", "1");
    meta("channel_frontier:r2", R"(["c","a"])");
    if (c.prepared) meta("channel_ack:r1:prepared", c.prepared);
    if (c.frontier) meta("channel_frontier:r1", c.frontier);
    auto guard = database().lock();
    // Both value() calls are needed: the outer one opens the result, the inner one the optional
    // configuration.
    const auto config = sales_channels::load_sales_channels_config(RequestCtx::local(), guard.conn()).value().value();
    const auto ids = sales_channels::load_warehouse_adoption_state(guard.conn(), config, 7, kHandoffDevice);
    std::string joined;
    if (ids.ok()) {
      for (const auto& id : *ids) joined += (joined.empty() ? "" : " ") + id;
    } else {
      joined = ids.error().message;
    }
    EXPECT_EQ(joined, c.result);
    // The requeue fails with the same text and changes nothing.
    if (!ids.ok()) {
      EXPECT_EQ(handoff::reset_sync_event_for_retry(guard.conn(), config, 7, kHandoffDevice, kHandoffNow)
                    .error()
                    .message,
                c.result);
      // The refusal must not leave a transaction open on the shared connection.
      EXPECT_FALSE(guard.conn().in_transaction());
    }
  }
}

}  // namespace
}  // namespace mq::testing
