// The fault sweep's rows of company: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/company/company/company_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(company) {
  return {
    {"company_setup", {{"payload", {{"comercialName", "Uno"}}}},
     [this] {
       use_fake_cloud();
       CompanySweep::seed(*this);
       cloud_answer("POST", "/company/setup", testing::FakeReply::json(200, Json::object()));
     }},
    {"set_signature_passphrase", {{"value", " clave-firma "}}, [this] { CompanySweep::seed(*this, true); }},
    {"sync_company_logo", Json::object(),
     [this] {
       use_fake_cloud();
       CompanySweep::seed(*this);
       cloud_answer("GET", "/company/logo",
                      testing::FakeReply::json(200, {{"has_logo", true},
                                                     {"logo_data_url", "data:image/png;base64,AQID"}}));
     }},
    {"upload_company_logo_manual", {{"logo", "bm8gZXMgdW5hIGltYWdlbg=="}, {"logoName", "logo.bin"}},
     [this] {
       use_fake_cloud();
       CompanySweep::seed(*this);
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

// The commands of company that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(company) {
  return {
    {"check_signature_owner", {{"firma", CompanySweep::owner_p12()}, {"password", "clave-firma"}},
     [this] {
       time::for_test_set_now(std::nullopt);  // the signature is valid from the moment it was made
       CompanySweep::seed(*this);
       exec("UPDATE companies SET ruc = '1712345678001' WHERE remote_id = 1");
     }},
    {"get_local_signature", Json::object(), [this] { CompanySweep::seed(*this, true); }},
    {"read_signature_file", Json::object(), [this] { CompanySweep::seed(*this, true); }},
  };
}
