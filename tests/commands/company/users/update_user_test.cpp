#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/company/users/users_fixture.hpp"
#include "core/time/clock.hpp"

namespace mq {
namespace {

using json::Json;

class UpdateUserTest : public testing::UsersFixture {
 protected:
  void TearDown() override {
    time::for_test_set_now(std::nullopt);
    UsersFixture::TearDown();
  }
  static Json edit(std::int64_t id, std::string name, std::string role) {
    return Json{{"id", id}, {"name", name}, {"role", role}};
  }
};

TEST_F(UpdateUserTest, WritesTheFormAndMarksPendingWithoutTouchingPinOrCloudFields) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa"});
  add_user({.id = 1002, .name = "Caja", .role = "cashier", .pin = "2222", .cloud_user_id = 88});
  time::for_test_set_now(time::TimePoint{std::chrono::seconds(1'750'000'000)});
  Json a = edit(1002, "  Carla ", "supervisor");
  a["email"] = "  \t";
  a["phone"] = " 099 ";
  const auto answer = call("update_user", a);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(scalar("SELECT name || ',' || role || ',' || IFNULL(email, 'NULL') || ',' || phone || ',' || "
                   "sync_state || ',' || cloud_user_id || ',' || is_active || ',' || pin_hash || ',' || "
                   "updated_at FROM desktop_users WHERE remote_id = 1002"),
            "Carla,supervisor,NULL,099,pending,88,1,hash-sembrado,2025-06-15T15:06:40+00:00");

  const Json listed = parsed(call("list_users"));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["name"], "Carla");
  EXPECT_TRUE(listed[0]["email"].is_null());
}

TEST_F(UpdateUserTest, AdministratorRuleAndBadInputAreRefusedAndChangeNothing) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa"});
  add_user({.id = 1002, .name = "Antigua", .pin = "2222", .is_active = 0});
  add_user({.id = 1003, .name = "Caja", .role = "cashier", .pin = "3333"});
  const std::string before = users_table();
  struct Case { const char* label; Json args; std::string error; };
  const Case cases[] = {
      {"blank name", edit(1003, "  ", "cashier"), "El nombre es requerido."},
      {"bad role", edit(1003, "Caja", "Cashier"), "Rol no válido."},
      {"unknown id", edit(4040, "Nadie", "cashier"), "Usuario no encontrado."},
      {"demoting the only active administrator", edit(1001, "Jefa", "cashier"),
       "Debe existir al menos un administrador activo."},
      {"demoting an inactive administrator beside the only active one", edit(1002, "Antigua", "supervisor"),
       "Debe existir al menos un administrador activo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(error_of(call("update_user", c.args)), c.error);
    EXPECT_EQ(users_table(), before);
  }

  sign_in({"Pos_view"});
  EXPECT_EQ(error_of(call("update_user", edit(1003, "Carla", "cashier"))),
            "No tienes permiso para gestionar usuarios.");
  EXPECT_EQ(users_table(), before);
}

TEST_F(UpdateUserTest, AdministratorMayBeRenamedAndDemotedWhileAnotherRemains) {
  sign_in_as_manager();
  add_user({.id = 1001, .name = "Jefa"});
  ASSERT_TRUE(call("update_user", edit(1001, "Jefa Mayor", "admin")).ok);
  EXPECT_EQ(scalar("SELECT name FROM desktop_users WHERE remote_id = 1001"), "Jefa Mayor");

  add_user({.id = 1002, .name = "Socia", .pin = "2222"});
  ASSERT_TRUE(call("update_user", edit(1001, "Jefa Mayor", "cashier")).ok);
  EXPECT_EQ(scalar("SELECT role FROM desktop_users WHERE remote_id = 1001"), "cashier");
  // Now the last one.
  EXPECT_EQ(error_of(call("update_user", edit(1002, "Socia", "supervisor"))),
            "Debe existir al menos un administrador activo.");
}

}  // namespace
}  // namespace mq
