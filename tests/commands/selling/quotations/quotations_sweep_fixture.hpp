// The fault sweep's set-ups of the quotations rows, over the sweep's fixture: the
// unit's rows and readers call them (tests/support/fault_sweep.hpp runs them).
#pragma once

#include "support/fault_sweep.hpp"

namespace mq::testing {

struct QuotationsUnit;
template <>
struct SweepSetups<QuotationsUnit> {
  static Json quotation() {
    const Json header{{"local_id", "q-1"},    {"date", "2025-03-01T10:00:00+00:00"},
                      {"warehouse_id", FaultSweep::kWarehouse}, {"client_id", 40},
                      {"receipt_type", "01"}, {"sub_total", 10},
                      {"tax_net", 1.5},       {"grand_total", 11.5},
                      {"tax_rate", 15},       {"discount", 0},
                      {"shipping", 0},        {"notes", nullptr},
                      {"statut", "pending"},  {"ref", nullptr}};
    const Json line{{"local_id", "ql-1"},     {"product_id", 9},       {"quantity", 2},     {"unit_price", 5},
                    {"total", 10},            {"tax_net", 1.5},        {"tax_method", "1"}, {"discount", 0},
                    {"discount_method", "2"}, {"product_name", "Té"},  {"product_code", "T1"}};
    return {{"request", {{"quotation", header}, {"details", Json::array({line})}, {"device_id", "dev-1"}}}};
  }
};
using QuotationsSweep = SweepSetups<QuotationsUnit>;

}  // namespace mq::testing
