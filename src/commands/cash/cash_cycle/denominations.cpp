// The banknote and coin values a counted turn accepts, and their text keys.
#include "commands/cash/cash_cycle/operations.hpp"

namespace mq::cash_cycle {

namespace {

struct DenominationKey {
  double value;
  std::string_view key;
};

// Sent to the cloud as count keys: never change a key.
constexpr DenominationKey kDenominationKeys[] = {
    {100, "100"}, {50, "50"},     {20, "20"},     {10, "10"},     {5, "5"},       {1, "1"},
    {0.5, "0.50"}, {0.25, "0.25"}, {0.1, "0.10"}, {0.05, "0.05"}, {0.01, "0.01"},
};

}  // namespace

std::optional<std::string_view> canonical_denomination_key(double value) {
  // Exact equality on purpose: 0.1 + 0.2 is not a coin.
  for (const auto& d : kDenominationKeys) {
    if (value == d.value) return d.key;
  }
  return std::nullopt;
}

}  // namespace mq::cash_cycle
