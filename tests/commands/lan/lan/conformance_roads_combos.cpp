// The request records of combos, the combo import, raffles and purchases.
#include "commands/accounts/purchases/records.hpp"
#include "commands/catalog/combos/records.hpp"
#include "commands/selling/raffles/records.hpp"
#include "commands/lan/lan/conformance_roads.hpp"

namespace mq::testing {

// Adds to whatever the map already holds and removes nothing, so it can run before or after the
// other fill functions.
void add_declared_combo_and_raffle_roads(DeclaredRoads& roads) {
  // The import records are types of their own beside the plain ones: ImportComboItem is keyed by
  // product_code in the table, while ComboItemInput is keyed by product_id. Swapping the two under
  // their labels would still compile, and each label would then be held against the other record's
  // keys.
  roads.insert({
      {"ComboInput", roads_of<combos::ComboInput>()},
      {"ComboItemInput", roads_of<combos::ComboItemInput>()},
      {"ComboVariantInput", roads_of<combos::ComboVariantInput>()},
      {"ImportComboRow", roads_of<combos::ImportComboRow>()},
      {"ImportComboItem", roads_of<combos::ImportComboItem>()},
      {"ImportComboVariant", roads_of<combos::ImportComboVariant>()},
      {"RaffleInput", roads_of<raffles::RaffleInput>()},
      {"CreatePurchaseRequest", roads_of<purchases::CreatePurchaseRequest>()},
      {"SupplierRequest", roads_of<purchases::SupplierRequest>()},
      {"UpdateSupplierRequest", roads_of<purchases::UpdateSupplierRequest>()},
      {"PurchaseDetailInput", roads_of<purchases::PurchaseDetailInput>()},
      {"PurchasePaymentInput", roads_of<purchases::PurchasePaymentInput>()},
      {"PayablePaymentRequest", roads_of<purchases::PayablePaymentRequest>()},
      {"BatchPayablePaymentRequest", roads_of<purchases::BatchPayablePaymentRequest>()},
      {"PurchaseImportRow", roads_of<purchases::PurchaseImportRow>()},
  });
}

}  // namespace mq::testing
