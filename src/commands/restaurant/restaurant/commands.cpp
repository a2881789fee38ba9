/*
 * Fills the command table with the restaurant's commands: orders and their splits, the kitchen,
 * spaces and tables, printers and delivery platforms. An entry ties a name to its operation and
 * argument names; where it takes the id of an order or a line, it also names the record kind of
 * that id, and several order commands add a first step that asks for the company and a right. A
 * second list offers part of the same operations to terminals over the LAN, bound to the same
 * functions. The first steps keep no state of their own and stop at the first error.
 */
#include "commands/cash/cash_register/cash_register.hpp"
#include "commands/restaurant/restaurant/operations.hpp"
#include "core/command/lan_step.hpp"
#include "commands/restaurant/restaurant/restaurant.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::restaurant {

namespace {

// The company and the right each order command asks before its order is
// looked at.
Result<void> order_company_first(const RequestCtx& ctx, db::Conn& c) {
  // The company's value is dropped: what counts is that TRY hands a failure back at once.
  TRY(order_company(ctx, c));
  return success();
}
// Shared by the two commands that change an order's lines, append and update, so both ask the same
// right.
Result<void> order_edit_first(const RequestCtx& ctx, db::Conn& c) {
  TRY(order_company(ctx, c));
  return check_can_edit_orders(ctx, c);
}
// Paying an order and reducing it after a split ask this one right: the reduction counts as part
// of the checkout, not as an edit of the order.
Result<void> order_checkout_first(const RequestCtx& ctx, db::Conn& c) {
  TRY(order_company(ctx, c));
  return check_order_right(ctx, c, kCheckoutRight);
}
Result<void> order_cancel_first(const RequestCtx& ctx, db::Conn& c) {
  TRY(order_company(ctx, c));
  return check_order_right(ctx, c, kCancelRight);
}
Result<void> order_move_first(const RequestCtx& ctx, db::Conn& c) {
  TRY(order_company(ctx, c));
  return check_order_right(ctx, c, kMoveRight);
}
// Asks no order right, but an open box, with the same words create_restaurant_order uses. A user
// without a box is thus refused at the preflight rather than when the first account is created.
Result<void> split_preflight_first(const RequestCtx& ctx, db::Conn& c) {
  TRY(order_company(ctx, c));
  // The inner TRY runs first, so a user id that cannot be read is returned as its own error and no
  // box is looked for.
  TRY(cash_register::require_open_box(c, TRY(read_current_user_id(ctx, c)), "realizar una venta"));
  return success();
}

}  // namespace

