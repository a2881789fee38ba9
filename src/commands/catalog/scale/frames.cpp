// The scale's port settings as the page gives them.
#include "commands/catalog/scale/operations.hpp"
#include "core/text/ascii_case.hpp"

namespace mq::scale {

// Never fails: an argument outside the accepted values is replaced by a default instead of being
// reported, so the caller gets usable settings from whatever the page sent.
platform::SerialSettings scale_port_settings(PortUse use, std::int64_t baud_rate, std::int64_t data_bits,
                                             std::int64_t stop_bits, std::string_view parity) {
  platform::SerialSettings settings;
  settings.baud_rate = static_cast<std::uint32_t>(baud_rate);
  // A value of 7 survives both uses; 9 or 0 becomes 8 in either.
  const bool kept = use == PortUse::Connect ? (data_bits >= 5 && data_bits <= 7) : data_bits == 7;
  settings.data_bits = kept ? static_cast<int>(data_bits) : 8;
  settings.stop_bits = stop_bits == 2 ? 2 : 1;
  const std::string word = text::ascii_lower(parity);
  // Folding case first lets "EVEN" match "even"; an unknown word means no parity.
  settings.parity = word == "odd"    ? platform::SerialParity::Odd
                    : word == "even" ? platform::SerialParity::Even
                                     : platform::SerialParity::None;
  return settings;
}

}  // namespace mq::scale
