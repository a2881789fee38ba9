// The real program with a few direct reads and writes of its database, for
// seeding rows and checking what a sign-in left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/json/json.hpp"
#include "support/app_fixture.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {

class AuthFixture : public AppFixture {
 protected:
  void exec(const std::string& sql) {
    auto guard = database().lock();
    auto done = guard.conn().exec(sql);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error().message;
  }

  // The first column of the first row as text; nullopt for NULL or no row.
  std::optional<std::string> value(const std::string& sql) {
    auto guard = database().lock();
    auto st = guard.conn().prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok()) return std::nullopt;
    auto row = st->step();
    if (!row.ok() || !row.value()) return std::nullopt;
    return st->opt_text(0);
  }

  std::int64_t count(const std::string& sql) { return std::stoll(value(sql).value_or("-1")); }

  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    auto guard = database().lock();
    auto st = guard.conn().prepare(sql);
    EXPECT_TRUE(st.ok()) << sql;
    if (!st.ok()) return out;
    while (true) {
      auto row = st->step();
      if (!row.ok() || !row.value()) break;
      out.push_back(st->text(0));
    }
    return out;
  }

  // An active desktop user of company 1, its lookup the one of its hash's
  // PIN unless given.
  void add_user(std::int64_t id, const char* hash, const std::string& role = "admin", int active = 1,
                std::optional<std::string> lookup = std::nullopt) {
    const std::string stored_lookup = lookup.value_or(std::string(fixture_lookup_of_hash(hash)));
    exec("INSERT INTO desktop_users (remote_id, empresa_id, name, email, pin_hash, pin_lookup, is_active, "
         "updated_at, role) VALUES (" +
         std::to_string(id) + ", 1, 'Usuario " + std::to_string(id) + "', 'u" + std::to_string(id) +
         "@example.com', '" + hash + "', '" + stored_lookup + "', " + std::to_string(active) +
         ", '2025-01-01T00:00:00Z', '" + role + "')");
  }

  // One user of a table of cases: active or not, with its lookup or, when
  // absent, the one of its hash's PIN.
  struct UserRow {
    std::int64_t id;
    const char* hash;
    int active;
    std::optional<std::string> lookup;
  };
  // Exactly these users, and nobody signed in.
  void replace_users(const std::vector<UserRow>& users) {
    exec("DELETE FROM desktop_users WHERE 1");
    exec("DELETE FROM auth_session WHERE 1");
    for (const auto& u : users) add_user(u.id, u.hash, "admin", u.active, u.lookup);
  }

  static json::Json answer_value(const command::Answer& a) {
    auto parsed = json::parse(a.json);
    EXPECT_TRUE(parsed.ok()) << a.json;
    return parsed.ok() ? parsed.value() : json::Json();
  }

  // The rejection's text; fails the test when the call succeeded.
  static std::string error_of(const command::Answer& a) {
    EXPECT_FALSE(a.ok) << a.json;
    const json::Json v = answer_value(a);
    return v.is_string() ? v.get<std::string>() : a.json;
  }
};

}  // namespace mq::testing
