// Desktop-user tests: the real program, with the signed-in session and the
// user rows written straight into the database.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "commands/company/auth/pin_hash.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {

struct SeedUser {
  std::int64_t id = 0;
  std::string name = "";
  std::string role = "admin";
  std::string pin = "1111";
  int is_active = 1;
  std::string sync_state = "synced";
  std::optional<std::int64_t> cloud_user_id = std::nullopt;
};

class UsersFixture : public AppFixture {
 protected:
  // Session row 1 of company `empresa_id` with exactly these grants.
  void sign_in(std::initializer_list<const char*> permissions, std::int64_t empresa_id = 7) {
    auto guard = database().lock();
    auto& c = guard.conn();
    ASSERT_TRUE(c.exec("DELETE FROM permissions WHERE 1").ok());
    auto session = c.prepare(
        "INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, "
        "user_name, user_email) VALUES (1, 1001, ?1, '', '2025-01-01T00:00:00+00:00', 'Jefa', 'jefa@x.ec')");
    ASSERT_TRUE(session.ok());
    ASSERT_TRUE(session->bind(1, empresa_id).run().ok());
    for (const char* name : permissions) {
      auto grant = c.prepare("INSERT INTO permissions (name, enabled) VALUES (?1, 1)");
      ASSERT_TRUE(grant.ok());
      ASSERT_TRUE(grant->bind(1, name).run().ok());
    }
  }
  void sign_in_as_manager() { sign_in({"Pos_view", "users_manage"}); }

  // The PIN's hash is a placeholder: these rows are never signed in with.
  void add_user(const SeedUser& u) {
    auto guard = database().lock();
    auto st = guard.conn().prepare(
        "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
        "sync_state, cloud_user_id, synced_at, updated_at) "
        "VALUES (?1, 7, ?2, 'hash-sembrado', ?3, ?4, ?5, ?6, ?7, '2024-12-01T00:00:00+00:00', "
        "'2024-12-01T00:00:00+00:00')");
    ASSERT_TRUE(st.ok());
    st->bind(1, u.id).bind(2, u.name).bind(3, pin_lookup(u.pin)).bind(4, u.role).bind(5, u.is_active);
    ASSERT_TRUE(st->bind(6, u.sync_state).bind(7, u.cloud_user_id).run().ok());
  }

  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }

  // One value of the first row as text ("NULL" for NULL, "<none>" without a row).
  std::string scalar(const std::string& sql) {
    auto guard = database().lock();
    auto st = guard.conn().prepare(sql);
    if (!st.ok()) return "<error: " + st.error().message + ">";
    auto row = st->step();
    if (!row.ok() || !*row) return "<none>";
    return st->is_null(0) ? "NULL" : st->text(0);
  }

  // Every column of every user, to show that a refused command changed nothing.
  std::string users_table() {
    return scalar(
        "SELECT group_concat(row, ' | ') FROM (SELECT remote_id || ',' || empresa_id || ',' || name || ',' || "
        "IFNULL(email, '-') || ',' || IFNULL(phone, '-') || ',' || role || ',' || pin_hash || ',' || "
        "pin_lookup || ',' || is_active || ',' || sync_state || ',' || IFNULL(cloud_user_id, '-') || ',' || "
        "IFNULL(synced_at, '-') || ',' || updated_at AS row FROM desktop_users ORDER BY remote_id)");
  }

  static json::Json parsed(const command::Answer& a) {
    auto v = json::parse(a.json);
    EXPECT_TRUE(v.ok()) << a.json;
    return v.ok() ? *v : json::Json();
  }
  // The rejection text of a refused call; "<resolved …>" when it succeeded.
  static std::string error_of(const command::Answer& a) {
    if (a.ok) return "<resolved " + a.json + ">";
    const json::Json v = parsed(a);
    return v.is_string() ? v.get<std::string>() : a.json;
  }
};

}  // namespace mq::testing
