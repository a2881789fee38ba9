// What follows an accepted emission answer: the automatic e-mail of an
// authorised invoice and the status check of one still in process. Neither
// exists yet: the e-mail sends nothing, and the check answers an error, so
// the emission answers the cloud's own data.
#include "commands/invoice/invoice.hpp"

namespace mq::invoice {

void maybe_auto_send_invoice_email(const RequestCtx&, db::Database&, std::string_view) {}

Result<json::Json> check_invoice_status_body(const RequestCtx&, db::Database&, std::string_view) {
  return Error{"La consulta de estado no está disponible."};
}

}  // namespace mq::invoice
