// The fault sweep's rows of payphone: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/selling/payphone/payphone_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(payphone) {
  return {
    {"payphone_sync_local_artifacts", {{"isActive", true}}},
  };
}

// The commands of payphone that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(payphone) {
  return {
    // payphone
    {"payphone_get_config", Json::object(), [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_get_catalogs", Json::object(), [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_get_onboarding", Json::object(), [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_check_company", Json::object(), [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_verify_activation", Json::object(), [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_disable", Json::object(), [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_preregister", {{"payload", {{"ruc", "1790012345001"}}}}, [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_create_sale_charge", {{"amount", 10}, {"phoneNumber", "0991234567"}},
     [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_create_link_charge", {{"amount", 10}}, [this] { PayphoneSweep::cloud(*this); }},
    {"payphone_get_charge_status", {{"clientTransactionId", "tx-42"}}, [this] { PayphoneSweep::cloud(*this); }},
  };
}
