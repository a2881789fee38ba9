// The stored update state: the cloud's update block, the LAN server's
// report, and the answer the page offers an update from.
#include <gtest/gtest.h>

#include "commands/support/update_checks/operations.hpp"
#include "core/db/database.hpp"
#include "db/queries/meta_queries.hpp"
#include "support/app_fixture.hpp"
#include "support/table_dump.hpp"

namespace mq {
namespace {

// Follows the update state through its two writers and its one reader. store_update_info takes the
// cloud's update block and persist_lan_update_state the LAN server's report; both write app_meta
// keys, which get_update_state combines with the running version and the rollback blacklist. Tests
// check the raw keys through meta and the page's answer through state, because a value can be
// stored as an empty text and still read as null. No update server is involved.
class UpdateStateTest : public testing::AppFixture {
 protected:
  void set_meta(std::string_view key, std::string_view value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::set_meta_value(guard.conn(), key, value).ok());
  }
  // Turns a read that is not ok into nullopt, which lets tests tell an absent key from one stored
  // as empty text.
  std::optional<std::string> meta(std::string_view key) {
    auto guard = database().lock();
    auto value = db::get_meta_value(guard.conn(), key);
    return value.ok() ? std::optional<std::string>(value.value()) : std::nullopt;
  }
  // Calls the function directly, as no command is needed to feed it, and hands over the lock guard
  // itself. The guard ends with the helper, so the reads that follow can take the lock.
  void store(const json::Json& answer) {
    auto guard = database().lock();
    auto stored = store_update_info(guard, answer);
    ASSERT_TRUE(stored.ok()) << stored.error().message;
  }
  std::string state() {
    const auto answer = call("get_update_state");
    EXPECT_TRUE(answer.ok);
    return answer.json;
  }
};

TEST_F(UpdateStateTest, CloudAnswerWithoutUpdateBlockWritesNothing) {
  // A null block and a missing one must behave alike. Both answers run on the same database, so
  // the second also confirms that the first left nothing.
  for (const json::Json& answer : {json::Json{{"update", nullptr}}, json::Json{{"other", 1}}}) {
    store(answer);
    // Not even the time of the check may be written, or the state would look as if the cloud had
    // reported on updates.
    EXPECT_EQ(meta("update_checked_at"), std::nullopt);
    EXPECT_EQ(meta("update_mandatory"), std::nullopt);
  }
}

TEST_F(UpdateStateTest, EmptyUpdateBlockStoresEmptyTextsAndReadsAsNoUpdate) {
  // An empty object is a block that is present, unlike null: its missing fields are stored as
  // empty texts and the check time is written.
  store(json::Json{{"update", json::Json::object()}});
  for (const char* key : {"update_latest_version", "update_min_supported_version", "update_manifest_url",
                          "update_notes_url"}) {
    EXPECT_EQ(meta(key), "") << key;
  }
  EXPECT_EQ(meta("update_mandatory"), "0");
  EXPECT_NE(meta("update_checked_at").value_or(""), "");
  // With an empty latest version the answer falls back to the running 0.3.124, so nothing is
  // offered, and the empty notes address reads as null.
  EXPECT_EQ(state(),
            R"({"current_version":"0.3.124","latest_version":"0.3.124","mandatory":false,)"
            R"("update_available":false,"notes_url":null,"server_version":null})");
}

TEST_F(UpdateStateTest, OnlyTheJsonValueTrueIsMandatory) {
  struct Case {
    const char* label;
    json::Json mandatory;
    const char* stored;
  };
  // The true case comes first and stores 1, so the two later cases also show that a mandatory mark
  // is overwritten with 0 and does not linger.
  const Case cases[] = {{"true", true, "1"}, {"text true", "true", "0"}, {"number 1", 1, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    store(json::Json{{"update", {{"latest_version", "0.3.130"}, {"mandatory", c.mandatory},
                                 {"notes_url", "https://notas"}, {"manifest_url", "https://m"},
                                 {"min_supported_version", "0.3.100"}}}});
    EXPECT_EQ(meta("update_mandatory"), c.stored);
    EXPECT_EQ(meta("update_latest_version"), "0.3.130");
    EXPECT_EQ(meta("update_min_supported_version"), "0.3.100");
    EXPECT_EQ(meta("update_manifest_url"), "https://m");
  }
}

TEST_F(UpdateStateTest, LatestVersionAgainstRunningAndBlacklistedVersions) {
  struct Case {
    const char* label;
    const char* latest;       // nullptr: not stored
    const char* blacklisted;  // nullptr: not stored
    const char* answer_start;
  };
  // A latest version at or below the blacklisted one is hidden and answers null: 0.3.125 is hidden
  // by 0.3.125 and by 0.3.200, but offered when 0.3.124 is blacklisted. That differs from having
  // nothing newer (older, blank or absent), where the answer names the running version.
  const Case cases[] = {
      {"newer, no blacklist", "0.3.130", nullptr,
       R"({"current_version":"0.3.124","latest_version":"0.3.130","mandatory":false,"update_available":true)"},
      {"blacklisted the same", "0.3.125", "0.3.125",
       R"({"current_version":"0.3.124","latest_version":null,"mandatory":false,"update_available":false)"},
      {"blacklisted above", "0.3.125", "0.3.200",
       R"({"current_version":"0.3.124","latest_version":null,"mandatory":false,"update_available":false)"},
      {"blacklisted below", "0.3.125", "0.3.124",
       R"({"current_version":"0.3.124","latest_version":"0.3.125","mandatory":false,"update_available":true)"},
      {"older", "0.3.120", nullptr,
       R"({"current_version":"0.3.124","latest_version":"0.3.124","mandatory":false,"update_available":false)"},
      {"blank", "  ", nullptr,
       R"({"current_version":"0.3.124","latest_version":"0.3.124","mandatory":false,"update_available":false)"},
      {"none", nullptr, nullptr,
       R"({"current_version":"0.3.124","latest_version":"0.3.124","mandatory":false,"update_available":false)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      auto guard = database().lock();
      // Clears what the previous case stored, so that nullptr in the table really means an absent
      // key.
      ASSERT_TRUE(guard.conn().exec("DELETE FROM app_meta WHERE key LIKE 'update_%' OR key LIKE 'rollback_%'").ok());
    }
    if (c.latest) set_meta("update_latest_version", c.latest);
    if (c.blacklisted) set_meta("rollback_blacklisted_version", c.blacklisted);
    // Only the start of the answer is compared, up to update_available; the notes address and the
    // server version are left to other tests.
    EXPECT_EQ(state().substr(0, std::string_view(c.answer_start).size()), c.answer_start);
  }
}

TEST_F(UpdateStateTest, OnlyTheTextOneIsMandatory) {
  // The " 1" case shows that the stored text is compared as it is, without trimming.
  for (const char* stored : {"true", "yes", " 1"}) {
    set_meta("update_mandatory", stored);
    EXPECT_NE(state().find(R"("mandatory":false)"), std::string::npos) << stored;
  }
  set_meta("update_mandatory", "1");
  EXPECT_NE(state().find(R"("mandatory":true)"), std::string::npos);
}

TEST_F(UpdateStateTest, LanServerReportIsPersisted) {
  // The blanks around both versions must not reach the stored state: "  0.3.140 " is read back as
  // 0.3.140.
  auto answer = call("persist_lan_update_state", {{"latestVersion", "  0.3.140 "}, {"mandatory", true},
                                                  {"notesUrl", "https://notas/140"},
                                                  {"serverVersion", " 0.3.139"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(state(),
            R"({"current_version":"0.3.124","latest_version":"0.3.140","mandatory":true,)"
            R"("update_available":true,"notes_url":"https://notas/140","server_version":"0.3.139"})");

  // Blank versions keep what is stored; an empty notes address is stored and reads as none.
  answer = call("persist_lan_update_state",
                {{"latestVersion", " "}, {"mandatory", false}, {"notesUrl", ""}, {"serverVersion", nullptr}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // A blank and a null version both leave the earlier value, while the empty notes address does
  // replace the earlier one.
  EXPECT_EQ(meta("update_latest_version"), "0.3.140");
  EXPECT_EQ(meta("lan_server_version"), "0.3.139");
  EXPECT_EQ(meta("update_notes_url"), "");
  EXPECT_EQ(state(),
            R"({"current_version":"0.3.124","latest_version":"0.3.140","mandatory":false,)"
            R"("update_available":true,"notes_url":null,"server_version":"0.3.139"})");

  // Without notesUrl the stored address stays.
  set_meta("update_notes_url", "https://antes");
  // Absent and empty differ for the notes address: leaving the key out keeps the stored text,
  // sending "" overwrites it. The versions may be left out as well.
  ASSERT_TRUE(call("persist_lan_update_state", {{"mandatory", false}}).ok);
  EXPECT_EQ(meta("update_notes_url"), "https://antes");
}

// Each report is stored whole: a key that cannot be written leaves the
// earlier ones of the same report unwritten too.
TEST_F(UpdateStateTest, AFailedWriteLeavesTheStoredStateAsItWas) {
  set_meta("update_latest_version", "0.3.130");
  // Taken after the starting value is stored and before the trigger exists, so it is the exact
  // state to which a failed report must return.
  const auto before = testing::table_dump(database(), {"app_meta"});
  {
    auto guard = database().lock();
    // RAISE(ABORT) undoes only the statement that fired the trigger, not earlier statements of the
    // same transaction. Keys written before update_checked_at would therefore remain unless the
    // whole report is rolled back. The trigger's text also ends up in the error message.
    ASSERT_TRUE(guard.conn()
                    .exec("CREATE TRIGGER t BEFORE INSERT ON app_meta WHEN NEW.key = 'update_checked_at' "
                          "BEGIN SELECT RAISE(ABORT, 'lleno'); END")
                    .ok());
  }
  const auto answer = call("persist_lan_update_state", {{"latestVersion", "0.3.140"}, {"mandatory", true},
                                                        {"notesUrl", "https://notas"}, {"serverVersion", "0.3.139"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Error guardando el estado de actualización: lleno\"");
  // The whole table is compared, so a leftover from any key of the report would show.
  EXPECT_EQ(testing::table_dump(database(), {"app_meta"}), before);

  // The cloud's path must keep the same promise, with the trigger still in place. The lock is
  // taken only now, after the command has finished.
  auto guard = database().lock();
  const auto stored = store_update_info(guard, json::Json{{"update", {{"latest_version", "0.3.150"}}}});
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().message, "Error guardando el estado de actualización: lleno");
  // Still the value from the start of the test: neither 0.3.140 from the report nor 0.3.150 from
  // the cloud was kept.
  EXPECT_EQ(testing::value(guard.conn(), "SELECT value FROM app_meta WHERE key = 'update_latest_version'"), "0.3.130");
}

}  // namespace
}  // namespace mq
