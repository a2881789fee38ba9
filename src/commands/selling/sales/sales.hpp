// Sales: the request records of a sale, and what other units take from the
// sale code: the sale reference a ticket prints or a paid order takes, the
// date a pulled sale keeps over its stored one, the
// unit conversion and the origin guard of a sold line's return, the stock a
// line takes, whether a sale may be removed locally, the quantity text of the A4 rows,
// the sale's A4 document and the rows its other documents are made from, the
// withholding line objects, and the unit's commands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/sales/records.hpp"
#include "commands/selling/sales/sale_document_rows.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"
#include "db/queries/sale_queries.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::startup {
class StartupSteps;
}
namespace mq::command {
class CommandTable;
}

namespace mq::sales {

// The refusal of a payment's text longer than its use allows, on every road
// that takes a sale's payments.
Result<void> payment_text_bounds(const PaymentItem& p);

// Whether the acting user may see this sale: every command that reads,
// prints or acts on a sale by id asks this first. Another user's sale is
// "Venta no encontrada" without `record_view`, as the list leaves it out; an
// unknown id passes, for the command to answer as unknown.
Result<void> require_sale_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);
// The same on a read of its own, for a command that reads the sale later.
Result<void> require_sale_in_view(const RequestCtx& ctx, db::Database& db, std::string_view sale_local_id);

// The condition (on alias `s`) of a sale that still owes: live, unpaid or
// partly paid, and a whole cent of what it owes open. The receivables lists
// keep to it.
std::string open_receivable_sql();
// Whether the acting user may collect on or remind this sale: one of the
// company that still owes is every till's, as the receivables list shows it
// to everyone; any other is seen as `require_sale_in_view` sees it.
Result<void> require_receivable_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);

// ---- the sale reference: `sales.remote_ref` takes the next number of a
// local sequence (app_meta "next_sale_ref", the next number to hand out);
// references received from elsewhere raise it so none repeats ----

// The sent reference unchanged when it is usable (not blank, not starting
// with "#"); none when a new one must be allocated.
std::optional<std::string> usable_sale_ref(const std::optional<std::string>& ref);

// The next reference, zero-padded to five digits, already recorded as used.
// Runs on the caller's connection under its lock; writes one row.
Result<std::string> allocate_sale_ref(db::Conn& c, std::string_view now);

// Records that a numeric reference received from elsewhere is in use; never
// lowers the sequence. A reference that is not a run of digits changes nothing.
Result<void> advance_next_sale_ref(db::Conn& c, std::string_view ref, std::string_view now);

// The date a sale pulled from the cloud is stored with over its stored row:
// a pulled midnight time is usually a date without its hour, so it keeps a
// stored date that has one. Pure.
std::string pulled_sale_date(std::string_view pulled, const std::optional<std::string>& stored);

// The totals of a sale record from the cloud; a member that is no number
// reads as 0. Pure.
struct PulledSaleTotals {
  double sub_total = 0, tax_net = 0, grand_total = 0, tax_rate = 0, discount = 0, shipping = 0;
};
PulledSaleTotals read_pulled_sale_totals(const json::Json& record);

// The reference of a stored sale that has none, allocated and stored in one
// savepoint, and only while the sale still holds `seen`: when another writer stored the sale's
// reference first, the sequence is left as it was and that reference is
// answered. None when the data refuses a reference (the sequence spent, a
// rule of the table), or the one stored first is not usable. Fails when the
// database cannot do its part, or the one stored first cannot be read back.
Result<std::optional<std::string>> assign_sale_ref(db::Guard& g, std::string_view sale_local_id,
                                                   const std::optional<std::string>& seen);

// ---- what a return checks of the sale (the caller holds the lock) ----

// Whether a sale's origin or an order's platform names PedidosYa: trimmed,
// ASCII letters compared without case.
bool is_pedidosya_platform(std::string_view text);

// Passes for a live sale of the request's company not collected by
// PedidosYa; answers `refusal` for one that was. A sale that cannot be read
// (missing, deleted, another company's) fails with "No se pudo verificar el
// origen del pedido: " and the engine's text. The caller holds the lock.
Result<void> load_sale_origin(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id,
                              std::string_view refusal);

