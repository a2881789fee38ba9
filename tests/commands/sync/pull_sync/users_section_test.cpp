// The desktop users and cash accounts sections of a pull page, applied on the
// migrated schema inside the page's transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/sync/pull_sync/pull_sync.hpp"
#include "core/db/database.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"

namespace mq::pull_sync {
namespace {

// Feeds hand-built page sections to the users and cash account appliers and reads the resulting
// rows back as text joined by bars. The fixture first stores a signed-in session for user 12 of
// company 7, which the expected rows depend on. User sections go through a helper that opens a
// transaction, applies and commits, so the rows compared are committed ones. Each helper takes the
// database lock for its own call and gives it back before the next one runs.
constexpr const char* kUsersPageTime = "2026-05-06T07:08:09+00:00";

class PulledUsersTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // Row 1 is replaced whole, so whatever session the base fixture left does not matter. The
    // pulled users carry no company of their own, yet the expected rows say 7.
    run_sql("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
            "user_email) VALUES (1, 12, 7, 't', '2026-01-01T00:00:00+00:00', 'Ana', 'a@b.ec')");
  }

  void run_sql(const std::string& sql) {
    auto guard = database().lock();
    testing::exec(guard.conn(), sql);
  }

  std::vector<std::string> dump(const std::string& sql) {
    auto guard = database().lock();
    return testing::rows(guard.conn(), sql);
  }

  // Returns "ok" or the message of the step that failed, so an ASSERT_EQ on it prints the reason.
  // The guard is declared before the transaction and so outlives it; on an applier error the
  // function returns without reaching the commit.
  std::string apply_users(const json::Json& section) {
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return tx.error().message;
    const json::Json changes = {{"desktop_users", section}};
    // The page time passed here is what ends up in updated_at of the rows written.
    auto applied = apply_pulled_desktop_users(guard.conn(), changes, kUsersPageTime);
    if (!applied.ok()) return applied.error().message;
    return tx->commit("Error guardando la prueba").ok() ? "ok" : "commit failed";
  }
};

// Covers the update path: name and updated_at follow the page, while role, phone, cloud_user_id
// and the sync columns keep what the desktop put there.
TEST_F(PulledUsersTest, ACashierStaysACashierAcrossPulls) {
  const json::Json page = {{"created",
                            {{{"id", 12}, {"name", "Luis"}, {"email", "l@x.ec"}, {"pin_hash", "$2b$h"},
                              {"pin_lookup", "lk"}, {"is_active", true}}}}};
  ASSERT_EQ(apply_users(page), "ok");
  // Desktop-side facts the cloud does not send.
  run_sql("UPDATE desktop_users SET role = 'cashier', phone = '099', cloud_user_id = 55, sync_state = 'synced', "
          "synced_at = '2026-02-02T00:00:00+00:00' WHERE remote_id = 12");
  json::Json renamed = page;
  renamed["created"][0]["name"] = "Luis P.";
  ASSERT_EQ(apply_users(renamed), "ok");
  // The same page again: a repeated pull must give the same row as a single one, with no column
  // falling back to a default.
  ASSERT_EQ(apply_users(renamed), "ok");
  EXPECT_EQ(dump("SELECT name, role, phone, cloud_user_id, sync_state, synced_at, is_active, updated_at "
                 "FROM desktop_users WHERE remote_id = 12"),
            std::vector<std::string>{
                "Luis P.|cashier|099|55|synced|2026-02-02T00:00:00+00:00|1|2026-05-06T07:08:09+00:00"});
}

TEST_F(PulledUsersTest, FieldsDefaultsAndDeletion) {
  ASSERT_EQ(apply_users({{"created",
                          {{{"id", 20}, {"is_active", 0}, {"orders_context", {{"b", 1}, {"a", 2}}}},
                           {{"id", 21}, {"is_active", false}, {"email", 5}, {"user_type", "admin"}},
                           {{"id", 22}, {"name", "Borrar"}}}},
                         {"deleted", json::Json::array()}}),
            "ok");
  // Row 20 shows that the number 0 stores is_active 0 and that the context keeps its key order, b
  // before a. Row 21 shows that the boolean false stores 1, like an absent flag, and that a
  // numeric email is stored as a missing one is. A missing user_type stays NULL, while a missing
  // name or email does not.
  EXPECT_EQ(dump("SELECT remote_id, empresa_id, name, email, user_type, pin_hash, pin_lookup, is_active, "
                 "orders_context_json FROM desktop_users WHERE remote_id IN (20, 21, 22) ORDER BY remote_id"),
            (std::vector<std::string>{"20|7|||NULL|||0|{\"b\":1,\"a\":2}", "21|7|||admin|||1|NULL",
                                      "22|7|Borrar||NULL|||1|NULL"}));
  // Only the whole number 22 deletes. The text "21" and the fractional 20.0 are passed over
  // without failing the section, so rows 20 and 21 remain.
  ASSERT_EQ(apply_users({{"deleted", {22, "21", 20.0}}}), "ok");
  EXPECT_EQ(dump("SELECT remote_id FROM desktop_users WHERE remote_id IN (20, 21, 22) ORDER BY remote_id"),
            (std::vector<std::string>{"20", "21"}));
}

