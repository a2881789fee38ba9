// The fault sweep's rows of ruc_adicional: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/ruc_adicional/ruc_adicional_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(ruc_adicional) {
  return {
    // The chosen key is only kept, never read back: its loss does
    // not undo the choice.
    {"set_default_issuer", {{"key", "rucadicional:12"}}, [this] { RucAdicionalSweep::issuers(*this); },
     "'fe_default_issuer'"},
    {"create_ruc_adicional", {{"args", RucAdicionalSweep::form()}}},
    {"update_ruc_adicional", {{"remoteId", 12}, {"args", RucAdicionalSweep::form()}},
     [this] { RucAdicionalSweep::issuers(*this); }},
    {"delete_ruc_adicional", {{"remoteId", 12}}, [this] { RucAdicionalSweep::issuers(*this); }},
    {"retry_pending_ruc_uploads", Json::object(),
     [this] {
       ok("create_ruc_adicional", {{"args", RucAdicionalSweep::form()}});
       fake_cloud().script("POST", "/desktop-sync/v1/ruc-adicional",
                           testing::FakeReply::json(200, {{"id", 100}}));
     }},
  };
}

// The commands of ruc_adicional that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(ruc_adicional) {
  return {
    // ruc_adicional
    {"list_issuers", Json::object(), [this] { RucAdicionalSweep::issuers(*this); }},
  };
}
