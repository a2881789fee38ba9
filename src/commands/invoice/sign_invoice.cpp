// The emission of a sale's electronic invoice.
#include "commands/invoice/invoice.hpp"

namespace mq::invoice {

Result<json::Json> sign_invoice_entry(const RequestCtx&, db::Database&, std::string_view, std::optional<std::string>,
                                      bool) {
  return Error{"La emisión de facturas no está disponible."};
}

}  // namespace mq::invoice
