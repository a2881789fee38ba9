// The fault sweep's rows of fe_sequences: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "support/fault_sweep.hpp"

MQ_FAULT_SWEEP_ROWS(fe_sequences) {
  return {
    {"save_fe_sequences", {{"secuencialFactura", 5}}, [this] { fe_sequences_issuers(); }},
    {"save_fe_sequences_for",
     {{"issuerType", "rucadicional"}, {"issuerId", 7}, {"secuencialFactura", 10}, {"secuencialNc", 4}},
     [this] { fe_sequences_issuers(); }},
    {"save_fe_sequences_bulk",
     {{"updates", Json::parse(R"([{"issuer_type":"sridata","issuer_id":2,"secuencial_factura":10,)"
                              R"("secuencial_nc":20,"estab":"2","pto":"15"},["rucadicional",7,30,40]])")}},
     [this] { fe_sequences_issuers(); }},
  };
}
