// The fault sweep's rows of returns: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/selling/returns/returns_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(returns) {
  return {
    {"create_sale_return", ReturnsSweep::sale_return(), [this] { ReturnsSweep::returned_sales(*this); }},
    // Refunded in cash: the refund is paid and taken off what the sale has
    // paid.
    {"create_sale_return",
     [] {
       Json args = ReturnsSweep::sale_return();
       args["request"]["sale_return"]["refund_payment_method_id"] = kCash;
       return args;
     }(),
     [this] { ReturnsSweep::returned_sales(*this); }},
    {"add_sale_return_payment",
     {{"request", {{"sale_return_local_id", "r1"}, {"amount", 10.0}, {"payment_method_id", kCash}}}},
     [this] { ReturnsSweep::returned_sales(*this); }},
    {"delete_sale_return_payment", {{"paymentLocalId", "pc"}}, [this] { ReturnsSweep::returned_sales(*this); }},
  };
}

// With cash control on, as the return tests open it: a refund is paid out of
// the user's open box.
MQ_SWEPT_FIXTURE(returns, cash_control, "create_sale_return", "add_sale_return_payment") { open_box("box-1"); }

// The commands of returns that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(returns) {
  return {
    // credit_note
    {"get_credit_note_docs", {{"returnLocalId", "r1"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    // returns
    {"get_sale_for_return", {{"saleLocalId", "v2"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"get_sale_return_payments", {{"saleReturnLocalId", "r1"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"search_sales_for_return", {{"query", "v"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    // sales
    {"check_line_stock", {{"warehouseId", kWarehouse}, {"productId", 9}, {"quantity", 3}, {"saleUnitId", nullptr}},
     [this] { ReturnsSweep::returned_sales(*this); }},
    {"get_sale_detail", {{"localId", "v2"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"get_sales", {{"page", 1}, {"perPage", 10}, {"search", "v"}, {"sortBy", "grand_total"}, {"sortOrder", "asc"}},
     [this] { ReturnsSweep::returned_sales(*this); }},
    {"get_sale_returns", {{"page", 1}, {"perPage", 10}, {"search", ""}, {"dateFrom", nullptr}, {"dateTo", nullptr}},
     [this] { ReturnsSweep::returned_sales(*this); }},
    {"get_sale_return_detail", {{"localId", "r1"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"build_sale_return_ticket_html", {{"localId", "r1"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"build_sale_return_a4_html", {{"localId", "r1"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    // sale_documents
    {"build_sale_a4_html", {{"saleLocalId", "v2"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"get_sale_cloud_context", {{"saleLocalId", "v2"}}, [this] { ReturnsSweep::returned_sales(*this); }},
    {"get_sale_retention_context", {{"saleLocalId", "v2"}}, [this] { ReturnsSweep::returned_sales(*this); }},
  };
}
