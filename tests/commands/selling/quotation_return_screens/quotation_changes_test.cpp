// Deleting a quotation and marking it billed through the command road: the
// deletion withdraws only a creation event the cloud cannot have seen, and a
// deleted quotation is neither listed, loaded, deleted nor billed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/query.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

using json::Json;

// Stores quotations by plain SQL, changes them through the commands and reads the tables back. The
// session belongs to user 7 of company 1 on device 'dev-a', and quotations_delete is enabled.
// store_offline names each event after its quotation, which is how event_status finds it again.
// Each helper gives the database lock back when it returns, so none is held while a command runs.
class QuotationChangesTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    exec("INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
         "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@x'); "
         "INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('quotations_delete', 1); "
         "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-a', 'x')");
  }
  // The fatal assertion leaves only this helper: after a failed statement the calling test goes on
  // with whatever is stored.
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // A failed query is recorded against the test and answers nullopt, so the caller's comparison
  // with an expected text fails as well.
  std::optional<std::string> text_of(const std::string& sql) {
    auto guard = database().lock();
    auto value = db::query_value<std::string>(guard.conn(), "", sql);
    EXPECT_TRUE(value.ok()) << sql;
    return value.ok() ? *value : std::nullopt;
  }
  // A quotation made offline on this device, with its untried event.
  void store_offline(const std::string& id) {
    // created_at and updated_at are both 'c', which is what lets the "touched" case count as a
    // change by setting updated_at to 'd'. The columns for status, attempts and remote id are left
    // to the table's defaults.
    exec("INSERT INTO quotations (local_id, empresa_id, user_id, warehouse_id, client_id, date, created_at, "
         "updated_at) VALUES ('" + id + "', 1, 7, 3, 0, 'd', 'c', 'c'); "
         "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
         "payload_hash, payload_json, created_at, updated_at) VALUES ('ev-" + id + "', 1, 'dev-a', '" + id +
         "', 'quotation.created', 'c', 'h', '{\"quotation\":{}}', 'c', 'c')");
  }
  // "?" equals no status used here, so an event whose status cannot be read fails the comparison
  // instead of passing as pending.
  std::string event_status(const std::string& id) {
    return text_of("SELECT status FROM sync_events WHERE event_id = 'ev-" + id + "'").value_or("?");
  }
};

