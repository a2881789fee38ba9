// The fault sweep's rows of receivables: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/accounts/receivables/receivables_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(receivables) {
  return {
    {"register_receivable_payment", {{"request", ReceivablesSweep::receivable_payment("s-1", 25)}},
     [this] { ReceivablesSweep::owing_sales(*this); }},
    {"register_batch_payments",
     {{"request",
       {{"payments", Json::array({ReceivablesSweep::receivable_payment("s-2", 10),
                                  ReceivablesSweep::receivable_payment("s-1", 30)})},
        {"device_id", "any"}}}},
     [this] { ReceivablesSweep::owing_sales(*this); }},
  };
}

// With cash control on: the payments go into the user's open box.
MQ_SWEPT_FIXTURE(receivables, cash_control, "register_receivable_payment", "register_batch_payments") {
  open_box();
}

// The commands of receivables that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(receivables) {
  return {
    // payment_corrections
    {"get_payment_correction_notices", {{"unread", 1}}, [this] { ReceivablesSweep::owing_sales(*this); }},
    // receivables
    {"get_receivables", {{"search", ""}, {"page", 0}, {"perPage", 500}, {"sortBy", "date"}, {"sortOrder", "desc"}},
     [this] { ReceivablesSweep::owing_sales(*this); }},
    {"get_receivables_by_client", {{"clientId", 5}, {"clientLocalId", nullptr}},
     [this] { ReceivablesSweep::owing_sales(*this); }},
    {"get_sale_payments", {{"saleLocalId", "v-1"}}, [this] { ReceivablesSweep::owing_sales(*this); }},
  };
}
