// The fault sweep's rows of company: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(company) {
  return {
    {"company_setup", {{"payload", {{"comercialName", "Uno"}}}},
     [this] {
       use_fake_cloud();
       company_seed();
       cloud_answer("POST", "/company/setup", testing::FakeReply::json(200, Json::object()));
     }},
    {"set_signature_passphrase", {{"value", " clave-firma "}}, [this] { company_seed(true); }},
    {"sync_company_logo", Json::object(),
     [this] {
       use_fake_cloud();
       company_seed();
       cloud_answer("GET", "/company/logo",
                      testing::FakeReply::json(200, {{"has_logo", true},
                                                     {"logo_data_url", "data:image/png;base64,AQID"}}));
     }},
    {"upload_company_logo_manual", {{"logo", "bm8gZXMgdW5hIGltYWdlbg=="}, {"logoName", "logo.bin"}},
     [this] {
       use_fake_cloud();
       company_seed();
       cloud_answer("POST", "/company/logo", testing::FakeReply::status(503));
     }},
    {"save_sri_clave", {{"value", " Portal#2025 "}}, [this] {
       exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, "
            "locally_edited, updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 0, 'x')");
     }},
    {"update_sridata_environment", {{"environment", 2}}, [this] {
       exec("INSERT INTO issuers_local (remote_id, issuer_type, ruc, legal_name, invoice_environment, "
            "locally_edited, updated_at) VALUES (1, 'sridata', '1790012345001', 'Andes', 1, 0, 'x')");
     }},
  };
}