// Nothing when the sale may be removed locally; else the sentence that says
// what to do instead (its electronic document reached, or may have reached,
// the SRI).
Result<void> check_sale_deletable(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);

// ---- what a sale has been paid: the one rule of its payment state and the
// one writer of `sales.paid_amount` and `payment_statut` ----

// In cents: "unpaid" while nothing covers the sale, "paid" once what covers
// it reaches the grand total, "partial" between. So 9.99 paid on 10.00 is
// "partial" whoever records it. The writers below count as covering the sale
// its paid amount, what was withheld and what the live refunds of its returns
// took off the paid amount (a refund pays back goods that came back, so it
// leaves the state where it was).
std::string_view sale_payment_state(money::Money grand_total, money::Money covered);

struct SalePaidState {
  money::Money paid_amount;
  std::string payment_statut;
};

// What the live refunds of a sale took off its paid amount, and what it still
// owes: the one figure of what is owed, kept beside the sales reads so the
// reports below this unit read it too (db/queries/sale_queries.hpp).
using db::kSaleRefundsTakenCentsSql;
using db::sale_owed_cents_sql;

// The same figure for one sale by its local id, whatever its company or
// deletion. "Venta no encontrada" (kind NotFound) when there is no such sale;
// stored figures without cents: "Error leyendo venta: " and the reason.
Result<money::Money> read_sale_owed(db::Conn& c, std::string_view sale_local_id);

// The writes below run on the caller's connection inside its transaction,
// read the sale by its local id whatever its company or deletion (the caller
// has checked those), set `updated_at` = now, and prefix a failed write with
// the caller's Spanish `context`. A sale that is not there fails with
// "Venta no encontrada"; one whose stored figures have no cents with "Error
// leyendo venta: " and the figure; a sum beyond the cents range with "Los
// importes guardados de la venta no son válidos.".

// Moves the paid amount by `delta` (below 0 for a payment removed or lowered,
// or a refund), never below 0.00, and writes it with its state. A fall below
// 0.00 means the refunds took money no longer paid: their recorded shares
// (`sale_paid_taken`) come down by as much, newest refund first, none below 0.
Result<SalePaidState> apply_sale_paid_change(db::Conn& c, std::string_view sale_local_id, money::Money delta,
                                             std::string_view now, std::string_view context);

// Sets the paid amount outright (the payments of a new sale or order, a
// pulled sale with local payments still to send), 0.00 at least, with its state.
Result<SalePaidState> set_sale_paid_amount(db::Conn& c, std::string_view sale_local_id, money::Money paid,
                                           std::string_view now, std::string_view context);
// The same figures for a sale not yet stored, written by its own insert: no
// withholding and no refund yet covers it.
SalePaidState new_sale_paid_state(money::Money grand_total, money::Money paid);

// A sale with no local change waiting for the cloud keeps the cloud's own
// paid amount and state, which count what this desktop may not know of
// (payments and withholdings made elsewhere): the amount limited to 0.00 up
// to the grand total (none keeps the stored amount), the state as the cloud
// wrote it.
Result<SalePaidState> mirror_cloud_sale_paid(db::Conn& c, std::string_view sale_local_id,
                                             std::optional<money::Money> paid, std::string_view cloud_state,
                                             std::string_view now, std::string_view context);

// ---- the payments of a sale, as its detail and the payment list show them ----

// Newest first; deleted payments left out; any company's sale. `correction`
// is left null for the caller to fill. The method is "Desconocido" without a
// method row; the bank is its `nombre`, else `nombre_banco`, else "Banco #"
// and the account id.
Result<std::vector<SaleDetailPayment>> read_sale_detail_payments(db::Conn& c, std::string_view sale_local_id);

// What the sale detail says may be corrected on each payment. The unit that
// owns the correction rules keeps this state at start-up; the detail fails
// without it rather than show a payment as freely correctable.
struct SalePaymentCorrections {
  std::function<Result<void>(const RequestCtx&, db::Conn&, std::vector<SaleDetailPayment>&)> fill;
};

