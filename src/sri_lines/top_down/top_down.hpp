// The IVA of a document's lines settled so that bases plus IVA add up to the
// document's total to the cent: what the total leaves after the bases is
// shared among the rate groups, then within each group among its lines, in
// whole cents. Pure: no database, no clock, no logging.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace mq::sri_lines {

// One document line as its caller holds it, in currency units; rate in
// percent (15 is 15 %). Lines share a rate group only when their rates are
// equal as doubles.
struct TaxLine {
  double base = 0;
  double rate = 0;
  double tax = 0;
};

// The IVA of every line, in the lines' order, each a whole number of cents
// divided by 100. The lines' own IVA is kept when it already adds up and every
// rate group stays within its allowance; otherwise the total decides.
// Errors (nothing partial is answered):
//   "Importe o tarifa fiscal inválidos o fuera de rango."  NaN, infinite,
//       negative, or not below 92233720368547760.0 (checked total first,
//       then each line's base, rate and tax)
//   "La base fiscal excede el rango de cálculo."  a sum of cents overflows
//   "El total es menor que las bases fiscales."
//   "La ponderación fiscal excede el rango de cálculo."
//   "No hay base gravada para repartir el IVA."
//   "El IVA no cuadra con la base y tarifa del grupo."
Result<std::vector<double>> compute_top_down_taxes(std::span<const TaxLine> lines, double total);

// `amount` shared in proportion to `weights` (one share each, same order):
// quotas truncated, then the cents left over one each by largest remainder,
// the earlier index first among equal remainders. Zero weights get 0. No
// weights or only zero weights: all zeros for an amount of 0, otherwise
// "No hay base gravada para repartir el IVA.". A sum of weights beyond
// 64 bits: "La base fiscal excede el rango de cálculo.".
Result<std::vector<std::int64_t>> split_largest_remainder(std::int64_t amount,
                                                          std::span<const std::int64_t> weights);

}  // namespace mq::sri_lines
