// Figures shared by the line costing and the cost reports.
#pragma once

#include <cmath>

namespace mq::sales {

// A cost brought to six decimals, halves away from zero: stored line costs
// keep that precision, so a cost read back compares equal to a cost made now.
inline double round_cost_micros(double value) { return std::round(value * 1'000'000.0) / 1'000'000.0; }

}  // namespace mq::sales
