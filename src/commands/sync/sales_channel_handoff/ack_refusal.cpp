// The cashier's sentence for a refused hand-over acknowledgement.
#include "cloud/status_reason.hpp"
#include "commands/sync/sales_channel_handoff/operations.hpp"
#include "core/json/json.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::sales_channel_handoff {

std::string adoption_ack_refusal(std::uint16_t status, std::string_view body) {
  std::string message = "No se pudo confirmar el cambio. Se reintentará al conectar.";
  if (auto parsed = json::parse(body); parsed.ok() && parsed->is_object()) {
    // A message that shows nothing would leave only the status to read.
    if (const auto it = parsed->find("message");
        it != parsed->end() && it->is_string() && !text::shows_nothing(it->get<std::string>())) {
      message = it->get<std::string>();
    }
  }
  return message + " (HTTP " + cloud::status_with_reason(status) + ")";
}

}  // namespace mq::sales_channel_handoff
