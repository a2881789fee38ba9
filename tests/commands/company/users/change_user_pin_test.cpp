/*
 * Changes PINs through the change_user_pin command on seeded users and reads desktop_users back.
 * The tests cover what a change stores, which PINs may be taken again, and the refusals, which
 * must leave the whole table as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/company/users/users_fixture.hpp"

namespace mq {
namespace {

using json::Json;

// sha256("4321") as printed by sha256sum.
constexpr const char* kLookup4321 = "fe2592b42a727e977f055947385b709cc82b16b9a87f88c6abf3900d65d0cdc3";

class ChangeUserPinTest : public testing::UsersFixture {
 protected:
  static Json pin_of(std::int64_t id, std::string pin) { return Json{{"id", id}, {"pin", pin}}; }
};

TEST_F(ChangeUserPinTest, StoresBothFormsAndLeavesTheUploadStateAlone) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa"});
  add_user({.id = 1002, .name = "Caja", .role = "cashier", .pin = "2222", .cloud_user_id = 40});
  const auto answer = call("change_user_pin", pin_of(1002, "\t4321 "));
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(scalar("SELECT pin_lookup FROM desktop_users WHERE remote_id = 1002"), kLookup4321);
  // The hash carries its own salt, so it is verified and not compared as text. The lookup is a
  // plain digest, equal for equal PINs, which is what lets a PIN in use be searched for.
  EXPECT_TRUE(verify_pin("4321", scalar("SELECT pin_hash FROM desktop_users WHERE remote_id = 1002")));
  // Unlike set_user_active, which marks the row pending, a new PIN does not queue the user for
  // upload.
  EXPECT_EQ(scalar("SELECT sync_state FROM desktop_users WHERE remote_id = 1002"), "synced");
  EXPECT_NE(scalar("SELECT updated_at FROM desktop_users WHERE remote_id = 1002"), "2024-12-01T00:00:00+00:00");
}

TEST_F(ChangeUserPinTest, OwnPinAndThePinOfAnInactiveUserAreAccepted) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa", .pin = "1111"});
  add_user({.id = 1002, .name = "Ex", .pin = "2222", .is_active = 0});
  // The user's own row is left out of the duplicate search, so setting the same PIN again passes.
  EXPECT_TRUE(call("change_user_pin", pin_of(1001, "1111")).ok);
  // Only the inactive 1002 holds 2222. Two rows then share one lookup, so the column cannot be
  // made unique.
  EXPECT_TRUE(call("change_user_pin", pin_of(1001, "2222")).ok);
  EXPECT_EQ(scalar("SELECT pin_lookup FROM desktop_users WHERE remote_id = 1001"),
            scalar("SELECT pin_lookup FROM desktop_users WHERE remote_id = 1002"));
}

TEST_F(ChangeUserPinTest, RefusalsChangeNothing) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa", .pin = "1111"});
  add_user({.id = 1002, .name = "Caja", .role = "cashier", .pin = "2222"});
  const std::string before = users_table();
  struct Case { const char* label; Json args; std::string error; };
  // Blanks are trimmed at the ends only, so "12 34" is refused. An unknown id with a valid, free
  // PIN is no error: the command succeeds with null and no row changes.
  const Case cases[] = {
      {"too short", pin_of(1002, "12"), "El PIN debe tener entre 4 y 6 dígitos numéricos."},
      {"blank", pin_of(1002, "    "), "El PIN debe tener entre 4 y 6 dígitos numéricos."},
      {"inner blank", pin_of(1002, "12 34"), "El PIN debe tener entre 4 y 6 dígitos numéricos."},
      {"PIN of another active user", pin_of(1002, "1111"), "Ese PIN ya está en uso por otro usuario."},
      {"unknown id answers null", pin_of(4040, "9999"), "<resolved null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_of(call("change_user_pin", c.args)), c.error);
    EXPECT_EQ(users_table(), before);
  }

  // 9999 is well formed and free, so the missing grant is the only reason left to refuse it.
  sign_in({"Pos_view"});
  EXPECT_EQ(error_of(call("change_user_pin", pin_of(1002, "9999"))), "No tienes permiso para gestionar usuarios.");
  EXPECT_EQ(users_table(), before);
}

}  // namespace
}  // namespace mq