// ---- a payment taken on a sale after its creation, as the cloud receives it ----

// What its "payment.created" outbox event carries.
struct LaterPayment {
  std::string payment_local_id;
  std::string sale_local_id;
  std::optional<std::int64_t> sale_remote_id;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string device_id;    // the desktop's, also in the payload
  std::string date;         // the payment's date
  std::string occurred_at;  // when it was taken (RFC 3339 UTC)
  std::int64_t payment_method_id = 0;
  std::optional<std::int64_t> bank_account_id;
  double amount = 0;
  double change = 0;
  std::optional<std::string> notes, nota_pago, payment_group, payphone_client_transaction_id;
  std::optional<std::string> box_local_id;
  std::optional<std::int64_t> box_remote_id;
};

// Writes the payment's "payment.created" event inside the caller's
// transaction: until it is pushed, a pull of the sale keeps the payment and
// counts it in the paid amount. "Error creando evento sync: …".
Result<void> write_payment_created_event(db::Conn& c, const LaterPayment& payment);

// The change handed back with a payment is from zero up; its top is the
// bound of every amount.
inline constexpr std::string_view kNegativeChangeRefusal = "El vuelto de un pago no puede ser negativo";

// ---- the store credit a sale payment holds ----

// A payment by the store-credit method holds its amount of the sale client's
// store credit; by any other method (or removed) it holds none.
struct PaymentCreditChange {
  std::string_view sale_local_id;
  std::string_view payment_local_id;
  money::Money before;  // what the payment held
  money::Money after;   // what it holds now
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string_view now;
};

// What a payment of the method holds: its amount by the store-credit method,
// else 0.00. A method without a row holds none; a failed read is an error.
Result<money::Money> payment_credit_held(db::Conn& c, std::int64_t payment_method_id, money::Money amount);

// Moves the client's store credit as a payment's hold changes, in the
// caller's transaction, after the payment row was written: more consumes the
// difference against the payment (refused when the credit is short), less
// gives it back, but never
// more than the sale's movements still hold beyond its live store-credit
// payments, so a payment stored before payments consumed credit gives none.
Result<void> settle_payment_store_credit(db::Conn& c, const PaymentCreditChange& change);

// The store-credit movements of a sale (?1): its own, its payments' and its
// refunds'.
inline constexpr std::string_view kSaleCreditReferences =
    "(reference_kind = 'sale' AND reference_local_id = ?1) "
    "OR (reference_kind = 'sale_payment' AND reference_local_id IN "
    "(SELECT local_id FROM payment_sales WHERE sale_local_id = ?1)) "
    "OR (reference_kind = 'sale_return_payment' AND reference_local_id IN "
    "(SELECT rp.local_id FROM payment_sale_returns_local rp JOIN sale_returns_local r "
    "ON r.local_id = rp.sale_return_local_id WHERE r.sale_local_id = ?1))";

// Gives back to its client, in the caller's transaction, what store credit
// the sale and its later payments still hold (less what its refunds put
// back), as a deletion of the sale does: an open order cancelled ends so.
Result<void> give_back_sale_store_credit(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id,
                                         std::string_view now);

// ---- the stock check of a sold line (the caller holds the lock) ----

// What a whole cart takes of each product, in the product's own unit: the
// stock check compares these sums, so lines of one product (in any sale unit,
// or as a combo's component) are checked together.
using StockNeeds = std::map<std::int64_t, double>;
Result<void> add_stock_needs(db::Conn& c, StockNeeds& needs, std::int64_t product_id,
                             std::optional<std::int64_t> sale_unit_id, double quantity);

// What a line takes from the warehouse, each product in its own unit: a
// combo's goods components instead of the combo, any other product itself
// (a service too: it simply has no stock row). Also the form in which a
// stored line records what it took (`sale_details.stock_taken_json`).
struct StockTake {
  std::int64_t product_id = 0;
  double quantity = 0;
};
constexpr auto json_record(const StockTake*) { return json::record_of<StockTake>("StockTake"); }
Result<std::vector<StockTake>> line_stock_takes(db::Conn& c, std::int64_t product_id,
                                                std::optional<std::int64_t> sale_unit_id, double quantity);
