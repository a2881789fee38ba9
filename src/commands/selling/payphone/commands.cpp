/*
 * Binds the names the page calls to the Payphone functions. The cloud commands run as Async and
 * are marked as writing nothing, which speaks of local data only: a charge still takes effect in
 * the cloud.
 */
#include "commands/selling/payphone/operations.hpp"
#include "commands/selling/payphone/payphone.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::payphone {

void register_payphone(command::CommandTable& t) {
  t.add(CMD("payphone_get_config",           Async, payphone_get_config).writing_nothing());
  t.add(CMD("payphone_get_catalogs",         Async, payphone_get_catalogs).writing_nothing());
  t.add(CMD("payphone_get_onboarding",       Async, payphone_get_onboarding).writing_nothing());
  t.add(CMD("payphone_check_company",        Async, payphone_check_company).writing_nothing());
  t.add(CMD("payphone_verify_activation",    Async, payphone_verify_activation).writing_nothing());
  t.add(CMD("payphone_disable",              Async, payphone_disable).writing_nothing());
  t.add(CMD("payphone_preregister",          Async, payphone_preregister,          "payload").writing_nothing());
  // Argument names follow the order of the function's parameters after the context and the
  // database. Swapping "reference" and "clientTransactionId" would still compile, as both are
  // optional strings, and send each value under the other's key.
  t.add(CMD("payphone_create_sale_charge",   Async, payphone_create_sale_charge,   "amount", "phoneNumber",
            "reference", "clientTransactionId").writing_nothing());
  t.add(CMD("payphone_create_link_charge",   Async, payphone_create_link_charge,   "amount", "reference",
            "clientTransactionId", "notes").writing_nothing());
  t.add(CMD("payphone_get_charge_status",    Async, payphone_get_charge_status,    "clientTransactionId").writing_nothing());
  // Without the mark, as it updates or inserts local rows.
  t.add(CMD("payphone_sync_local_artifacts", Sync,  payphone_sync_local_artifacts, "isActive"));
}

}  // namespace mq::payphone
