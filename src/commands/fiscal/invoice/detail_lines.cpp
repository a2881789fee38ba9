// The detail lines of an invoice request: the sale's lines with their IVA
// settled so that they add up to the sale's total to the cent.
#include "commands/fiscal/invoice/sign_request.hpp"
#include "sri_lines/sri_details/sale_detail_rows.hpp"

namespace mq::invoice {

Result<InvoiceDetails> build_invoice_details(db::Conn& c, std::string_view local_id, double grand_total) {
  const auto rows = TRY(sri_lines::read_sale_detail_rows(c, local_id));
  InvoiceDetails details = TRY(sri_lines::settle_sale_details(rows, grand_total));
  if (details.detalles.empty()) return Error{"La venta no tiene detalles."};
  return details;
}

}  // namespace mq::invoice