// The same for a product whose `type_product` (COALESCE'd to '') was just read.
Result<std::vector<StockTake>> line_stock_takes_of_type(db::Conn& c, std::int64_t product_id,
                                                        std::string_view type_product,
                                                        std::optional<std::int64_t> sale_unit_id, double quantity);

// `show_all_products` of the settings row: 1 switches the stock check off at
// the point of sale. 0 without a row or with NULL.
Result<std::int64_t> read_show_all_products(db::Conn& c);

// The settings a new sale asks, from one read of the settings row: the cash
// control, `show_all_products` as above, and whether costs include VAT (the
// company's own row only; a stored value that is not an integer is an error).
struct SaleSettings {
  bool cash_control = false;
  std::int64_t show_all_products = 0;
  bool costs_include_tax = false;
};
Result<SaleSettings> read_sale_settings(db::Conn& c, std::int64_t empresa_id);

// Whether the line may be sold: the product active and, unless skip_stock is
// 1, the warehouse holding what the cart needs of it (or of each goods
// component) in all, as `needs` sums it, beside what `held` says other open
// orders already hold of it. Product 0 is not checked. Answers the refusal
// sentence, which names the cart's whole need and the stock not held, as
// the error.
Result<void> validate_sale_line_stock(db::Conn& c, std::int64_t warehouse_id, std::int64_t product_id,
                                      const std::optional<std::string>& product_name, std::int64_t skip_stock,
                                      const StockNeeds& needs, const StockNeeds& held = {});
// What the company's open orders in the warehouse, but `except`, hold of
// each product `of` names (its keys), in its own unit, to be paid from the
// stock: reserved against every sale of it, a counter sale's as an order's.
// A split account's lines are its source's: they are not counted again.
// Other products may be answered too (a held combo's other components).
Result<StockNeeds> stock_held_by_open_orders(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                             const std::optional<std::string>& except, const StockNeeds& of);
// What stock_held_by_open_orders says they hold of one product (0 for none).
Result<double> stock_held_of_product(db::Conn& c, std::int64_t empresa_id, std::int64_t warehouse_id,
                                     std::int64_t product_id);
// The refusal of a product's stock short of what is asked of it.
Error insufficient_stock(db::Conn& c, std::int64_t product_id, double available, double required);
// The money rule between a sale's total and its `line_count` lines, in
// cents: the header's total within two cents (or half a cent for each line
// and the header, when more) of the lines' sum, with or without the shipping. Answers the total to store: the
// lines' sum, with the shipping when the header's total is nearer to that.
Result<std::int64_t> total_of_lines(std::int64_t lines_sum, std::size_t line_count, std::int64_t total,
                                    std::int64_t shipping);

// ---- the sale's documents ----

// Three decimals, then one trailing zero dropped: 1.5 gives "1.50".
std::string format_decimal_trim_zero(double value);

// The sale's A4 document as one HTML page, on the caller's locked
// connection (reads only). The title and the line layout follow the
// request's company's weight format. Errors: "Venta no encontrada" (no live
// sale), "Error preparando detalle: …"; a line that cannot be read is left
// out, an unreadable company prints "Empresa".
Result<std::string> render_sale_a4_html(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);

// One withholding line as the page enters it.
struct RetentionLineInput {
  std::int64_t tax_code_id = 0;
  money::Money base;
  double percentage = 0;
  money::Money value;
};
constexpr auto json_record(const RetentionLineInput*) {
  return json::record_of<RetentionLineInput>("RetentionLineInput");
}
// The cloud request's line objects, one per line in order.
json::Json build_income_withholding_lines(const std::vector<RetentionLineInput>& lines);
json::Json build_iva_withholding_lines(const std::vector<RetentionLineInput>& lines);

void register_sales(command::CommandTable& t);
// Hands the stock count what open orders hold (inventory::OpenOrderHolds).
void register_sales_startup(startup::StartupSteps& steps);

}  // namespace mq::sales
