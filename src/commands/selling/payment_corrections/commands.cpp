/*
 * Registers the payment correction commands for the page and for LAN terminals, and connects this
 * unit to the sales unit at startup. Deleting a payment has an extra step that checks session and
 * permission ahead of the payment itself. The LAN entries are generated from the same operations,
 * so there are no separate handlers to keep in step.
 */
#include "commands/selling/payment_corrections/operations.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "startup/startup_steps.hpp"

namespace mq::payment_corrections {
namespace {

// The session and the removal's right, asked before the payment is looked at.
Result<void> payment_delete_first(const RequestCtx& ctx, db::Conn& c) {
  // A missing session is answered first, so it is not mistaken for a missing permission.
  if (TRY(read_current_empresa_id(ctx, c)) == 0) return Error{"Sin sesión activa"};
  if (!TRY(has_permission(ctx, c, "payment_sales_delete"))) return Error{"No tienes permiso para corregir pagos."};
  return success();
}

}  // namespace

void register_payment_corrections(command::CommandTable& t) {
  // `first` puts the permission check ahead of the lookup of the named payment, so a user without
  // the right gets the permission message whether or not the payment exists.
  t.add(CMD("delete_sale_payment",               Sync, delete_sale_payment,               "paymentLocalId")
                                                      .names("paymentLocalId", "sale_payment").first(payment_delete_first));
  t.add(CMD("update_sale_payment",               Sync, update_sale_payment,               "request")
                                                      .names("request.payment_local_id", "sale_payment"));
  t.add(CMD("get_payment_correction_notices",    Read, get_payment_correction_notices));
  t.add(CMD("dismiss_payment_correction_notice", Sync, dismiss_payment_correction_notice, "eventId"));

  using command::lan_record_step;
  // The quoted argument names must stay equal to those in the entries above, since both roads take
  // the same arguments.
  t.add_lan({"delete_sale_payment",               &lan_record_step<&delete_sale_payment, "paymentLocalId">});
  t.add_lan({"update_sale_payment",               &lan_record_step<&update_sale_payment, "request">});
  t.add_lan({"get_payment_correction_notices",    &lan_record_step<&get_payment_correction_notices>});
  t.add_lan({"dismiss_payment_correction_notice", &lan_record_step<&dismiss_payment_correction_notice, "eventId">});
}

void register_payment_corrections_startup(startup::StartupSteps& steps) {
  // Hands the sales unit a function through its shared state, so that sales can ask for correction
  // details without calling this unit by name. The state has to be available by then, hence the
  // chosen startup point.
  steps.add({"sale_payment_corrections", startup::StepPoint::StatesShared, [](App& app) -> Result<void> {
               app.keep_state<sales::SalePaymentCorrections>().fill = payment_correction_info;
               return success();
             }});
}

}  // namespace mq::payment_corrections
