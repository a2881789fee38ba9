// The fault sweep's rows of ruc_adicional: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(ruc_adicional) {
  return {
    // The chosen key is only kept, never read back: its loss does
    // not undo the choice.
    {"set_default_issuer", {{"key", "rucadicional:12"}}, [this] { ruc_adicional_issuers(); },
     "'fe_default_issuer'"},
    {"create_ruc_adicional", {{"args", ruc_adicional_form()}}},
    {"update_ruc_adicional", {{"remoteId", 12}, {"args", ruc_adicional_form()}},
     [this] { ruc_adicional_issuers(); }},
    {"delete_ruc_adicional", {{"remoteId", 12}}, [this] { ruc_adicional_issuers(); }},
    {"retry_pending_ruc_uploads", Json::object(),
     [this] {
       ok("create_ruc_adicional", {{"args", ruc_adicional_form()}});
       fake_cloud().script("POST", "/desktop-sync/v1/ruc-adicional",
                           testing::FakeReply::json(200, {{"id", 100}}));
     }},
  };
}
