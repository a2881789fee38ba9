// The restaurant unit's operations, for its binding table and its own files.
//
// An open order is a `sales` row ("Ordenado" or "pendiente") with its
// `sale_details` lines, so paying it turns that row into the sale. The
// payment is one IMMEDIATE transaction: the write lock is taken before the
// order is read, so its check that the order is still open holds until the
// commit. Every order command needs an acting company, so a terminal
// without a session touches no order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/restaurant/restaurant/records.hpp"
#include "commands/restaurant/restaurant/restaurant.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/request_ctx.hpp"
#include "core/money/money.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
}  // namespace mq::db

namespace mq::restaurant {

// The refusal of every change to an order that is no longer open.
inline constexpr std::string_view kOrderClosed = "La orden ya fue cobrada o anulada.";

// A line's amount without VAT and its VAT, rounded once so that they add up
// to its total: the net as sent (else the total less the VAT sent, else the
// total without VAT at the line's rate), the VAT the total less the net. The
// stored line, the order's sums and the cloud then read one figure.
money::Money line_net_amount(const RestaurantDetailItem& d);
money::Money line_tax_amount(const RestaurantDetailItem& d);

bool has_combo_choices(const RestaurantDetailItem& d);

// A dish's quantity above zero, its price and amounts finite and not below
// zero, and its net plus VAT its total within a cent: what an order may hold.
Result<void> check_order_line_amounts(const RestaurantDetailItem& d);

using money::cents_within;

struct OrderLineCost {
  double unit_cost = 0;
  double line_cost = 0;
  bool includes_tax = false;
};
// One cost per line: carried over from the split source order's line when
// it has one, else the catalogue's in the line's unit.
Result<std::vector<OrderLineCost>> resolve_order_line_costs(db::Conn& c, std::int64_t empresa_id,
                                                            const std::optional<std::string>& source,
                                                            const std::vector<RestaurantDetailItem>& details);
// The line's cost in the unit it is sold in, with that unit.
Result<void> store_line_cost(db::Conn& c, std::int64_t empresa_id, std::string_view line_id,
                             std::optional<std::int64_t> sale_unit_id, const OrderLineCost& cost);
// Stores a new dish of the order with its cost, its product's type and its
// combo choices; answers its id. `failure` words a failed insert.
Result<std::string> insert_order_line(db::Conn& c, std::string_view order_id, std::int64_t empresa_id,
                                      const RestaurantDetailItem& d, const OrderLineCost& cost, std::string_view now,
                                      std::string_view failure);

// An account of a split bill (the order `account`, none while it is being
// opened) takes no more of a dish, in its unit, than its source order held
// (what it holds now and what paid accounts already took off it) less what
// the source's other accounts, paid or not, hold of it: the source's lines
// passed the stock and the table already, and two accounts cannot each take
// the whole source. Refused naming the dish and what is left of it, and
// refused whole once the source is no longer open.
Result<void> check_split_account_lines(db::Conn& c, std::string_view source,
                                       const std::vector<RestaurantDetailItem>& details,
                                       const std::optional<std::string>& account);
// A source that is paid or cancelled has no account made nor grown of it.
inline constexpr std::string_view kSourceClosed =
    "La orden de origen ya fue cobrada o anulada: su cuenta dividida no puede crecer.";
// While its live accounts hold dishes it has not given up to them (a paid
// account's lines stay in both until the source is reduced), a source is
// neither paid nor cancelled, which would charge or free them a second time;
// nor lowered below what they hold of a dish.
enum class SourceChange { Closed, Lowered };
inline constexpr std::string_view kAccountsPending =
    "La orden tiene cuentas divididas que aún no se descuentan de ella: cóbralas o anúlalas primero.";
Result<void> check_source_holds_its_accounts(db::Conn& c, std::string_view source, SourceChange change);

// Opens an order with its dishes in one transaction; answers its local id.
Result<std::string> create_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                            RestaurantOrderRequest request);

// The order's VAT by whole rate, in cents; a line at any other rate counts
// as untaxed, its tax only in the order's total.
struct AccountingBuckets {
  std::int64_t subtotal0 = 0, subtotal5 = 0, subtotal8 = 0, subtotal15 = 0;
  std::int64_t iva5 = 0, iva8 = 0, iva15 = 0;
  void add(double tax_percent, money::Money net, money::Money tax);
  json::Json to_json(money::Money total_iva) const;
};

