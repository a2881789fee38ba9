// The fault sweep's rows of account: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/company/account/account_sweep_fixture.hpp"
#include "commands/company/company/company_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(account) {
  return {
    {"account_email_change_verify", {{"token", "chg-1"}, {"code", "123456"}},
     [this] {
       use_fake_cloud();
       CompanySweep::seed(*this);
       cloud_answer("POST", "/account/email/change-verify",
                      testing::FakeReply::json(200, {{"email", "nuevo@andes.ec"}, {"user_id", kUser}}));
     }},
    {"pin_recovery_complete", {{"token", "tok-1"}, {"newPin", "654321"}},
     [this] {
       AccountSweep::recovery(*this, 1);
       ok("pin_recovery_verify", {{"token", "tok-1"}, {"code", "482913"}});
     }},
  };
}

// The commands of account that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(account) {
  return {
    // The PIN recovery lives in memory until its new PIN is written.
    {"pin_recovery_start", Json::object(), [this] { AccountSweep::recovery(*this, 0); }},
    {"pin_recovery_verify", {{"token", "tok-1"}, {"code", "482913"}}, [this] { AccountSweep::recovery(*this, 1); }},
    {"pin_recovery_resend", {{"token", "tok-1"}},
     [this] {
       AccountSweep::recovery(*this, 1);
       app().states.find<PinRecoveryState>()->for_test_advance(std::chrono::seconds(31));
       cloud_answer("POST", "/auth/recovery/resend-code", testing::FakeReply::json(200, {{"ok", true}}));
     }},
  };
}
