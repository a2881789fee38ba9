/*
 * Works out each line's IVA in integer cents, with doubles used at the edges and for the tolerance
 * test. compute_top_down_taxes validates and converts the input, gathers lines by rate and keeps
 * the given taxes if they are consistent. Otherwise it calls split_largest_remainder twice: first
 * over the groups, weighted by rate times base, then over each group's lines, weighted by base.
 * The second split depends on the first, because each group's share must pass the tolerance test
 * before it is divided. A failure at any step returns an Error and drops the partial work.
 */
#include "sri_lines/top_down/top_down.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "core/money/money.hpp"

namespace mq::sri_lines {
namespace {

constexpr const char* kInvalidAmount = "Importe o tarifa fiscal inválidos o fuera de rango.";
constexpr const char* kSumOutOfRange = "La base fiscal excede el rango de cálculo.";
constexpr const char* kTotalBelowBases = "El total es menor que las bases fiscales.";
constexpr const char* kWeightOutOfRange = "La ponderación fiscal excede el rango de cálculo.";
constexpr const char* kNothingTaxed = "No hay base gravada para repartir el IVA.";
constexpr const char* kGroupOutOfAllowance = "El IVA no cuadra con la base y tarifa del grupo.";

// The double nearest to INT64_MAX / 100: anything below it times 100 rounds
// to a value that fits a signed 64-bit integer.
constexpr double kCentsLimit = 92233720368547760.0;

struct TaxGroup {
  double rate = 0;
  std::vector<std::size_t> lines;
  std::int64_t base_cents = 0;
  std::int64_t tax_cents = 0;
};

// Negative zero is accepted: it is not below zero.
bool acceptable_amount(double v) { return std::isfinite(v) && !(v < 0) && v < kCentsLimit; }

// The money rule's cents; every acceptable amount has them.
std::int64_t to_cents(double v) { return money::to_cents(v).value(); }

// On overflow the builtin still stores the wrapped result in `sum`, so a caller must give up the
// sum when this fails. It also adds up the weights of a split, hence the same message there.
Result<void> add_cents(std::int64_t& sum, std::int64_t cents) {
  if (__builtin_add_overflow(sum, cents, &sum)) return Error{kSumOutOfRange};
  return success();
}

// Half a cent per line, scaled by the rate, plus one cent; evaluated in
// doubles, the 1e-9 only against rounding noise.
bool within_group_allowance(const TaxGroup& g, std::int64_t tax_cents) {
  // Nothing can be owed without a rate or a base, so such a group gets no rounding tolerance: its
  // tax must be exactly 0.
  if (g.rate == 0 || g.base_cents == 0) return tax_cents == 0;
  const double expected = static_cast<double>(g.base_cents) * g.rate / 100.0;
  // Three lines of 10.00 at 15 % give base_cents 3000, expected 450 and an allowance of 1.15 * 1.5
  // + 1 = 2.725, so 448 to 452 cents pass and 447 does not.
  const double allowance = (g.rate / 100.0 + 1.0) * (static_cast<double>(g.lines.size()) * 0.5) + 1.0 + 0.000000001;
  return std::abs(static_cast<double>(tax_cents) - expected) <= allowance;
}

Result<std::vector<std::int64_t>> tax_group_weights(const std::vector<TaxGroup>& groups) {
  std::vector<std::int64_t> weights;
  weights.reserve(groups.size());
  for (const auto& g : groups) {
    std::int64_t weight = 0;
    // The rate is scaled to an integer like an amount, 15 becoming 1500, so a base of 100.00
    // weighs 1500 * 10000 = 15000000. The factor of 100 is common to the groups and cancels out in
    // the split.
    if (__builtin_mul_overflow(to_cents(g.rate), g.base_cents, &weight)) return Error{kWeightOutOfRange};
    weights.push_back(weight);
  }
  return weights;
}

std::vector<double> line_taxes_as_given(const std::vector<std::int64_t>& tax_cents) {
  std::vector<double> taxes;
  taxes.reserve(tax_cents.size());
  for (auto cents : tax_cents) taxes.push_back(static_cast<double>(cents) / 100.0);
  return taxes;
}

}  // namespace

Result<std::vector<std::int64_t>> split_largest_remainder(std::int64_t amount,
                                                          std::span<const std::int64_t> weights) {
  std::int64_t total_weight = 0;
  for (auto w : weights) TRY(add_cents(total_weight, w));
  // This also keeps the division by total_weight below from dividing by zero.
  if (weights.empty() || total_weight == 0) {
    if (amount != 0) return Error{kNothingTaxed};
    return std::vector<std::int64_t>(weights.size(), 0);
  }
  std::vector<std::int64_t> quotas(weights.size(), 0);
  std::vector<__int128> remainders(weights.size(), 0);
  std::vector<std::size_t> order;
  std::int64_t left = amount;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // A zero weight never enters `order`, so it cannot pick up a leftover cent either.
    if (weights[i] == 0) continue;
    // The product of two 64-bit values can exceed 64 bits but fits in 128.
    const __int128 product = static_cast<__int128>(weights[i]) * amount;
    const __int128 quota = product / total_weight;
    // Only weights of mixed signs can push a quota past 64 bits.
    if (quota > std::numeric_limits<std::int64_t>::max() || quota < std::numeric_limits<std::int64_t>::min()) {
      return Error{kSumOutOfRange};
    }
    quotas[i] = static_cast<std::int64_t>(quota);
    // Remainders share the divisor total_weight, so they compare directly as integers. Splitting
    // 100 over weights 1, 1, 1 gives quotas of 33, remainders of 1 and one cent left, which ends
    // as 34, 33, 33.
    remainders[i] = product - quota * total_weight;
    if (__builtin_sub_overflow(left, quotas[i], &left)) return Error{kSumOutOfRange};
    order.push_back(i);
  }
  // Stable: among equal remainders the earlier index takes the cent.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
  // For a non-negative amount and weights, each truncation loses less than one cent, so `left` is
  // smaller than the number of entries and one pass hands it all out.
  for (auto i : order) {
    if (left <= 0) break;
    ++quotas[i];
    --left;
  }
  return quotas;
}

