// The fault sweep's rows of invoice: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/invoice/invoice_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(invoice) {
  return {
    {"sign_invoice", {{"localUuid", "f-1"}},
     [this] {
       InvoiceSweep::sale(*this);
       InvoiceSweep::fresh_sri(*this);
     },
     // The number is reserved and committed first, then the attempt
     // (the sale pending, its time); once the SRI answers, its answer
     // is kept before it is applied. A later failure leaves them for
     // the next run, which sends the same document under the same
     // number, or applies the kept answer without sending.
     KeptWrites{.columns = {"app_meta:fe_next_secuencial:", "app_meta:fiscal_invoice_attempt:",
                            "app_meta:fiscal_recovery_identity:",
                            "sales.sri_secuencial", "sales.sri_secuencial_reserved", "sales.sri_state",
                            "sales.sri_last_attempt_at", "sales.updated_at", "fiscal_response_receipts"},
                .sent = [this] { return InvoiceSweep::sri_sent(*this); }},
     // The automatic e-mail never fails the authorised invoice: a
     // claim it cannot take leaves the mail due for the queue, one it
     // cannot give back stays as after a crash (the page still sends).
     "email_auto_sent"},
    {"check_invoice_status", {{"localUuid", "f-1"}}, [this] { InvoiceSweep::received(*this); },
     // The SRI's answer is kept before it is applied: a failure after
     // it leaves the answer for the next check to apply.
     KeptWrites{.columns = {"fiscal_response_receipts"}},
     // The automatic e-mail of the authorised invoice, as above.
     "email_auto_sent"},
  };
}

// The commands of invoice that only read, each with the rows it answers on.
MQ_FAULT_SWEEP_READERS(invoice) {
  return {
    // invoice, invoice_queue
    {"send_invoice_email", {{"saleLocalId", "f-1"}, {"emails", {"jose@x.ec"}}},
     [this] { InvoiceSweep::authorised(*this); }},
  };
}
