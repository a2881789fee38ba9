// The cent figures of a new sale, rounded once when the sale is accepted so
// that what is stored, printed, summed and sent is one figure.
#include "commands/sales/sale_creation.hpp"
#include "core/money/money.hpp"

namespace mq::sales {

CreateSaleRequest with_rounded_cents(const CreateSaleRequest& request) {
  using money::round_money;
  CreateSaleRequest out = request;
  SaleItem& sale = out.sale;
  for (double* amount : {&sale.sub_total, &sale.tax_net, &sale.grand_total, &sale.discount, &sale.shipping}) {
    *amount = round_money(*amount);
  }
  for (SaleDetailItem& d : out.details) {
    for (double* amount : {&d.subtotal, &d.taxe, &d.total_price, &d.discount_net}) *amount = round_money(*amount);
  }
  for (PaymentItem& p : out.payments) {
    p.amount = round_money(p.amount);
    p.change = round_money(p.change);
  }
  return out;
}

}  // namespace mq::sales
