// The fault sweep's rows of invoice_queue: each command with the rows and arguments
// that make it succeed (tests/support/fault_sweep.hpp runs them).
#include "commands/fiscal/invoice/invoice_sweep_fixture.hpp"

MQ_FAULT_SWEEP_ROWS(invoice_queue) {
  return {
    {"process_invoice_queue", Json::object(), [this] { InvoiceSweep::received(*this); },
     // As the status check's; a document the pass cannot finish is
     // counted as failed, its try recorded, and asked again once its
     // wait is over. A kept answer applied by a later pass dates the
     // invoice's change by the time the answer came.
     KeptWrites{.columns = {"fiscal_response_receipts", "sales.sri_attempts", "sales.sri_first_attempt_at",
                            "sales.sri_next_attempt_at"},
                .not_done = [](const Json& answer) { return answer.value("failed", 0) != 0; },
                .tries = {"sales.sri_attempts", "sales.sri_first_attempt_at", "sales.updated_at"},
                .before_next = [this] { set_clock("2025-03-01T14:10:10+00:00"); }},
     // The automatic e-mail of the authorised invoice, as above;
     // the RIDE it renders, when it cannot be kept, leaves the
     // invoice authorised and the mail due: a later pass makes the
     // RIDE again and mails it once.
     {"email_auto_sent", "INSERT INTO sale_documents (local_id, ride_pdf)"}},
  };
}
