// The fault sweep's rows of users: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/company/users/users_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(users) {
  return {
    {"create_user", {{"name", "Nuevo"}, {"pin", "9876"}, {"role", "cashier"}, {"email", nullptr},
                     {"phone", nullptr}},
     [this] { UsersSweep::desk_user(*this); }},
    {"change_user_pin", {{"id", 1002}, {"pin", "9876"}}, [this] { UsersSweep::desk_user(*this); }},
    {"sync_desktop_users", Json::object(),
     [this] {
       UsersSweep::desk_user(*this);
       exec("UPDATE desktop_users SET sync_state = 'pending' WHERE remote_id = 1002");
       const Json synced{{"local_id", 1002}, {"cloud_user_id", 900}, {"status", "synced"}};
       fake_cloud().script("POST", "/desktop-sync/v1/users/sync",
                           testing::FakeReply::json(200, {{"synced", Json::array({synced})}}));
     }},
    {"update_user", {{"id", 1002}, {"name", "Carla"}, {"role", "supervisor"}, {"phone", "099"}},
     [this] { UsersSweep::desk_user(*this); }},
    {"set_user_active", {{"id", 1002}, {"active", false}}, [this] { UsersSweep::desk_user(*this); }},
  };
}

// The commands of users that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(users) {
  return {
    {"list_users", Json::object(), [this] { UsersSweep::desk_user(*this); }},
  };
}
