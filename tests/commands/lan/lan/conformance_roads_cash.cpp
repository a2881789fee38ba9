// The request records of held carts, receivables, store credit, returns,
// clients, quotations, expenses, cash boxes, withholdings, receipts, settings
// and the cloud's accounting answer.
#include "announcement_cache/announcement.hpp"
#include "commands/accounts/expenses/records.hpp"
#include "commands/accounts/receivables/records.hpp"
#include "commands/cash/advances/records.hpp"
#include "commands/cash/cash_cycle/records.hpp"
#include "commands/cash/cash_register/records.hpp"
#include "commands/company/bootstrap/records.hpp"
#include "commands/fiscal/retentions/records.hpp"
#include "commands/printing/printer/page_receipts.hpp"
#include "commands/printing/printer/records.hpp"
#include "commands/selling/clients/records.hpp"
#include "commands/selling/held_orders/records.hpp"
#include "commands/selling/payment_corrections/records.hpp"
#include "commands/selling/quotations/records.hpp"
#include "commands/selling/returns/records.hpp"
#include "commands/lan/lan/conformance_roads.hpp"
#include "sync_outbox/records.hpp"

namespace mq::testing {

// Each add_declared function writes its share of the labels into one map, which is built at the
// first call and kept for the rest of the run. Later calls return the same map, so a caller may
// hold on to the reference or to pointers into it.
const DeclaredRoads& declared_request_records() {
  // A static local is initialised once, even when several threads arrive together. The fill
  // functions must not call declared_request_records themselves, because entering this initialiser
  // again while it runs is undefined behaviour.
  static const DeclaredRoads roads = [] {
    DeclaredRoads all;
    // The order of these five calls does not affect the result while the labels are distinct. If
    // two functions used the same label, the earlier call would win. A new fill function has to be
    // called here too, or its records stay out of the map.
    add_declared_cash_and_document_roads(all);
    add_declared_sale_and_catalogue_roads(all);
    add_declared_combo_and_raffle_roads(all);
    add_declared_workshop_roads(all);
    add_declared_kitchen_roads(all);
    return all;
  }();
  return roads;
}

// Calling roads_of with a record type makes this source file compile that record's decoders, so
// the includes above have to bring in each named type in full.
void add_declared_cash_and_document_roads(DeclaredRoads& roads) {
  // A range insert into a std::map skips a label that is already present and reports nothing, so a
  // repeated label would silently keep its first entry. Label and type are paired by hand: the
  // compiler accepts a label beside the wrong record.
  roads.insert({
      {"HoldOrderRequest", roads_of<held_orders::HoldOrderRequest>()},
      {"Announcement", roads_of<announcement_cache::Announcement>()},
      {"ReceivablePaymentRequest", roads_of<receivables::ReceivablePaymentRequest>()},
      {"BatchPaymentRequest", roads_of<receivables::BatchPaymentRequest>()},
      {"UpdateSalePaymentRequest", roads_of<payment_corrections::UpdateSalePaymentRequest>()},
      {"AddAdvanceRequest", roads_of<advances::AddAdvanceRequest>()},
      {"CreateSaleReturnRequest", roads_of<returns::CreateSaleReturnRequest>()},
      {"SaleReturnItem", roads_of<returns::SaleReturnItem>()},
      {"SaleReturnDetailItem", roads_of<returns::SaleReturnDetailItem>()},
      {"AddSaleReturnPaymentRequest", roads_of<returns::AddSaleReturnPaymentRequest>()},
      {"CreateClientRequest", roads_of<clients::CreateClientRequest>()},
      {"UpdateClientRequest", roads_of<clients::UpdateClientRequest>()},
      {"QuotationItem", roads_of<quotations::QuotationItem>()},
      {"QuotationDetailItem", roads_of<quotations::QuotationDetailItem>()},
      {"CreateQuotationRequest", roads_of<quotations::CreateQuotationRequest>()},
      {"CreateExpenseRequest", roads_of<expenses::CreateExpenseRequest>()},
      {"UpdateExpenseRequest", roads_of<expenses::UpdateExpenseRequest>()},
      {"DeleteExpenseRequest", roads_of<expenses::DeleteExpenseRequest>()},
      {"OpenBoxRequest", roads_of<cash_register::OpenBoxRequest>()},
      {"CashCount", roads_of<cash_cycle::CashCount>()},
      {"CreateCashMovementRequest", roads_of<cash_register::CreateCashMovementRequest>()},
      {"ReopenBoxRequest", roads_of<cash_register::ReopenBoxRequest>()},
      {"DeleteBoxesRequest", roads_of<cash_register::DeleteBoxesRequest>()},
      {"SaleRetentionLineInput", roads_of<retentions::SaleRetentionLineInput>()},
      {"PrintCashMovementRequest", roads_of<printer::PrintCashMovementRequest>()},
      {"PrintExpenseRequest", roads_of<printer::PrintExpenseRequest>()},
      {"PrintPurchaseRequest", roads_of<printer::PrintPurchaseRequest>()},
      {"PrintCashRegisterRequest", roads_of<printer::PrintCashRegisterRequest>()},
      {"PosLocalSettings", roads_of<bootstrap::PosLocalSettings>()},
      {"AccountingSyncResponse", roads_of<sync_outbox::AccountingSyncResponse>()},
  });
}

}  // namespace mq::testing