// Recomputes the order's buckets from its stored lines into its calculation
// snapshot, keeping the snapshot's other keys.
Result<void> refresh_order_accounting_buckets(db::Conn& c, std::string_view sale_local_id);
// Queues `order.updated` with the order's stored lines when the cloud knows
// the order and takes order edits; nothing otherwise.
Result<void> enqueue_order_updated_event(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id,
                                         std::int64_t empresa_id, std::string_view now);

// What the kitchen must be told of a change, read before anything is written.
struct KitchenNotices {
  std::vector<json::Json> removed, decreased, increased;
};
Result<KitchenNotices> build_kitchen_change_notices(db::Conn& c, const UpdateOrderLinesRequest& request,
                                                    std::int64_t empresa_id);

// ---- order-taking rights and the order's presentation ----

// One order-taking right of the acting user's stored context (the terminal
// user's own row inside a LAN session): only an explicit false refuses. An
// unreadable row, or a missing one unless `missing_row_allows`, answers
// `unreadable`.
struct OrderRight {
  std::string_view key;
  std::string_view unreadable;
  std::string_view refusal;
  bool missing_row_allows = false;
};
Result<void> check_order_right(const RequestCtx& ctx, db::Conn& c, const OrderRight& right);
inline constexpr OrderRight kCheckoutRight{"can_checkout_orders", "No se pudo comprobar el permiso para cobrar la orden.",
                                           "No tienes permiso para cobrar la orden.", true};
inline constexpr OrderRight kCancelRight{"can_cancel_orders", "No se pudo comprobar el permiso para anular la orden.",
                                         "No tienes permiso para anular la orden.", true};
inline constexpr OrderRight kMoveRight{"can_edit_orders", "No se pudo comprobar el permiso para cambiar la mesa.",
                                       "No tienes permiso para cambiar la mesa."};
// The move's read must find the row; the other rights, as the edit's, let a
// missing row pass (no session: the command's own session check answers).
// The edit's check: a missing row allows.
Result<void> check_can_edit_orders(const RequestCtx& ctx, db::Conn& c);
// The acting company of a command on orders: "Sin sesion activa" without
// one, so a terminal without a session on a server with desktop users (or a
// desktop with nobody signed in) neither reads nor changes anyone's orders.
Result<std::int64_t> order_company(const RequestCtx& ctx, db::Conn& c);

// ---- editing an open order, in one transaction ----

// A line kept at a new quantity, all six amounts scaled with it (its total,
// net and discount rounded to cents, its VAT the total less the net, so the
// three still add up); 0 or less removes it. A line that
// cannot be read, or holds no quantity, is left.
Result<void> keep_quantity(db::Conn& c, std::string_view order, std::int64_t empresa_id, const std::string& id,
                           double q, std::string_view now, std::string_view failure);
// The sums of the order's lines, in cents.
struct OrderSums {
  std::int64_t lines = 0;
  money::Money net, tax, total;
};
Result<OrderSums> order_line_sums(db::Conn& c, std::string_view order);
// After its total changed, the order keeps what its live payments paid (they
// are its own, whatever road took them) and its payment state follows the new
// total; a total below what they paid is refused.
Result<void> keep_order_payments(db::Conn& c, std::string_view order, std::string_view now,
                                 std::string_view context);

// The refusal of an order line's text longer than its use allows.
Result<void> order_line_text_bounds(const RestaurantDetailItem& d);

Result<OrderLinesUpdateResult> update_restaurant_order_lines(const RequestCtx& ctx, db::Database& db,
                                                             UpdateOrderLinesRequest request);
// Answers the new lines' ids. A retried call adds the dishes again.
Result<std::vector<std::string>> append_restaurant_order_items(const RequestCtx& ctx, db::Database& db,
                                                               AppendOrderRequest request);

// ---- reading open orders ----

Result<std::vector<ActiveOrder>> fetch_active_orders(const RequestCtx& ctx, db::Database& db);
Result<std::vector<ActiveOrder>> fetch_kitchen_orders(const RequestCtx& ctx, db::Database& db);
Result<RestaurantOrderInfo> load_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                                  std::string sale_local_id);

// ---- the kitchen's work, each one transaction ----

Result<KitchenProgress> toggle_kitchen_item(const RequestCtx& ctx, db::Database& db, ToggleKitchenRequest request);
Result<void> mark_kitchen_order_ready(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);

// ---- spaces and tables; the changes act for the desktop's signed-in company ----

// The desktop's own signed-in company ("Sin sesion activa" without one): the
// room and the kitchen areas are changed only from its page.
Result<std::int64_t> room_company(db::Conn& c);
// The name trimmed; `refusal` when nothing is left.
Result<std::string> required_name(const std::string& given, const char* refusal);

