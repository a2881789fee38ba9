// The fault sweep's rows of pending_accounts: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/accounts/pending_accounts/pending_accounts_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(pending_accounts) {
  return {
    {"create_manual_receivable", {{"request", {{"clientName", "Ana Pérez"}, {"amount", 100}, {"paid", 40}}}},
     [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
    {"create_manual_payable", {{"request", {{"supplierName", "Abc"}, {"amount", 5}, {"paid", 1}}}},
     [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
    {"bulk_import_receivables", PendingAccountsSweep::debt_import("clientName"),
     [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
    {"bulk_import_payables", PendingAccountsSweep::debt_import("supplierName"),
     [this] { grant({"payment_sales_view", "payment_purchases_view"}); }},
  };
}
