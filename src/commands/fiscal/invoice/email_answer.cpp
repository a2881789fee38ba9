// The cloud's answer to an invoice e-mail it accepted: its message and
// whether it took the delivery over.
#include "commands/fiscal/invoice/operations.hpp"
#include "core/json/json.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::invoice {

InvoiceEmailOutcome read_invoice_email_answer(std::string_view body) {
  InvoiceEmailOutcome outcome{"Correo enviado.", false};
  auto parsed = json::parse(body);
  if (!parsed.ok() || !parsed->is_object()) return outcome;
  // A message that shows nothing would tell the cashier nothing was said.
  if (const auto message = parsed->find("message");
      message != parsed->end() && message->is_string() && !text::shows_nothing(message->get<std::string>())) {
    outcome.message = message->get<std::string>();
  }
  if (const auto delegated = parsed->find("delivery_delegated");
      delegated != parsed->end() && delegated->is_boolean()) {
    outcome.delivery_delegated = delegated->get<bool>();
  }
  return outcome;
}

}  // namespace mq::invoice
