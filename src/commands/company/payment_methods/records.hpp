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
  using R = PaymentMethodInfo;
  return json::record_of<R>(
      "PaymentMethodInfo", json::member<&R::id>().as_lenient(), json::member<&R::is_payphone>().as_lenient(),
      json::member<&R::requires_bank_account>().as_lenient(), json::member<&R::is_active>().as_lenient());
}

}  // namespace mq::payment_methods