Result<std::vector<double>> compute_top_down_taxes(std::span<const TaxLine> lines, double total) {
  if (!acceptable_amount(total)) return Error{kInvalidAmount};
  std::vector<TaxGroup> groups;
  std::vector<std::int64_t> line_base_cents;
  std::vector<std::int64_t> line_tax_cents;
  line_base_cents.reserve(lines.size());
  line_tax_cents.reserve(lines.size());
  std::int64_t base_sum = 0;
  std::int64_t tax_sum = 0;
  bool taxed_untaxed_line = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TaxLine& line = lines[i];
    if (!acceptable_amount(line.base) || !acceptable_amount(line.rate) || !acceptable_amount(line.tax)) {
      return Error{kInvalidAmount};
    }
    const std::int64_t base_cents = to_cents(line.base);
    const std::int64_t tax_cents = to_cents(line.tax);
    // Groups keep the order in which their rates first appear, and that order settles ties when
    // cents are shared among groups.
    auto group = std::find_if(groups.begin(), groups.end(), [&](const TaxGroup& g) { return g.rate == line.rate; });
    if (group == groups.end()) {
      groups.emplace_back();
      // emplace_back may move the vector's storage, so the iterator is taken again.
      group = std::prev(groups.end());
      group->rate = line.rate;
    }
    TRY(add_cents(group->base_cents, base_cents));
    TRY(add_cents(group->tax_cents, tax_cents));
    // Indexes are kept so that the results can be written back in the caller's line order.
    group->lines.push_back(i);
    line_base_cents.push_back(base_cents);
    line_tax_cents.push_back(tax_cents);
    TRY(add_cents(base_sum, base_cents));
    TRY(add_cents(tax_sum, tax_cents));
    // Tax on a line with rate 0 forces a new split even if the sums match the total.
    if (!(line.rate > 0) && tax_cents != 0) taxed_untaxed_line = true;
  }

  std::int64_t given_total = base_sum;
  TRY(add_cents(given_total, tax_sum));
  const std::int64_t total_cents = to_cents(total);
  const bool adds_up = given_total == total_cents && !taxed_untaxed_line &&
                       std::all_of(groups.begin(), groups.end(),
                                   [](const TaxGroup& g) { return within_group_allowance(g, g.tax_cents); });
  if (adds_up) return line_taxes_as_given(line_tax_cents);

  std::int64_t to_share = 0;
  // Equality is allowed and leaves 0 to share. With no lines and a positive total the code gets
  // past this check, and the split then fails for lack of weights.
  if (__builtin_sub_overflow(total_cents, base_sum, &to_share) || to_share < 0) return Error{kTotalBelowBases};
  const auto weights = TRY(tax_group_weights(groups));
  // With 100.00 at 15 %, 50.00 at 0 % and a total of 165.00, to_share is 1500 and the shares are
  // 1500 and 0.
  const auto group_shares = TRY(split_largest_remainder(to_share, weights));

  std::vector<double> taxes(lines.size(), 0.0);
  std::vector<std::int64_t> group_bases;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    TaxGroup& group = groups[g];
    group.tax_cents = group_shares[g];
    // Catches a total that the rates cannot explain: in that example a total of 170.00 would put
    // 2000 cents on a group expecting 1500. It also ensures that a group without base has tax 0,
    // so the split below returns zeros for it.
    if (!within_group_allowance(group, group.tax_cents)) return Error{kGroupOutOfAllowance};
    group_bases.clear();
    // Pushed in the order of group.lines, so line_shares[k] belongs to line group.lines[k].
    for (auto i : group.lines) group_bases.push_back(line_base_cents[i]);
    const auto line_shares = TRY(split_largest_remainder(group.tax_cents, group_bases));
    for (std::size_t k = 0; k < group.lines.size(); ++k) {
      taxes[group.lines[k]] = static_cast<double>(line_shares[k]) / 100.0;
    }
  }
  return taxes;
}

}  // namespace mq::sri_lines
