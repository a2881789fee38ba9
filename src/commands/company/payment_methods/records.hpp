// The payment-method record the list and the creation answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::payment_methods {

struct PaymentMethodInfo {
  std::int64_t id = 0;  // the method's `remote_id`; negative for one made here
  std::string name;
  std::optional<std::string> tipo_pago;
  std::optional<std::string> billing_method;
  std::optional<std::string> billing_method_code;
  bool is_payphone = false;
  bool requires_bank_account = false;
  bool is_active = false;
};
constexpr auto json_record(const PaymentMethodInfo*) {
  using json::field;
  using R = PaymentMethodInfo;
  // As the cloud sends it: the id and the switches are lenient, the switches
  // still required keys.
  return json::record_fields<R>("PaymentMethodInfo", field("id", &R::id).as_lenient(), field("name", &R::name),
                                field("tipo_pago", &R::tipo_pago), field("billing_method", &R::billing_method),
                                field("billing_method_code", &R::billing_method_code),
                                field("is_payphone", &R::is_payphone).as_lenient(),
                                field("requires_bank_account", &R::requires_bank_account).as_lenient(),
                                field("is_active", &R::is_active).as_lenient());
}

}  // namespace mq::payment_methods