Result<std::vector<SpaceWithTables>> fetch_restaurant_tables(const RequestCtx& ctx, db::Database& db);
Result<SpaceInfo> create_space(const RequestCtx& ctx, db::Database& db, std::string name,
                               std::optional<std::int64_t> warehouse_id);
Result<SpaceInfo> update_space(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id, std::string name);
// Refused while tables of the company stand in it.
Result<void> delete_space(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);
Result<TableInfo> create_table(const RequestCtx& ctx, db::Database& db, std::int64_t space_id, std::string name,
                               std::optional<std::int32_t> capacity, std::optional<bool> capacity_enabled);
// Recounts the table's stored counters after the change.
Result<TableInfo> update_table(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id, std::string name,
                               std::optional<std::int32_t> capacity, std::optional<bool> capacity_enabled);
// Refused while an order occupies it.
Result<void> delete_table(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);

// ---- kitchen areas: the list is the whole table, the changes the
// desktop's company's rows ----

Result<std::vector<LogicalPrinterInfo>> fetch_logical_printers(db::Database& db);
Result<LogicalPrinterInfo> create_logical_printer(db::Database& db, std::string name,
                                                  std::optional<std::string> color);
Result<void> update_logical_printer(db::Database& db, std::int64_t remote_id, std::string name,
                                    std::optional<std::string> color);
// Refused while products of the company print there.
Result<void> delete_logical_printer(db::Database& db, std::int64_t remote_id);

// ---- delivery platforms of the caller's company; commissions held to 0..100 ----
// Changing one needs `setting_system`, as every company setting does.

// Seeds the built-ins the company lacks first; only active ones unless `all`.
Result<std::vector<DeliveryPlatformInfo>> fetch_delivery_platforms(const RequestCtx& ctx, db::Database& db,
                                                                   std::optional<bool> all);
// Creates one without a positive id, else edits that one.
Result<DeliveryPlatformInfo> save_delivery_platform(const RequestCtx& ctx, db::Database& db,
                                                    std::optional<std::int64_t> remote_id, std::string name,
                                                    double commission_percentage, bool is_active,
                                                    std::optional<std::string> logo_path);
Result<void> update_delivery_platform_status(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id,
                                             bool is_active, double commission_percentage);
// Soft: the row stays for the orders that name it.
Result<void> delete_delivery_platform(const RequestCtx& ctx, db::Database& db, std::int64_t remote_id);

// ---- paying an order ----

// Whether the payments are already recorded for the order: false when none
// is, true when all are; a payment id used with other data, or a bill only
// partly recorded, is refused.
Result<bool> check_payment_replay(db::Conn& c, std::string_view sale_local_id,
                                  const std::vector<sales::PaymentItem>& payments, std::int64_t empresa_id);
// Amounts not below zero, their sum at most a cent above the total.
Result<void> validate_payment_amounts(const std::vector<sales::PaymentItem>& payments, money::Money grand_total);
// The payment inside the caller's transaction; answers the order's id.
Result<std::string> finalize_restaurant_payment(const RequestCtx& ctx, db::Conn& c,
                                                const PayRestaurantOrderRequest& r);
Result<std::string> pay_restaurant_order(const RequestCtx& ctx, db::Database& db,
                                         PayRestaurantOrderRequest request);

// What the outbox rows of a paid order are made of.
struct PaidOrderEvents {
  const PayRestaurantOrderRequest& request;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  cash_register::OpenBoxIds box;
  std::string_view sale_ref;
  std::string_view now;
};
Result<void> queue_paid_order_events(db::Conn& c, const PaidOrderEvents& paid);

// ---- split bills, cancelling and moving an order ----

// Every account still to be paid, before any money is recorded; writes nothing.
Result<void> prevalidate_restaurant_split(const RequestCtx& ctx, db::Database& db,
                                          std::vector<SplitPreflightAccount> accounts);
// Takes what the paid accounts covered off the source order; cancels it when
// nothing is left. One transaction.
Result<SplitReductionResult> reduce_order_after_split(const RequestCtx& ctx, db::Database& db,
                                                      ReduceOrderAfterSplitRequest request);

// The cancellation inside the caller's transaction, without the rights check.
Result<void> cancel_order_in(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id);
Result<void> cancel_restaurant_order(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);

Result<bool> get_order_table_move_capability();
// Joins a transaction already open on the connection.
Result<void> move_restaurant_order_table(const RequestCtx& ctx, db::Database& db, std::string sale_local_id,
                                         std::int64_t table_id);

}  // namespace mq::restaurant
