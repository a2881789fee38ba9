// The IVA of a document's lines settled from its total, and the integer
// split below it; random documents are checked against an independent
// integer oracle (top_down_check.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sri_lines/top_down/top_down.hpp"
#include "support/temp_dir.hpp"

namespace mq::sri_lines {
namespace {

// Checks the sharing of IVA in three ways: worked documents with their exact answers or refusals,
// the integer split on its own, and 400 random documents judged by a Python script. Two helpers
// turn a result or its error into text, so both outcomes are compared alike. The random test works
// in whole cents, converts them to doubles only for the call, and writes the same integers with
// the answer to a file that the script reads.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The answer as text: the IVA amounts with two decimals, or the error.
std::string top_down_text(const std::vector<TaxLine>& lines, double total) {
  auto taxes = compute_top_down_taxes(lines, total);
  if (!taxes.ok()) return taxes.error().message;
  std::string text = "[";
  // The text starts as "[", so a size above 1 means an amount is already there and a space is
  // needed.
  for (double t : *taxes) text += fmt::format("{}{:.2f}", text.size() > 1 ? " " : "", t);
  return text + "]";
}

TEST(TopDownTaxes, WorkedDocumentsAndEveryRefusal) {
  // 15 % of 0.33 is 0.0495, which rounds to 0.05. Three such lines add up to 0.99 + 0.15 = 1.14.
  const TaxLine third{0.33, 15, 0.05};
  struct Case {
    const char* label;
    std::vector<TaxLine> lines;
    double total;
    std::string answer;
  };
  // The IVA to share is the total less the bases. For 1.15 over three equal lines that is 16
  // cents, 5 each with one left for the first. In the untaxed case 4.31 - 4.00 leaves 31 cents for
  // two lines, so 16 and 15. Two bases of 5e16 fit in 64-bit cents singly, but their sum, 1e19,
  // does not.
  const Case cases[] = {
      {"no lines, nothing to share", {}, 0, "[]"},
      {"negative zero total is zero", {}, -0.0, "[]"},
      {"no lines, a total", {}, 1.00, "No hay base gravada para repartir el IVA."},
      {"lines that add up are kept", {third, third, third}, 1.14, "[0.05 0.05 0.05]"},
      {"the odd cent goes to the first of equal lines", {third, third, third}, 1.15, "[0.06 0.05 0.05]"},
      {"the untaxed group gets none",
       {{1.00, 15, 0.15}, {2.00, 0, 0}, {1.00, 15, 0.15}},
       4.31,
       "[0.16 0.00 0.15]"},
      {"IVA on an untaxed line is not kept", {{1.00, 0, 0.10}}, 1.10, "No hay base gravada para repartir el IVA."},
      {"only zero bases", {{0, 15, 0}, {0, 12, 0}}, 0.05, "No hay base gravada para repartir el IVA."},
      {"far beyond the group's allowance", {{1.00, 15, 0.15}}, 5.00,
       "El IVA no cuadra con la base y tarifa del grupo."},
      // One group of three would be refused (39 against 36 ± 2.68); as
      // two groups each stays within its own allowance.
      {"nearly equal rates are two groups",
       {{1.00, 12, 0.12}, {1.00, 12.000001, 0.12}, {1.00, 12, 0.12}},
       3.39,
       "[0.13 0.13 0.13]"},
      {"total below the bases", {{1.00, 15, 0.15}}, 0.99, "El total es menor que las bases fiscales."},
      {"negative base", {{-1.00, 15, 0.15}}, 1.15, "Importe o tarifa fiscal inválidos o fuera de rango."},
      {"NaN rate", {{1.00, kNaN, 0.15}}, 1.15, "Importe o tarifa fiscal inválidos o fuera de rango."},
      {"infinite IVA", {{1.00, 15, kInf}}, 1.15, "Importe o tarifa fiscal inválidos o fuera de rango."},
      {"negative total", {}, -0.01, "Importe o tarifa fiscal inválidos o fuera de rango."},
      {"at the cents limit", {{92233720368547760.0, 0, 0}}, 1.00,
       "Importe o tarifa fiscal inválidos o fuera de rango."},
      {"bases beyond 64-bit cents", {{5e16, 0, 0}, {5e16, 0, 0}}, 1.00, "La base fiscal excede el rango de cálculo."},
      {"rate times base beyond 64 bits", {{1e15, 15, 0}}, 2e15, "La ponderación fiscal excede el rango de cálculo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(top_down_text(c.lines, c.total), c.answer);
  }
}

std::string split_text(std::int64_t amount, const std::vector<std::int64_t>& weights) {
  auto shares = split_largest_remainder(amount, weights);
  if (!shares.ok()) return shares.error().message;
  return fmt::format("[{}]", fmt::join(*shares, " "));
}

TEST(TopDownTaxes, SplitByLargestRemainder) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t amount;
    std::vector<std::int64_t> weights;
    std::string answer;
  };
  // Shares are rounded down first and the leftover units go to the largest remainders. For 10 over
  // 3, 3, 1 the floors are 4, 4, 1 with remainders 2/7, 2/7, 3/7, so the last unit goes to the
  // third. Equal remainders favour the earlier index. A zero amount needs no weight, while a
  // positive one with no weight is refused.
  const Case cases[] = {
      {10, {1, 1, 1}, "[4 3 3]"},
      {10, {0, 1, 1}, "[0 5 5]"},
      {10, {3, 3, 1}, "[4 4 2]"},  // the largest remainder beats the earlier index
      {0, {0, 0}, "[0 0]"},
      {0, {}, "[]"},
      {1, {0, 0}, "No hay base gravada para repartir el IVA."},
      {1, {}, "No hay base gravada para repartir el IVA."},
      {kMax, {kMax, kMax - 1}, "La base fiscal excede el rango de cálculo."},
      // Products beyond 64 bits are formed in 128.
      {kMax, {kMax / 2, kMax / 2}, fmt::format("[{} {}]", kMax / 2 + 1, kMax / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} over [{}]", c.amount, fmt::join(c.weights, " ")));
    EXPECT_EQ(split_text(c.amount, c.weights), c.answer);
  }
}

// Random documents at the rates in use, up to 200 lines, with the lines' own
// IVA off by a cent here and there and totals around the sum: kept, shared
// and refused documents all go to the oracle with the answers given.
TEST(TopDownTaxes, RandomDocumentsAgreeWithAnIntegerOracle) {
  // The fixed seed repeats the same documents on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937_64 random(20260704);
  const std::int64_t rates[] = {0, 5, 8, 12, 15};
  auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  };
  testing::TempDir dir;
  const auto input = dir.path() / "documents.txt";
  std::ofstream out(input);
  int shared = 0;
  for (int doc = 0; doc < 400; ++doc) {
    // The first five documents have 0 to 4 lines, so the empty and the smallest ones are certain
    // to occur.
    const auto count = doc < 5 ? doc : pick(1, 200);
    std::vector<TaxLine> lines;
    std::string line_text;
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t base = pick(0, 9) == 0 ? 0 : pick(1, 250'000);
      const std::int64_t rate = rates[pick(0, 4)];
      // Whole cents rounded half up: base 33 at 15 gives (495 + 50) / 100 = 5.
      std::int64_t tax = (base * rate + 50) / 100;
      // About a quarter of the taxed lines draw a shift of -1, 0 or 1 cent, never going below
      // zero.
      if (rate > 0 && pick(0, 3) == 0) tax = std::max<std::int64_t>(0, tax + pick(-1, 1));
      sum += base + tax;
      lines.push_back({static_cast<double>(base) / 100, static_cast<double>(rate), static_cast<double>(tax) / 100});
      line_text += fmt::format("{}{},{},{}", i ? " " : "", base, rate, tax);
    }
    // About one document in twenty may miss its sum by up to 4.00, which can lead to refusals; the
    // rest stay within 3 cents.
    const std::int64_t total = std::max<std::int64_t>(0, sum + (pick(0, 19) == 0 ? pick(-400, 400) : pick(-3, 3)));
    auto taxes = compute_top_down_taxes(lines, static_cast<double>(total) / 100);
    std::string answer;
    if (!taxes.ok()) {
      answer = "error:" + taxes.error().message;
    } else {
      std::vector<std::int64_t> cents;
      for (double t : *taxes) {
        cents.push_back(std::llround(t * 100));
        // Exact equality is meant: the amount must be the very double that its whole cents give
        // when divided by 100.
        ASSERT_EQ(t, static_cast<double>(cents.back()) / 100) << "not whole cents";
      }
      answer = fmt::format("{}", fmt::join(cents, " "));
      // Counts accepted documents whose total differs from their lines, since those cannot just
      // keep their own IVA.
      if (total != sum) ++shared;
    }
    // One document per row: total; lines as base,rate,tax; then the cents or the error text. The
    // script must read this same layout.
    out << total << ';' << line_text << ';' << answer << '\n';
  }
  // Closing flushes the file; without it the script could read a cut-off last part.
  out.close();
  // Guards the test itself: if nearly all documents were kept or refused, the oracle would agree
  // without the sharing being tried.
  EXPECT_GT(shared, 100) << "too few documents went through the apportioning";

  const std::string command = fmt::format("/usr/bin/python3 {}/tests/sri_lines/top_down/top_down_check.py < '{}'",
                                          MQ_SOURCE_DIR, input.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) report += buf;
  // Zero means that the script ended normally with exit code 0; otherwise its output is shown.
  EXPECT_EQ(::pclose(pipe), 0) << report;
  // The count must follow the loop above, so that a script which stopped early does not pass.
  EXPECT_EQ(report, "ok 400\n");
}

}  // namespace
}  // namespace mq::sri_lines
