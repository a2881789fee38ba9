#include <gtest/gtest.h>

#include <string>

#include "commands/company/users/users_fixture.hpp"

namespace mq {
namespace {

class ListUsersTest : public testing::UsersFixture {};

TEST_F(ListUsersTest, ActiveUsersFirstThenByNameSkippingUnreadableRows) {
  add_user({.id = 1001, .name = "Bruno"});
  add_user({.id = 1002, .name = "Ana", .role = "cashier", .pin = "2222", .is_active = 0, .sync_state = "pending"});
  add_user({.id = 1003, .name = "Carla", .role = "supervisor", .pin = "3333", .cloud_user_id = 77});
  // Only a stored 1 is active.
  add_user({.id = 1004, .name = "Aaron", .pin = "4444", .is_active = 2});
  // An e-mail stored as bytes cannot be read as text: that row is left out.
  add_user({.id = 1005, .name = "Dañada", .pin = "5555"});
  exec("UPDATE desktop_users SET email = X'00FF' WHERE remote_id = 1005");
  exec("UPDATE desktop_users SET email = 'c@x.ec', phone = '099' WHERE remote_id = 1003");

  // No session and no grant: listing needs neither.
  const auto answer = call("list_users");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The order is by the stored value, so the odd 2 sorts before the active
  // rows although it is listed as inactive.
  EXPECT_EQ(answer.json,
            "["
            R"({"id":1004,"name":"Aaron","email":null,"phone":null,"role":"admin","is_active":false,)"
            R"("cloud_user_id":null,"sync_state":"synced"},)"
            R"({"id":1001,"name":"Bruno","email":null,"phone":null,"role":"admin","is_active":true,)"
            R"("cloud_user_id":null,"sync_state":"synced"},)"
            R"({"id":1003,"name":"Carla","email":"c@x.ec","phone":"099","role":"supervisor","is_active":true,)"
            R"("cloud_user_id":77,"sync_state":"synced"},)"
            R"({"id":1002,"name":"Ana","email":null,"phone":null,"role":"cashier","is_active":false,)"
            R"("cloud_user_id":null,"sync_state":"pending"})"
            "]");
}

TEST_F(ListUsersTest, EmptyTableGivesAnEmptyList) {
  const auto answer = call("list_users");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "[]");
}

}  // namespace
}  // namespace mq
