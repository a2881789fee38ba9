// The fault sweep's rows of retentions: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/retentions/retentions_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(retentions) {
  return {
    {"save_sale_retention_local", RetentionsSweep::args(), [this] { RetentionsSweep::sale(*this, false); }},
    {"delete_sale_retention", {{"saleLocalId", "s-r"}}, [this] { RetentionsSweep::sale(*this, true); }},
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

// The commands of retentions that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(retentions) {
  return {
    // retentions
    {"get_sale_retention", {{"saleLocalId", "s-r"}}, [this] { RetentionsSweep::sale(*this, true); }},
    // The voucher is the cloud's: nothing is stored here.
    {"create_sale_retention",
     {{"saleLocalId", "s-r"},
      {"income", Json::array({{{"tax_code_id", 3}, {"base", 86.96}, {"percentage", 1.75}, {"value", 1.52}}})},
      {"iva", Json::array()}},
     [this] {
       RetentionsSweep::sale(*this, false);
       exec("UPDATE sales SET remote_id = 55 WHERE local_id = 's-r'");
       reach_cloud();
       m_cloud.script("POST", "/Retention/store", testing::FakeReply::json(200, {{"success", true}}));
     }},
  };
}
