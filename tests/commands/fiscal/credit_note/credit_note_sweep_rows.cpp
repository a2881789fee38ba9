// The fault sweep's rows of credit_note: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/credit_note/credit_note_sweep_fixture.hpp"
#include "commands/fiscal/invoice/invoice_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(credit_note) {
  return {
    {"sign_credit_note", {{"returnLocalId", "r-1"}},
     [this] {
       CreditNoteSweep::invoiced_return(*this);
       InvoiceSweep::fresh_sri(*this);
     },
     // As the invoice's: the note's own number is reserved and
     // committed first, then the attempt, then the SRI's answer
     // before it is applied.
     KeptWrites{.columns = {"app_meta:fe_next_secuencial_nc:", "app_meta:fiscal_invoice_attempt:",
                            "app_meta:fiscal_recovery_identity:", "sale_returns_local.sri_secuencial",
                            "sale_returns_local.sri_secuencial_reserved", "sale_returns_local.doc_name",
                            "sale_returns_local.sri_state", "sale_returns_local.sri_emission_env",
                            "sale_returns_local.sri_last_attempt_at", "sale_returns_local.updated_at",
                            "fiscal_response_receipts"},
                .sent = [this] { return InvoiceSweep::sri_sent(*this); }}},
    {"check_credit_note_status", {{"returnLocalId", "r-1"}},
     [this] {
       CreditNoteSweep::invoiced_return(*this);
       InvoiceSweep::fresh_sri(*this);
       const std::string key = InvoiceSweep::sri(*this).hold({{"fecha_emision", "01/03/2025"},
                                                             {"establecimiento", "001"},
                                                             {"pto_emision", "001"},
                                                             {"secuencial", "000000003"},
                                                             {"ambiente", 2}},
                                                            "04");
       exec("UPDATE sale_returns_local SET sri_state = 'RECIBIDA', sri_secuencial = 3, doc_name = "
            "'001-001-000000003', clave_acceso = '" + key + "' WHERE local_id = 'r-1'");
     },
     // The SRI's answer is kept before it is applied.
     KeptWrites{.columns = {"fiscal_response_receipts"}}},
  };
}