// Each case after the first spoils one condition of the withdrawal. The event must then keep the
// status it had, while the quotation is deleted all the same.
TEST_F(QuotationChangesTest, DeletionWithdrawsOnlyAnUntouchedCreationEvent) {
  struct Case {
    const char* name;
    std::string change;  // SQL run after the quotation is stored; q names it
    std::string status;
  };
  // "already failed" expects failed because its own change set that status; the other spoiled
  // cases keep pending. The last two take away the device's identity, so the event can no longer
  // be shown to be this device's own.
  const std::vector<Case> cases = {
      {"untouched", "", "dismissed"},
      {"tried once", "UPDATE sync_events SET attempts = 1 WHERE local_entity_id = 'q'", "pending"},
      {"already failed", "UPDATE sync_events SET status = 'failed' WHERE local_entity_id = 'q'", "failed"},
      {"attempt time", "UPDATE sync_events SET last_attempt_at = 'c' WHERE local_entity_id = 'q'", "pending"},
      {"answered", "UPDATE sync_events SET remote_id = 4 WHERE local_entity_id = 'q'", "pending"},
      {"retry planned", "UPDATE sync_events SET next_retry_at = 'c' WHERE local_entity_id = 'q'", "pending"},
      {"touched", "UPDATE sync_events SET updated_at = 'd' WHERE local_entity_id = 'q'", "pending"},
      {"another device", "UPDATE sync_events SET device_id = 'dev-b' WHERE local_entity_id = 'q'", "pending"},
      {"mapped", "INSERT INTO remote_mappings VALUES ('q', 9, 'quotation', 1, 'x')", "pending"},
      {"cash reservation",
       "UPDATE sync_events SET payload_json = '{\"cash_reservation\":null}' WHERE local_entity_id = 'q'",
       "pending"},
      {"payload not json", "UPDATE sync_events SET payload_json = 'nope' WHERE local_entity_id = 'q'", "pending"},
      {"wire event", "INSERT INTO cash_cycle_wire_events VALUES ('ev-q', 1, '{}')", "pending"},
      {"quotation synced", "UPDATE quotations SET sync_status = 'synced' WHERE local_id = 'q'", "pending"},
      {"quotation has a cloud id", "UPDATE quotations SET remote_id = 3 WHERE local_id = 'q'", "pending"},
      {"no device id", "DELETE FROM app_meta WHERE key = 'device_id'", "pending"},
      {"blank device id", "UPDATE app_meta SET value = '  ' WHERE key = 'device_id'", "pending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses the ids q and ev-q, so the rows of the one before must go. The device id
    // is put back because the last two cases alter it: without the row left by "no device id"
    // restored, the update of "blank device id" would touch nothing.
    exec("DELETE FROM sync_events; DELETE FROM quotations; DELETE FROM remote_mappings; "
         "DELETE FROM cash_cycle_wire_events; "
         "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_id', 'dev-a', 'x')");
    store_offline("q");
    if (!c.change.empty()) exec(c.change);
    // The answer is null whether or not the event was withdrawn, so only the tables tell the cases
    // apart.
    EXPECT_EQ(call("delete_quotation", Json{{"localId", "q"}}).json, "null");
    EXPECT_EQ(event_status("q"), c.status);
    // The deletion keeps the row and fills deleted_at; SQLite answers the test as 1.
    EXPECT_EQ(text_of("SELECT deleted_at IS NOT NULL FROM quotations WHERE local_id = 'q'"), "1");
  }
}

TEST_F(QuotationChangesTest, ADeletedQuotationIsGoneForEveryCommand) {
  store_offline("q");
  store_offline("other");
  // The session is in company 1, so this quotation is refused with the same message as one that
  // does not exist.
  exec("UPDATE quotations SET empresa_id = 2 WHERE local_id = 'other'");
  EXPECT_EQ(call("delete_quotation", Json{{"localId", "other"}}).json, "\"Cotización no encontrada.\"");
  ASSERT_EQ(call("delete_quotation", Json{{"localId", "q"}}).json, "null");
  // Taken after the one deletion that succeeds: the refused calls below must leave both tables
  // exactly like this.
  const auto after = testing::table_dump(database(), {"quotations", "sync_events"});
  EXPECT_EQ(call("delete_quotation", Json{{"localId", "q"}}).json, "\"Cotización no encontrada.\"");
  EXPECT_EQ(call("mark_quotation_billed", Json{{"quotationLocalId", "q"}, {"saleLocalId", "s1"}}).json,
            "\"Cotización no encontrada o ya eliminada\"");
  EXPECT_EQ(call("get_quotation_detail", Json{{"localId", "q"}}).json, "\"Cotización no encontrada\"");
  EXPECT_EQ(call("get_quotations", Json{{"page", 1}, {"perPage", 10}, {"search", ""}}).json,
            R"({"quotations":[],"total":0,"page":1,"per_page":10})");
  EXPECT_EQ(testing::table_dump(database(), {"quotations", "sync_events"}), after);
  // With a session this id was answered as not found; without one the missing session is reported
  // instead, so it is checked before the quotation.
  exec("DELETE FROM auth_session");
  EXPECT_EQ(call("delete_quotation", Json{{"localId", "other"}}).json, "\"Sin sesión activa.\"");
}

TEST_F(QuotationChangesTest, MarkingBilledTwiceReplacesTheSale) {
  store_offline("q");
  // The session's company is 1, yet the marking below succeeds: it goes by the quotation's id.
  exec("UPDATE quotations SET empresa_id = 5 WHERE local_id = 'q'");
  EXPECT_EQ(call("mark_quotation_billed", Json{{"quotationLocalId", "q"}, {"saleLocalId", "s1"}}).json, "null");
  EXPECT_EQ(text_of("SELECT statut || ' ' || sale_local_id FROM quotations"), "facturado s1");
  // Leaving out saleLocalId clears the sale stored by the first marking and does not keep s1. The
  // check uses IS NULL because joining a NULL with || would make the whole text NULL.
  EXPECT_EQ(call("mark_quotation_billed", Json{{"quotationLocalId", "q"}}).json, "null");
  EXPECT_EQ(text_of("SELECT statut || ' ' || (sale_local_id IS NULL) FROM quotations"), "facturado 1");
  // Billing leaves the creation event waiting, unlike a deletion.
  EXPECT_EQ(event_status("q"), "pending");
  EXPECT_EQ(call("mark_quotation_billed", Json{{"quotationLocalId", "nada"}}).json,
            "\"Cotización no encontrada o ya eliminada\"");
}

}  // namespace
}  // namespace mq
