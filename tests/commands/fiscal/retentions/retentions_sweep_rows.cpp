// The fault sweep's rows of retentions: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(retentions) {
  return {
    {"save_sale_retention_local", retentions_args(), [this] { retentions_sale(false); }},
    {"delete_sale_retention", {{"saleLocalId", "s-r"}}, [this] { retentions_sale(true); }},
    {"sync_tax_codes", Json::object(),
     [this] {
       reach_cloud();
       m_cloud.script(
           "GET", "/Retention/ActiveTaxCodes",
           testing::FakeReply::json(200, {{"data", Json::array({{{"id", 1}, {"code", "303"},
                                                                  {"percentage", 10}, {"type", "renta"}},
                                                                 {{"id", 2}, {"code", "725"},
                                                                  {"percentage", 30}, {"type", "iva"}}})}}));
     }},
  };
}
