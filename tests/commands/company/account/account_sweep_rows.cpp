// The fault sweep's rows of account: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(account) {
  return {
    {"account_email_change_verify", {{"token", "chg-1"}, {"code", "123456"}},
     [this] {
       use_fake_cloud();
       company_seed();
       cloud_answer("POST", "/account/email/change-verify",
                      testing::FakeReply::json(200, {{"email", "nuevo@andes.ec"}, {"user_id", kUser}}));
     }},
    {"pin_recovery_complete", {{"token", "tok-1"}, {"newPin", "654321"}},
     [this] {
       account_recovery(1);
       ok("pin_recovery_verify", {{"token", "tok-1"}, {"code", "482913"}});
     }},
  };
}
