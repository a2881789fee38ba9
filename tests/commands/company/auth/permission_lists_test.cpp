/*
 * Checks how permission rows are written for a role, which names the role lists hold, and how
 * default grants reach both the permissions table and stored LAN sessions. Replacing clears the
 * table and writes the role's list plus five names granted to every role; ensuring defaults only
 * adds what is missing. The failure tests use SQLite triggers that abort a chosen write, then
 * compare the tables with their state before the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/company/auth/auth.hpp"
#include "commands/company/auth/auth_fixture.hpp"
#include "commands/company/auth/operations.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {
namespace {

class PermissionListsTest : public AuthFixture {
 protected:
  // Takes the lock but opens no transaction; the rollback test calls replace_permissions directly,
  // inside its own.
  Result<void> replace_for(const std::string& role) {
    auto guard = database().lock();
    return auth::replace_permissions(guard, role);
  }
  void ensure_defaults() {
    auto guard = database().lock();
    auto done = auth::ensure_default_permissions(guard);
    ASSERT_TRUE(done.ok()) << done.error().message;
  }
  std::vector<std::string> granted() { return column("SELECT name FROM permissions WHERE enabled = 1"); }
  static bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

TEST_F(PermissionListsTest, EachRoleGetsItsListAndTheAlwaysGrantedNames) {
  struct Case {
    const char* role;
    std::size_t count;
    bool manages_users;
    bool manages_products;
  };
  // Each count is the role's list plus those of the five always granted names it lacks: 62 + 1 for
  // admin, 41 + 2 for supervisor, 17 + 4 for cashier. Role names are case-sensitive, and an
  // unknown or empty role ends up with as many rows as cashier.
  const Case cases[] = {
      {"admin", 63, true, true},   {"supervisor", 43, false, true}, {"cashier", 21, false, false},
      {"Admin", 21, false, false}, {"", 21, false, false},
  };
  // Replaced in this order, so each list must leave nothing of the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    ASSERT_TRUE(replace_for(c.role).ok());
    const auto names = granted();
    EXPECT_EQ(names.size(), c.count);
    // Counting all rows, not just enabled ones, shows that names outside the list are removed
    // instead of being kept with enabled = 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM permissions"), static_cast<std::int64_t>(c.count));
    EXPECT_EQ(holds(names, "users_manage"), c.manages_users);
    EXPECT_EQ(holds(names, "products_edit"), c.manages_products);
    for (const char* always : {"announcements_view", "tools_view", "tools_scale", "reaperturaCaja", "eliminarCaja"}) {
      EXPECT_TRUE(holds(names, always)) << always;
    }
    EXPECT_FALSE(holds(names, "pos_view"));  // the name is spelled with a capital P
    EXPECT_TRUE(holds(names, "Pos_view"));
  }
}

TEST_F(PermissionListsTest, RoleListsHaveTheirSizesWithoutRepeats) {
  for (const char* role : {"admin", "supervisor", "cashier"}) {
    SCOPED_TRACE(role);
    const auto list = auth::permissions_for_role(role);
    std::vector<std::string_view> sorted(list.begin(), list.end());
    std::sort(sorted.begin(), sorted.end());
    // adjacent_find only sees equal neighbours, which is why the copy is sorted first; reaching
    // the end means no name repeats.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  }
  EXPECT_EQ(auth::permissions_for_role("admin").size(), 62u);
  EXPECT_EQ(auth::permissions_for_role("supervisor").size(), 41u);
  EXPECT_EQ(auth::permissions_for_role("cashier").size(), 17u);
  // The supervisor list starts with the whole operator list.
  const auto op = auth::permissions_for_role("cashier");
  const auto sup = auth::permissions_for_role("supervisor");
  // This form of equal reads 17 entries from both lists, so the supervisor list must be at least
  // as long as the cashier one.
  EXPECT_TRUE(std::equal(op.begin(), op.end(), sup.begin()));

  const auto standalone = auth::standalone_permissions();
  // An ASSERT, because front and back below need a list that is not empty.
  ASSERT_EQ(standalone.size(), 53u);
  EXPECT_EQ(standalone.front(), "Pos_view");
  EXPECT_EQ(standalone.back(), "raffles_manage");
  // The administrator list in order, less the nine names it leaves out: the
  // shop's owner keeps `record_view`.
  const auto admin = auth::permissions_for_role("admin");
  std::vector<std::string_view> expected;
  for (std::string_view name : admin) {
    // rfind(prefix, 0) != 0 is true when the name does not start with the prefix. The filter takes
    // 62 names down to 53, and the comparison below also checks their order.
    if (name != "announcements_view" && name.rfind("work_orders_", 0) != 0 && name.rfind("vehicles_", 0) != 0 &&
        name != "sales_retention_manage") {
      expected.push_back(name);
    }
  }
  EXPECT_EQ(std::vector<std::string_view>(standalone.begin(), standalone.end()), expected);
}

TEST_F(PermissionListsTest, DefaultsLeaveExistingRowsAsTheyAre) {
  // Two of the rows exist beforehand, one of them a disabled default. Four of the five defaults
  // are added, giving 6 rows, of which 5 are enabled because tools_scale stays at 0.
  exec("DELETE FROM permissions; INSERT INTO permissions (name, enabled) VALUES ('tools_scale', 0), ('Pos_view', 1)");
  ensure_defaults();
  EXPECT_EQ(value("SELECT enabled FROM permissions WHERE name = 'tools_scale'"), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions WHERE enabled = 1"), 5);
}

TEST_F(PermissionListsTest, LanSessionsGainTheAnnouncementsOnly) {
  struct Case {
    const char* token;
    const char* stored;
    const char* after;
  };
  // Only a JSON array that lacks the name is rewritten. In t2 the space after the comma survives,
  // so the text was left alone and not parsed and written back; an object or invalid JSON is also
  // left as it is.
  const Case cases[] = {
      {"t1", R"(["Pos_view"])", R"(["Pos_view","announcements_view"])"},
      {"t2", R"(["announcements_view", "Pos_view"])", R"(["announcements_view", "Pos_view"])"},
      {"t3", R"({"Pos_view":true})", R"({"Pos_view":true})"},
      {"t4", "not json", "not json"},
      {"t5", "[]", R"(["announcements_view"])"},
  };
  for (const auto& c : cases) {
    exec(std::string("INSERT INTO lan_sessions (token, device_id, user_id, empresa_id, permissions_json, "
                     "created_at) VALUES ('") + c.token + "', 'd', 1, 1, '" + c.stored + "', 'x')");
  }
  // One call handles all five rows, so the unusable t3 and t4 must not keep t5 from being updated.
  ensure_defaults();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(value(std::string("SELECT permissions_json FROM lan_sessions WHERE token = '") + c.token + "'"),
              c.after);
  }
}

TEST_F(PermissionListsTest, WithoutLanSessionsTheGrantsStillHappen) {
  // With the table gone there are no sessions to update, and that must not count as a failure that
  // undoes the five grants.
  exec("DELETE FROM permissions; DROP TABLE lan_sessions");
  ensure_defaults();
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions WHERE enabled = 1"), 5);
}

TEST_F(PermissionListsTest, AFailedGrantIsReportedAndUndoneWithItsTransaction) {
  exec("CREATE TRIGGER no_admin BEFORE INSERT ON permissions WHEN NEW.name = 'users_manage' "
       "BEGIN SELECT RAISE(ABORT, 'nombre vetado'); END");
  const auto before = granted();
  {
    auto guard = database().lock();
    // Never committed, so leaving the block rolls it back. It is declared after guard and
    // therefore ends first, while the lock is still held. The rollback must also bring back the
    // rows cleared before the failing insert.
    auto tx = guard.begin_immediate();
    ASSERT_TRUE(tx.ok());
    auto replaced = auth::replace_permissions(guard, "admin");
    ASSERT_FALSE(replaced.ok());
    EXPECT_EQ(replaced.error().message, "Error guardando permisos: nombre vetado");
  }
  EXPECT_EQ(granted(), before);
  // A row trigger fires only when there is a row to delete, so this relies on the permissions
  // restored above. The different message tells a failed clear from a failed insert.
  exec("CREATE TRIGGER no_clear BEFORE DELETE ON permissions BEGIN SELECT RAISE(ABORT, 'fijo'); END");
  auto cleared = replace_for("cashier");
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(cleared.error().message, "Error limpiando permisos: fijo");
}

TEST_F(PermissionListsTest, AFailedDefaultGrantLeavesGrantsAndLanSessionsAsTheyWere) {
  exec("DELETE FROM permissions");
  exec("INSERT INTO lan_sessions (token, device_id, user_id, empresa_id, permissions_json, created_at) "
       "VALUES ('t1', 'd', 1, 1, '[\"Pos_view\"]', 'x')");
  const std::vector<std::string> tables = {"permissions", "lan_sessions"};
  struct Case {
    const char* label;
    const char* trigger;
  };
  // The first case stops partway through the grants, the second when a session is updated. No
  // transaction is opened here, so ensure_default_permissions itself must undo its earlier writes
  // in both tables.
  const Case cases[] = {
      {"a grant", "BEFORE INSERT ON permissions WHEN NEW.name = 'tools_scale'"},
      {"a LAN session", "BEFORE UPDATE ON lan_sessions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto before = table_dump(database(), tables);
    exec(std::string("CREATE TRIGGER t ") + c.trigger + " BEGIN SELECT RAISE(ABORT, 'lleno'); END");
    {
      auto guard = database().lock();
      auto done = auth::ensure_default_permissions(guard);
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error().message, "Error guardando permisos: lleno");
    }
    // Dropped before the next case, which creates a trigger with the same name.
    exec("DROP TRIGGER t");
    EXPECT_EQ(table_dump(database(), tables), before);
  }
}

}  // namespace
}  // namespace mq::testing
