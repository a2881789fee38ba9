// Suppliers, purchases, payables and the purchase import: the unit's
// operations for its binding table, and the rules its files share. Each
// command locks the database for its whole run and hands the held
// connection to its body, which the LAN road can run as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/accounts/purchases/records.hpp"
#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/imports/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::purchases {

// ---- rules shared by the purchase commands ----

// The payables' right: "No tienes permiso para ver cuentas por pagar."
// without `payment_purchases_view`; without a company nothing is asked.
Result<void> require_payables_view(const RequestCtx& ctx, db::Conn& c, std::int64_t empresa_id);

// A purchased quantity in the product's base unit: unchanged without a
// purchase unit, in the product's own unit, or for a unit without its row or
// with a factor of 0 or less; divided by the factor for "/", multiplied for
// any other operator. A failed read is an error: a guessed factor would move
// the wrong stock.
Result<double> purchase_qty_in_base_units(db::Conn& c, std::int64_t product_id,
                                          std::optional<std::int64_t> purchase_unit_id, double quantity);
// The inverse for a unit cost.
Result<double> purchase_cost_per_base_unit(db::Conn& c, std::int64_t product_id,
                                           std::optional<std::int64_t> purchase_unit_id, double cost);

// The method's `tipo_pago`; "" for a method without a row or a kind.
Result<std::string> purchase_method_tipo_pago(db::Conn& c, std::int64_t payment_method_id);

// A 1-based page of a bounded size. The offset is none when it would not fit
// in 64 bits: such a page is past every row.
struct PageWindow {
  std::int64_t page = 1;
  std::int64_t per_page = 1;
  std::optional<std::int64_t> offset;
};
PageWindow page_window(std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
                       std::int64_t default_size, std::int64_t max_size);

// "%" + text + "%": the search keeps "%" and "_" as wildcards.
std::string like_pattern(std::string_view term);

// ---- suppliers ----
Result<std::vector<Supplier>> get_suppliers(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                            std::optional<std::int64_t> page, std::optional<std::int64_t> per_page);
Result<std::vector<Supplier>> search_suppliers(const RequestCtx& ctx, db::Database& db, std::string query);
Result<Supplier> create_supplier(const RequestCtx& ctx, db::Database& db, SupplierRequest request);
Result<Supplier> update_supplier(const RequestCtx& ctx, db::Database& db, UpdateSupplierRequest request);

// ---- purchases ----
Result<CreatePurchaseResult> create_purchase(const RequestCtx& ctx, db::Database& db, CreatePurchaseRequest request);
Result<CreatePurchaseResult> create_purchase_on(const RequestCtx& ctx, db::Guard& g,
                                                const CreatePurchaseRequest& request);
Result<PurchasesPage> get_purchases(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                    std::optional<std::int64_t> page, std::optional<std::int64_t> per_page,
                                    std::optional<std::string> date_from, std::optional<std::string> date_to,
                                    std::optional<std::string> payment_status);
Result<PurchaseDetail> get_purchase_detail(const RequestCtx& ctx, db::Database& db, std::string local_id);
// Refused when what it stocked is no longer on the shelf beyond what open
// orders hold: taking it back would count stock the shop no longer has.
Result<void> delete_purchase(const RequestCtx& ctx, db::Database& db, inventory::OpenOrderHolds& holds,
                             std::string local_id);
Result<void> delete_purchase_on(const RequestCtx& ctx, db::Guard& g, const inventory::OpenOrderHolds& holds,
                                const std::string& local_id);

// ---- payables ----
Result<PayablesPage> get_payables(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                  std::optional<std::int64_t> page, std::optional<std::int64_t> per_page);
Result<std::vector<PayableRow>> get_payables_by_supplier(const RequestCtx& ctx, db::Database& db,
                                                         std::optional<std::string> supplier_local_id,
                                                         std::optional<std::int64_t> supplier_remote_id);
Result<std::vector<PurchasePaymentRow>> get_purchase_payments(const RequestCtx& ctx, db::Database& db,
                                                              std::string local_id);
// What a later payment refuses before its purchase is looked at (the
// session, the right to pay, an open box): asked ahead of the purchase's
// decision, and again by the payment under the lock.
Result<void> payable_payment_first(const RequestCtx& ctx, db::Conn& c);
Result<PurchasePaymentResult> register_payable_payment(const RequestCtx& ctx, db::Database& db,
                                                       PayablePaymentRequest request);
Result<std::vector<PurchasePaymentResult>> register_batch_payable_payments(const RequestCtx& ctx, db::Database& db,
                                                                           BatchPayablePaymentRequest request);

// ---- the import ----
Result<imports::BulkImportResult> bulk_import_purchases(const RequestCtx& ctx, db::Database& db,
                                                        std::vector<PurchaseImportRow> items);

}  // namespace mq::purchases
