// The fault sweep's readers of reports: each command that only reads with the rows
// and arguments it answers on (tests/support/fault_sweep.hpp runs them).
#include "commands/reports/reports/reports_sweep_fixture.hpp"

// The commands of reports that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(reports) {
  return {
    // reports
    {"count_expiring_products", Json::object(), [this] { ReportsSweep::shop(*this); }},
    {"count_low_stock_products", {{"warehouseId", kWarehouse}}, [this] { ReportsSweep::shop(*this); }},
    {"get_dashboard_report", {{"dateFrom", "2025-03-01"}, {"dateTo", "2025-03-31"}},
     [this] { ReportsSweep::shop(*this); }},
    {"product_kardex", {{"productId", 5}, {"from", "2025-03-01"}, {"to", "2025-03-31"}},
     [this] { ReportsSweep::shop(*this); }},
    {"run_report", {{"reportType", "business_summary"}, {"from", "2025-03-01"}, {"to", "2025-03-31"}},
     [this] { ReportsSweep::shop(*this); }},
  };
}
