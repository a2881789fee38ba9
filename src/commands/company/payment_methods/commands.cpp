#include "commands/company/payment_methods/operations.hpp"
#include "commands/company/payment_methods/payment_methods.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::payment_methods {

void register_payment_methods(command::CommandTable& t) {
  t.add(CMD("list_payment_methods",      Read, list_payment_methods));
  t.add(CMD("create_payment_method",     Sync, create_payment_method,     "name", "tipoPago", "billingMethodCode",
            "requiresBankAccount"));
  t.add(CMD("update_payment_method",     Sync, update_payment_method,     "id", "name", "tipoPago",
            "billingMethodCode", "requiresBankAccount"));
  t.add(CMD("set_payment_method_active", Sync, set_payment_method_active, "id", "active"));
}

}  // namespace mq::payment_methods
