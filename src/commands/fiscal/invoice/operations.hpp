// The unit's command operations, for its binding table, and the invoice
// e-mail and status pieces only the unit's own files share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/fiscal/invoice/invoice.hpp"
#include "core/json/json.hpp"

namespace mq::a4 {
class A4Engine;
}

namespace mq::invoice {

// The page's command: the emission, Manual, with the page's override date.
Result<json::Json> sign_invoice(const RequestCtx& ctx, db::Database& db, std::string localUuid,
                                std::optional<std::string> overrideDate);

// The status check without the document's fiscal lock, for a caller that
// already holds it (the emission, 1.5 s after an answer still in process).
// A sale without access key answers what the recovery answers.
Result<json::Json> check_invoice_status_body(const RequestCtx& ctx, db::Database& db, std::string_view local_id);

// The automatic e-mail without a RIDE renderer (the emission, the status
// check): a company in the weight format leaves it to the queue, which
// renders that format's RIDE.
void maybe_auto_send_invoice_email(const RequestCtx& ctx, db::Database& db, std::string_view local_id);

// ---- The invoice e-mail --------------------------------------------------------

// Passed to the cloud as the mail's delivery intent.
enum class InvoiceEmailIntent { Manual, Automatic };

struct InvoiceEmailOutcome {
  std::string message;
  bool delivery_delegated = false;  // the cloud took the delivery over
};

// The outcome an accepted e-mail's body tells: its "message" when it shows
// something, else "Correo enviado."; "delivery_delegated" when a boolean.
InvoiceEmailOutcome read_invoice_email_answer(std::string_view body);

// The buyer's name and e-mail: by the local id when it is not blank, else
// (also when that finds nothing) by the cloud id when above 0; "Cliente"
// without an e-mail otherwise. A failed read is an error: the name goes to
// the cloud with the mail, and the address decides the automatic send.
struct InvoiceClientContact {
  std::string name = "Cliente";
  std::optional<std::string> email;
};
Result<InvoiceClientContact> load_invoice_client_contact(db::Conn& c, std::int64_t client_id,
                                                         const std::optional<std::string>& client_local_id);

// The date text of the mail: up to 30 characters as stored; a longer RFC
// 3339 time as "YYYY-MM-DD HH:MM:SS" in its own offset; else its first 30
// characters.
std::string invoice_email_date(std::string_view stored_date);

// E-mails the authorised invoice with its RIDE and XML through the cloud.
// With a renderer the weight format's fresh RIDE is sent, and a missing RIDE
// is rendered and kept on the sale; without one only the stored RIDE is
// sent. Changes nothing else.
Result<InvoiceEmailOutcome> send_invoice_email_with_intent(const RequestCtx& ctx, db::Database& db,
                                                           std::string_view local_id,
                                                           const std::vector<std::string>& emails,
                                                           InvoiceEmailIntent intent,
                                                           const ride::RidePdfRenderer* ride_renderer);

// The page's command: intent "manual", the program's A4 engine as renderer;
// answers the cloud's message.
Result<std::string> send_invoice_email(const RequestCtx& ctx, db::Database& db, a4::A4Engine& engine,
                                       std::string saleLocalId, std::vector<std::string> emails);

}  // namespace mq::invoice
