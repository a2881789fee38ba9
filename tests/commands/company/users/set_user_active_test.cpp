/*
 * Switches users on and off through set_user_active and reads the flag together with the upload
 * state. Switching off is limited by the number of active administrators, switching on by the PIN,
 * which another active user may have taken meanwhile. Refused calls are checked by comparing the
 * whole table before and after.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/company/users/users_fixture.hpp"

namespace mq {
namespace {

using json::Json;

class SetUserActiveTest : public testing::UsersFixture {
 protected:
  // Takes any JSON value and not a bool, so that a case can send the number 0.
  static Json active(std::int64_t id, Json value) { return Json{{"id", id}, {"active", value}}; }
  // Joins flag and upload state, for example "0,pending", so that one comparison checks both.
  std::string state_of(std::int64_t id) {
    return scalar("SELECT is_active || ',' || sync_state FROM desktop_users WHERE remote_id = " + std::to_string(id));
  }
};

TEST_F(SetUserActiveTest, DeactivatesAndReactivatesMarkingPending) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa"});
  add_user({.id = 1002, .name = "Caja", .role = "cashier", .pin = "2222"});
  ASSERT_EQ(call("set_user_active", active(1002, false)).json, "null");
  EXPECT_EQ(state_of(1002), "0,pending");
  // Back to synced, so that the pending expected next can only come from the reactivation.
  exec("UPDATE desktop_users SET sync_state = 'synced' WHERE remote_id = 1002");
  ASSERT_EQ(call("set_user_active", active(1002, true)).json, "null");
  EXPECT_EQ(state_of(1002), "1,pending");
  // The other user is untouched.
  EXPECT_EQ(state_of(1001), "1,synced");
}

TEST_F(SetUserActiveTest, RefusalsChangeNothing) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa", .pin = "1111"});
  add_user({.id = 1002, .name = "Antigua", .pin = "2222", .is_active = 0});
  add_user({.id = 1003, .name = "Caja", .role = "cashier", .pin = "3333"});
  // Someone who left; meanwhile the cashier got the same PIN.
  add_user({.id = 1004, .name = "Ex cajero", .role = "cashier", .pin = "3333", .is_active = 0});
  const std::string before = users_table();
  struct Case { const char* label; Json args; std::string error; };
  // User 1002 is already inactive and is still refused, because one active administrator is left
  // in all. An unknown id is an error when switching off, but when switching on the command
  // succeeds with null.
  const Case cases[] = {
      {"the only active administrator", active(1001, false), "No puedes desactivar al único administrador activo."},
      {"an inactive administrator beside the only active one", active(1002, false),
       "No puedes desactivar al único administrador activo."},
      {"deactivating an unknown id", active(4040, false), "Usuario no encontrado."},
      {"reactivating a user whose PIN someone active holds", active(1004, true),
       "Ese PIN ya está en uso por otro usuario."},
      {"activating an unknown id answers null", active(4040, true), "<resolved null>"},
      {"active given as a number", active(1003, 0),
       "Dato inválido en «active» del comando set_user_active: se esperaba un valor lógico (true o false) y llegó un número"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_of(call("set_user_active", c.args)), c.error);
    EXPECT_EQ(users_table(), before);
  }

  sign_in({"Pos_view"});
  // A manager could switch off cashier 1003, so the refusal comes from the missing grant alone.
  EXPECT_EQ(error_of(call("set_user_active", active(1003, false))), "No tienes permiso para gestionar usuarios.");
  EXPECT_EQ(users_table(), before);
}

TEST_F(SetUserActiveTest, ReactivationIsAllowedOnceThePinIsFreeAgain) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa", .pin = "1111"});
  add_user({.id = 1003, .name = "Caja", .role = "cashier", .pin = "3333"});
  add_user({.id = 1004, .name = "Ex cajero", .role = "cashier", .pin = "3333", .is_active = 0});
  // 3333 belongs to the active 1003 at this point. Once that user moves to 7777, the same call on
  // 1004 succeeds, so the check looks at the present holders on each call.
  ASSERT_EQ(error_of(call("set_user_active", active(1004, true))), "Ese PIN ya está en uso por otro usuario.");
  ASSERT_TRUE(call("change_user_pin", Json{{"id", 1003}, {"pin", "7777"}}).ok);
  ASSERT_EQ(call("set_user_active", active(1004, true)).json, "null");
  EXPECT_EQ(state_of(1004), "1,pending");
}

}  // namespace
}  // namespace mq
