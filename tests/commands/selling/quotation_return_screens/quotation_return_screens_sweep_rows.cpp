// The fault sweep's rows of quotation_return_screens: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/selling/quotations/quotations_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(quotation_return_screens) {
  return {
    {"delete_quotation", {{"localId", "q-1"}}, [this] { ok("create_quotation", QuotationsSweep::quotation()); }},
    {"mark_quotation_billed", {{"quotationLocalId", "q-1"}, {"saleLocalId", "v2"}},
     [this] { ok("create_quotation", QuotationsSweep::quotation()); }},
  };
}
