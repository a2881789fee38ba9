// The two method kinds other parts of the system treat specially.
#include "commands/payment_methods/payment_methods.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::payment_methods {

bool is_store_credit_tipo_pago(std::string_view tipo_pago) {
  // Not trimmed: " saldo_favor" is an ordinary kind.
  return tipo_pago.size() == 11 && text::ascii_lower(tipo_pago) == "saldo_favor";
}

bool is_plataforma_payment(std::string_view tipo_pago) {
  return text::ascii_lower(text::trim_unicode_space(tipo_pago)) == "plataforma";
}

}  // namespace mq::payment_methods
