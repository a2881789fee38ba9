// The fault sweep's rows of payment_corrections: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/accounts/receivables/receivables_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(payment_corrections) {
  return {
    {"delete_sale_payment", {{"paymentLocalId", "p-60"}}, [this] { ReceivablesSweep::owing_sales(*this); }},
    {"update_sale_payment",
     {{"request", {{"payment_local_id", "p-60"}, {"payment_method_id", kCash}, {"amount", 50}}}},
     [this] { ReceivablesSweep::owing_sales(*this); }},
    {"dismiss_payment_correction_notice", {{"eventId", "e-del"}},
     [this] {
       exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
            "payload_hash, payload_json, status, attempts, error_message, created_at, updated_at) VALUES "
            "('e-del', 1, 'd', 'p-1', 'payment.deleted', 'x', 'h', "
            "'{\"payment\":{\"before\":{\"montant\":12.5},\"local_id\":\"p-1\"}}', "
            "'failed_permanent', 1, 'REVERTIDO CASH_TURN_FROZEN: cerrado', 'x', 'x')");
     }},
  };
}
