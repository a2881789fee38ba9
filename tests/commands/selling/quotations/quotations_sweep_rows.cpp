// The fault sweep's rows of quotations: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/selling/quotations/quotations_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(quotations) {
  return {
    {"create_quotation", QuotationsSweep::quotation()},
  };
}

// The commands of quotations that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(quotations) {
  return {
    // quotation_return_screens
    {"get_quotations", {{"page", 1}, {"perPage", 10}, {"search", "q"}, {"dateFrom", nullptr}, {"dateTo", nullptr}},
     [this] { ok("create_quotation", QuotationsSweep::quotation()); }},
    {"get_quotation_detail", {{"localId", "q-1"}}, [this] { ok("create_quotation", QuotationsSweep::quotation()); }},
    {"build_quotation_ticket_html", {{"localId", "q-1"}},
     [this] { ok("create_quotation", QuotationsSweep::quotation()); }},
    {"build_quotation_a4_html", {{"localId", "q-1"}}, [this] { ok("create_quotation", QuotationsSweep::quotation()); }},
  };
}
