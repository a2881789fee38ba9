// The fault sweep's set-ups of the promotions rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct PromotionsUnit;
template <>
struct SweepSetups<PromotionsUnit> {
  // A rule of 20 % off product 5.
  static Json promotion(const char* name = "Bebidas") {
    return {{"name", name},
            {"kind", "percent"},
            {"scope", "product"},
            {"percent", 20},
            {"targets", Json::array({{{"target_type", "product"}, {"target_id", 5}}})}};
  }
};
using PromotionsSweep = SweepSetups<PromotionsUnit>;

}  // namespace mq::testing
