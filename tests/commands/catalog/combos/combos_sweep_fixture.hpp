// The fault sweep's set-ups of the combos rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include <string>
#include <vector>

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct CombosUnit;
template <>
struct SweepSetups<CombosUnit> {
  // Three combos "KA" to "KC" of one bag of chips (product 600); an unwritten
  // combo is reported by its quoted code.
  static PerRowImport combo_import() {
    PerRowImport rule;
    rule.rows = 3;
    const auto code = [](int i) { return std::string("K") + static_cast<char>('A' + i); };
    rule.args = [code](const std::vector<int>& rows) {
      Json combos = Json::array();
      for (const int i : rows) {
        combos.push_back({{"code", code(i)},
                          {"name", "Combo " + code(i)},
                          {"price", 5 + i},
                          {"items", Json::array({{{"product_code", "P1"}, {"quantity", 1 + i}}})}});
      }
      return Json{{"combos", combos}};
    };
    rule.failed = [code](const Json& answer) {
      std::vector<int> rows;
      for (int i = 0; i < 3; ++i) {
        for (const auto& line : answer["errors"]) {
          if (line.get<std::string>().find("'" + code(i) + "'") != std::string::npos) {
            rows.push_back(i);
            break;
          }
        }
      }
      return rows;
    };
    rule.imported = [](const Json& answer) { return answer["created"].get<int>() + answer["updated"].get<int>(); };
    return rule;
  }
};
using CombosSweep = SweepSetups<CombosUnit>;

}  // namespace mq::testing
