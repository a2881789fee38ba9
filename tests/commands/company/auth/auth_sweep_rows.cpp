// The fault sweep's rows of auth: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/company/auth/auth_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(auth) {
  return {
    {"auth_login", {{"email", " Ana@Example.com"}, {"password", "Clave-Secreta-91!"}},
     [this] {
       use_fake_cloud();
       exec("DELETE FROM auth_session");
       cloud_answer("POST", "/auth/login", testing::FakeReply::json(200, AuthSweep::cloud_sign_in()));
     }},
    // The screen's try is counted before the PIN is checked and taken back
    // once it is right; a take-back that fails leaves the try counted, the
    // safe side.
    {"auth_login_pin", {{"pin", "111111"}}, [this] { add_pin_user(1001, "admin", "111111"); },
     BestEffort{"UPDATE lan_wrong_tries SET in_a_row = MAX(in_a_row - 1, 0)",
                "DELETE FROM lan_wrong_tries WHERE in_a_row = 0"}},
    {"auth_login_standalone", {{"displayName", "Ana"}}, [this] { exec("DELETE FROM auth_session"); }},
    {"auth_logout", Json::object()},
    {"auth_set_pin", {{"pin", "123456"}},
     [this] {
       use_fake_cloud();
       const Json user{{"id", kUser}, {"name", "Ana"}, {"email", "ana@example.com"}, {"userType", "owner"},
                       {"pin_hash", testing::kHash123456},
                       {"pin_lookup", "8d969eef6ecad3c29a3a629280e686cf0c3f5d5a86aff3ca12020c923adc6c92"}};
       cloud_answer("POST", "/auth/set-pin", testing::FakeReply::json(200, {{"user", user}}));
     }},
    {"set_preferred_pos", {{"mode", "restaurant"}}},
    {"set_sync_mode_standalone", Json::object()},
  };
}
