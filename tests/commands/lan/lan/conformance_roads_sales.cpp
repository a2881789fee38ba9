// The request records of sales, restaurant orders, products, stock and the
// supplier import.
#include "commands/catalog/imports/records.hpp"
#include "commands/catalog/inventory/records.hpp"
#include "commands/catalog/products/records.hpp"
#include "commands/restaurant/restaurant/records.hpp"
#include "commands/selling/sales/records.hpp"
#include "commands/lan/lan/conformance_roads.hpp"
#include "commands/sync/pull_sync/records.hpp"

namespace mq::testing {

// Fills in the labels of five areas of commands plus one record of the sync code. The labels must
// match the rows of the conformance table letter for letter, since the label is what ties a row to
// its roads.
void add_declared_sale_and_catalogue_roads(DeclaredRoads& roads) {
  // Most labels here are the plain type name. Cursor_products is the exception: the table has two
  // rows named Cursor, told apart by the tags products and sales, so the bare name would not say
  // which layout is meant. The type beside it is the Cursor of pull_sync, whose keys are those of
  // the row tagged products.
  roads.insert({
      {"CreateSaleRequest", roads_of<sales::CreateSaleRequest>()},
      {"RestaurantDetailItem", roads_of<restaurant::RestaurantDetailItem>()},
      {"RestaurantOrderRequest", roads_of<restaurant::RestaurantOrderRequest>()},
      {"UpdateOrderLinesRequest", roads_of<restaurant::UpdateOrderLinesRequest>()},
      {"AppendOrderRequest", roads_of<restaurant::AppendOrderRequest>()},
      {"ToggleKitchenRequest", roads_of<restaurant::ToggleKitchenRequest>()},
      {"OrdersContext", roads_of<restaurant::OrdersContext>()},
      {"ReduceOrderAfterSplitRequest", roads_of<restaurant::ReduceOrderAfterSplitRequest>()},
      {"CreditPayload", roads_of<restaurant::CreditPayload>()},
      {"PayRestaurantOrderRequest", roads_of<restaurant::PayRestaurantOrderRequest>()},
      {"SplitPreflightAccount", roads_of<restaurant::SplitPreflightAccount>()},
      {"SaleItem", roads_of<sales::SaleItem>()},
      {"SaleDetailItem", roads_of<sales::SaleDetailItem>()},
      {"PaymentItem", roads_of<sales::PaymentItem>()},
      {"ProductFormRequest", roads_of<products::ProductFormRequest>()},
      {"UpdateProductRequest", roads_of<products::UpdateProductRequest>()},
      {"ProductPriceEntry", roads_of<products::ProductPriceEntry>()},
      {"DeleteProductRequest", roads_of<products::DeleteProductRequest>()},
      {"DeleteProductsBulkRequest", roads_of<products::DeleteProductsBulkRequest>()},
      {"BulkUpdateTaxesRequest", roads_of<products::BulkUpdateTaxesRequest>()},
      {"AdjustStockRequest", roads_of<inventory::AdjustStockRequest>()},
      {"SupplierImportRow", roads_of<imports::SupplierImportRow>()},
      {"Cursor_products", roads_of<pull_sync::Cursor>()},
  });
}

}  // namespace mq::testing