// The lookup key a sign-in stored stays while the cloud sends the same PIN
// hash without a key of its own; a key sent, or a new hash, replaces it.
TEST_F(PulledUsersTest, AStoredLookupKeyStaysWhileThePinHashIsTheSame) {
  struct Case {
    const char* label;
    // Holds only the PIN fields under test; the loop adds the id and the name.
    json::Json user;
    const char* lookup;
  };
  // The stored row has hash "$2b$h" and key "lk-guardada". Null and empty keys count as no key, so
  // the stored one survives them while the hash matches. An absent hash is not taken as the same
  // hash: in the last case the stored key does not survive.
  const Case cases[] = {
      {"same hash, no key", {{"pin_hash", "$2b$h"}}, "lk-guardada"},
      {"same hash, key null", {{"pin_hash", "$2b$h"}, {"pin_lookup", nullptr}}, "lk-guardada"},
      {"same hash, key empty", {{"pin_hash", "$2b$h"}, {"pin_lookup", ""}}, "lk-guardada"},
      {"same hash, a key", {{"pin_hash", "$2b$h"}, {"pin_lookup", "lk-nueva"}}, "lk-nueva"},
      {"new hash, no key", {{"pin_hash", "$2b$otro"}}, ""},
      {"new hash, a key", {{"pin_hash", "$2b$otro"}, {"pin_lookup", "lk-nueva"}}, "lk-nueva"},
      {"no hash, no key", json::Json::object(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts the stored hash and key back before each case, since the case before may have replaced
    // them.
    run_sql("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, is_active, "
            "updated_at) VALUES (12, 7, 'Luis', '$2b$h', 'lk-guardada', 1, 'x')");
    json::Json user = c.user;
    user["id"] = 12;
    user["name"] = "Luis";
    ASSERT_EQ(apply_users({{"created", json::Json::array({user})}}), "ok");
    EXPECT_EQ(dump("SELECT pin_lookup FROM desktop_users WHERE remote_id = 12"), std::vector<std::string>{c.lookup});
  }
}

TEST_F(PulledUsersTest, OrdersContextsReachTheSessionOnlyForTheSignedInUser) {
  // Both users must have rows first, because the later sections carry contexts only. User 12 is
  // the one signed in; 13 is not.
  ASSERT_EQ(apply_users({{"created", {{{"id", 12}, {"name", "Ana"}}, {{"id", 13}, {"name", "Eva"}}}}}), "ok");
  run_sql("UPDATE auth_session SET orders_context_json = 'old' WHERE id = 1");
  // The keys are user ids as text. " 12 " is accepted with its blanks, "x" is no id and is
  // skipped, and the value for 13 is not an object, so that user's column stays NULL. None of
  // these fails the section.
  ASSERT_EQ(apply_users({{"orders_contexts",
                          {{" 12 ", {{"pos", true}}}, {"x", {{"pos", true}}}, {"13", "no es objeto"}}}}),
            "ok");
  EXPECT_EQ(dump("SELECT remote_id, orders_context_json FROM desktop_users WHERE remote_id IN (12, 13) "
                 "ORDER BY remote_id"),
            (std::vector<std::string>{"12|{\"pos\":true}", "13|NULL"}));
  EXPECT_EQ(dump("SELECT orders_context_json FROM auth_session"), std::vector<std::string>{"{\"pos\":true}"});

  // A valid context for user 13 must leave the session with the one user 12 received.
  ASSERT_EQ(apply_users({{"orders_contexts", {{"13", {{"pos", false}}}}}}), "ok");
  EXPECT_EQ(dump("SELECT orders_context_json FROM auth_session"), std::vector<std::string>{"{\"pos\":true}"});
}

// Box b1 is remote id 100 and b2 is 200; both start without an account.
TEST_F(PulledUsersTest, CashAccountsByBoxRemoteId) {
  run_sql("INSERT INTO boxes_local (local_id, remote_id, empresa_id, user_id, warehouse_id, opened_at, created_at) "
          "VALUES ('b1', 100, 7, 12, 1, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00'), "
          "('b2', 200, 7, 12, 1, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')");
  struct Case {
    const char* what;
    json::Json cash_accounts;
    std::vector<std::string> expected;
  };
  // The cases build on each other, so their order matters: the first gives b1 account 5, the
  // second gives b2 account 6, and the last three must leave "b1|5" and "b2|6" alone. A null
  // account does not clear the 5 already stored, and the text "100" does not match box 100.
  const Case cases[] = {
      {"the value itself as a list", json::Json::array({{{"box_id", 100}, {"account_id", 5}}}), {"b1|5", "b2|NULL"}},
      {"an object through created", {{"created", {{{"box_id", 200}, {"account_id", 6}}}}}, {"b1|5", "b2|6"}},
      {"null account skipped", json::Json::array({{{"box_id", 100}, {"account_id", nullptr}}}), {"b1|5", "b2|6"}},
      {"text ids skipped", json::Json::array({{{"box_id", "100"}, {"account_id", 9}}}), {"b1|5", "b2|6"}},
      {"an unknown box changes nothing", json::Json::array({{{"box_id", 300}, {"account_id", 9}}}), {"b1|5", "b2|6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The inner block gives the lock back before dump takes it again.
      auto guard = database().lock();
      const json::Json changes = {{"cash_accounts", c.cash_accounts}};
      ASSERT_TRUE(apply_pulled_cash_accounts(guard.conn(), changes).ok());
    }
    EXPECT_EQ(dump("SELECT local_id, account_id FROM boxes_local WHERE local_id IN ('b1', 'b2') ORDER BY local_id"),
              c.expected);
  }
}

}  // namespace
}  // namespace mq::pull_sync
