#include "commands/selling/payment_corrections/operations.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::payment_corrections {

void register_payment_corrections(command::CommandTable& t) {
  t.add(CMD("delete_sale_payment",               Sync, delete_sale_payment,               "paymentLocalId"));
  t.add(CMD("update_sale_payment",               Sync, update_sale_payment,               "request"));
  t.add(CMD("get_payment_correction_notices",    Read, get_payment_correction_notices));
  t.add(CMD("dismiss_payment_correction_notice", Sync, dismiss_payment_correction_notice, "eventId"));

  using command::lan_record_step;
  t.add_lan({"delete_sale_payment",               &lan_record_step<&delete_sale_payment, "paymentLocalId">});
  t.add_lan({"update_sale_payment",               &lan_record_step<&update_sale_payment, "request">});
  t.add_lan({"get_payment_correction_notices",    &lan_record_step<&get_payment_correction_notices>});
  t.add_lan({"dismiss_payment_correction_notice", &lan_record_step<&dismiss_payment_correction_notice, "eventId">});
}

void register_payment_corrections_startup(startup::StartupSteps& steps) {
  steps.add({"sale_payment_corrections", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               app.keep_state<sales::SalePaymentCorrections>().fill = payment_correction_info;
               return success();
             }});
}

}  // namespace mq::payment_corrections
