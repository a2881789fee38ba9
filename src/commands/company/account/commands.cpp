/*
 * Registers the commands of the PIN reset and the e-mail change, and the start-up step for the
 * state they come with. Keys wrapped in SecretKey mark tokens, codes and the new PIN apart from
 * ordinary arguments such as newEmail.
 */
#include "commands/company/account/account.hpp"
#include "commands/company/account/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq {

void register_account(command::CommandTable& t) {
  using namespace account;
  t.add(CMD("account_email_change_resend", Async, account_email_change_resend, command::SecretKey{"token"}).writing_nothing());
  t.add(CMD("account_email_change_start",  Async, account_email_change_start,  "newEmail").writing_nothing());
  // Not marked writing_nothing: an accepted code updates the local copies of the e-mail.
  t.add(CMD("account_email_change_verify", Async, account_email_change_verify, command::SecretKey{"token"}, command::SecretKey{"code"}));
  // The only Sync command here, and likewise without the writing_nothing mark.
  t.add(CMD("pin_recovery_complete",       Sync,  pin_recovery_complete,       command::SecretKey{"token"}, command::SecretKey{"newPin"}));
  t.add(CMD("pin_recovery_resend",         Async, pin_recovery_resend,         command::SecretKey{"token"}).writing_nothing());
  t.add(CMD("pin_recovery_start",          Async, pin_recovery_start).writing_nothing());
  t.add(CMD("pin_recovery_verify",         Async, pin_recovery_verify,         command::SecretKey{"token"}, command::SecretKey{"code"}).writing_nothing());
}

void register_account_startup(startup::StartupSteps& steps) {
  // The lambda captures nothing and gets the App when the step runs.
  steps.add({"pin_recovery_state", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               app.keep_state<PinRecoveryState>();
               return success();
             }});
}

}  // namespace mq
