// The fault sweep's rows of fe_sequences: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/fe_sequences/fe_sequences_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(fe_sequences) {
  return {
    {"save_fe_sequences", {{"secuencialFactura", 5}}, [this] { FeSequencesSweep::issuers(*this); }},
    {"save_fe_sequences_for",
     {{"issuerType", "rucadicional"}, {"issuerId", 7}, {"secuencialFactura", 10}, {"secuencialNc", 4}},
     [this] { FeSequencesSweep::issuers(*this); }},
    {"save_fe_sequences_bulk",
     {{"updates", Json::parse(R"([{"issuer_type":"sridata","issuer_id":2,"secuencial_factura":10,)"
                              R"("secuencial_nc":20,"estab":"2","pto":"15"},["rucadicional",7,30,40]])")}},
     [this] { FeSequencesSweep::issuers(*this); }},
  };
}

// The commands of fe_sequences that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(fe_sequences) {
  return {
    // fe_sequences, fiscal_routing
    {"get_fe_sequences", Json::object(), [this] { FeSequencesSweep::issuers(*this); }},
    {"get_fe_sequences_all", Json::object(), [this] { FeSequencesSweep::issuers(*this); }},
    {"get_fiscal_emission_configuration", Json::object(), [this] { FeSequencesSweep::issuers(*this); }},
  };
}