void register_restaurant(command::CommandTable& t) {
  // The kind names are plain strings: the second argument of each names(...) call below has to
  // match one of these two. An order line names open_order as a further kind, since a line belongs
  // to an order.
  t.add_kind({"open_order", "sales", require_order_in_view});
  t.add_kind({"order_line", "sale_details", require_order_line_in_view, "open_order"});
  // The order does not exist yet, so the id named here is the split's source. An order that is not
  // a split comes without one.
  t.add(CMD("create_restaurant_order", Sync, create_restaurant_order, "request")
                                       .names("request.split_from_sale_local_id", "open_order").first(order_company_first));
  t.add(CMD("append_restaurant_order_items", Sync, append_restaurant_order_items, "request").names("request.sale_local_id", "open_order").first(order_edit_first));
  t.add(CMD("update_restaurant_order_lines", Sync, update_restaurant_order_lines, "request").names("request.sale_local_id", "open_order").first(order_edit_first));
  t.add(CMD("pay_restaurant_order",    Sync, pay_restaurant_order,    "request").names("request.sale_local_id", "open_order").first(order_checkout_first));
  // The brackets reach into the list: the id is taken from the elements of accounts, not from a
  // single request record.
  t.add(CMD("prevalidate_restaurant_split", Read, prevalidate_restaurant_split, "accounts")
                                       .names("accounts[].sale_local_id", "open_order").first(split_preflight_first));
  // Guarded by the checkout step although it changes lines, unlike append and update above.
  t.add(CMD("reduce_order_after_split", Sync, reduce_order_after_split, "request").names("request.sale_local_id", "open_order").first(order_checkout_first));
  t.add(CMD("cancel_restaurant_order", Sync, cancel_restaurant_order, "saleLocalId").names("saleLocalId", "open_order").first(order_cancel_first));
  t.add(CMD("get_order_table_move_capability", Read, get_order_table_move_capability));
  t.add(CMD("move_restaurant_order_table", Sync, move_restaurant_order_table, "saleLocalId", "tableId").names("saleLocalId", "open_order").first(order_move_first));
  t.add(CMD("fetch_active_orders",     Read, fetch_active_orders));
  t.add(CMD("fetch_kitchen_orders",    Read, fetch_kitchen_orders));
  t.add(CMD("load_restaurant_order",   Read, load_restaurant_order,   "saleLocalId").names("saleLocalId", "open_order").first(order_company_first));
  // The request carries a line's id, not an order's, hence the order_line kind. Neither kitchen
  // command has a first step here.
  t.add(CMD("toggle_kitchen_item",     Async, toggle_kitchen_item,    "request").names("request.detail_local_id", "order_line"));
  t.add(CMD("mark_kitchen_order_ready", Async, mark_kitchen_order_ready, "saleLocalId").names("saleLocalId", "open_order"));
  t.add(CMD("fetch_restaurant_tables", Read, fetch_restaurant_tables));
  t.add(CMD("create_space",            Sync, create_space,            "name", "warehouseId"));
  t.add(CMD("update_space",            Sync, update_space,            "remoteId", "name"));
  t.add(CMD("delete_space",            Sync, delete_space,            "remoteId"));
  t.add(CMD("create_table",            Sync, create_table,            "spaceId", "name", "capacity", "capacityEnabled"));
  t.add(CMD("update_table",            Sync, update_table,            "remoteId", "name", "capacity", "capacityEnabled"));
  t.add(CMD("delete_table",            Sync, delete_table,            "remoteId"));
  t.add(CMD("fetch_logical_printers",  Read, fetch_logical_printers));
  t.add(CMD("create_logical_printer",  Sync, create_logical_printer,  "name", "color"));
  t.add(CMD("update_logical_printer",  Sync, update_logical_printer,  "remoteId", "name", "color"));
  t.add(CMD("delete_logical_printer",  Sync, delete_logical_printer,  "remoteId"));
  // Registered as Sync, while the other fetch commands of this table are Read.
  t.add(CMD("fetch_delivery_platforms", Sync, fetch_delivery_platforms, "all"));
  t.add(CMD("save_delivery_platform",  Sync, save_delivery_platform,
            "remoteId", "name", "commissionPercentage", "isActive", "logoPath"));
  t.add(CMD("update_delivery_platform_status", Sync, update_delivery_platform_status,
            "remoteId", "isActive", "commissionPercentage"));
  t.add(CMD("delete_delivery_platform", Sync, delete_delivery_platform, "remoteId"));

  // A terminal's order screen runs the page's own operations as its session
  // user: their rights, box and company are that user's.
  using command::lan_no_args_step;
  using command::lan_record_step;
  // The function is a template argument, so each step is built at compile time for one operation;
  // those without arguments use lan_no_args_step, the rest lan_record_step.
  t.add_lan({"fetch_restaurant_tables",       &lan_no_args_step<&fetch_restaurant_tables>});
  t.add_lan({"fetch_active_orders",           &lan_no_args_step<&fetch_active_orders>});
  // The strings after the function are the argument names, in the order the operation takes them.
  // They repeat the names given to CMD above, so renaming an argument means changing both places.
  t.add_lan({"create_restaurant_order",       &lan_record_step<&create_restaurant_order, "request">});
  t.add_lan({"load_restaurant_order",         &lan_record_step<&load_restaurant_order, "saleLocalId">});
  t.add_lan({"append_restaurant_order_items", &lan_record_step<&append_restaurant_order_items, "request">});
  t.add_lan({"update_restaurant_order_lines", &lan_record_step<&update_restaurant_order_lines, "request">});
  t.add_lan({"cancel_restaurant_order",       &lan_record_step<&cancel_restaurant_order, "saleLocalId">});
  t.add_lan({"move_restaurant_order_table",   &lan_record_step<&move_restaurant_order_table, "saleLocalId", "tableId">});
  t.add_lan({"pay_restaurant_order",          &lan_record_step<&pay_restaurant_order, "request">});
  t.add_lan({"prevalidate_restaurant_split",  &lan_record_step<&prevalidate_restaurant_split, "accounts">});
  t.add_lan({"reduce_order_after_split",      &lan_record_step<&reduce_order_after_split, "request">});

  // The kitchen areas and delivery platforms a terminal reads and keeps.
  t.add_lan({"fetch_logical_printers",          &lan_no_args_step<&fetch_logical_printers>});
  // Of the kitchen areas, this list has just the fetch; creating, updating and deleting them stay
  // out of it, as do the commands that change spaces and tables.
  t.add_lan({"fetch_delivery_platforms",        &lan_record_step<&fetch_delivery_platforms, "all">});
  t.add_lan({"save_delivery_platform",          &lan_record_step<&save_delivery_platform, "remoteId", "name",
                                                                  "commissionPercentage", "isActive", "logoPath">});
  t.add_lan({"update_delivery_platform_status", &lan_record_step<&update_delivery_platform_status, "remoteId",
                                                                  "isActive", "commissionPercentage">});
  t.add_lan({"delete_delivery_platform",        &lan_record_step<&delete_delivery_platform, "remoteId">});
}

}  // namespace mq::restaurant
