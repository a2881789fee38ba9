/*
 * Plays a repeatable stream of shop commands against a seeded database. seed_ledger_shop stores
 * the rows that the steps name by fixed ids and records the opening stock, so it goes first.
 * ledger_steps turns a seed into a list of kinds with three numbers each, and run_ledger_step
 * sends one of them through the kStepKinds table. A step function reduces its numbers by remainder
 * to rows, amounts and methods, runs its command through Call, and returns a line telling what was
 * done. Refusals become part of that line and do not stop the run; undo_correction writes to the
 * database directly instead of through Call.
 */
#include "support/ledger_steps.hpp"

#include <fmt/format.h>

#include <array>
#include <random>

#include "commands/selling/payment_corrections/payment_corrections.hpp"
#include "core/db/database.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::testing::ledger {
namespace {

using json::Json;

// seed_ledger_shop writes the stock rows with this warehouse as a literal 2, so the two have to
// change together.
constexpr std::int64_t kLedgerWarehouse = 2;
// The order carries meaning: steps that must not use store credit take a remainder by 3, which
// leaves out the last entry. seed_ledger_shop inserts method 33 of these.
constexpr std::array<std::int64_t, 4> kMethods = {31, 32, 33, 39};  // cash, card, transfer, store credit
// The empty entry stands for a sale without a client; deposit skips it by starting from index 1.
constexpr std::array<const char*, 3> kClients = {"", "cli-1", "cli-2"};
// Includes amounts on half a cent, 0.005 and 2.675, where cents_of has to round.
constexpr std::array<double, 10> kAwkward = {0.01, 0.005, 0.5, 1, 2.675, 3, 5, 9.99, 10, 12.5};

// Even numbers pick from the table, odd ones give 0.01 to 20.00. Halving first keeps the parity
// from limiting the choice: 8 gives index 4, so 2.675, and 7 gives 1 + 3 = 4 cents, so 0.04.
double amount_of(std::uint32_t x) {
  return x % 2 == 0 ? kAwkward[(x / 2) % kAwkward.size()] : static_cast<double>(1 + (x / 2) % 2000) / 100;
}
std::int64_t method_of(std::uint32_t x) { return kMethods[x % kMethods.size()]; }

// The values of the first column, one a row.
std::vector<std::string> column(db::Database& db, const std::string& sql) {
  // The lock is held for this read and released on return, before the caller sends its command. A
  // statement that cannot be prepared gives an empty list, the same as no rows.
  std::vector<std::string> out;
  auto g = db.lock();
  auto st = g.conn().prepare(sql);
  if (!st.ok()) return out;
  for (;;) {
    auto more = st->step();
    if (!more.ok() || !*more) break;
    out.push_back(st->text(0));
  }
  return out;
}
// With 5 rows and x = 12 the third is picked, index 2. Without rows the result is an empty id;
// paid_step and removal_step send that on as it is, and the command's answer goes into the
// outcome.
std::string pick(db::Database& db, const std::string& sql, std::uint32_t x) {
  const auto ids = column(db, sql);
  return ids.empty() ? std::string() : ids[x % ids.size()];
}

std::string outcome(const std::string& label, const command::Answer& answer) {
  return label + (answer.ok ? "" : " (refused: " + answer.json + ")");
}

// Tax and discounts are zero, so the total is plainly quantity times price. It is not rounded, so
// a price with half cents passes on to the sale's total.
Json sale_line(const std::string& id, std::int64_t product, double quantity, double price) {
  const double total = quantity * price;
  return Json{{"local_id", id},          {"product_id", product},      {"quantity", quantity},
              {"unit_price", price},     {"unit_price_for_backend", price}, {"subtotal", total},
              {"taxe", 0.0},             {"total_price", total},       {"discount_net", 0.0},
              {"discount", 0.0},         {"discount_method", "2"},     {"discount_distributed", 0.0},
              {"individual_discount_on_subtotal", 0.0}, {"tax_percent", 0.0}, {"tax_method", "1"},
              {"product_name", "Producto"}};
}
// The fixed moment is the same instant as the sale's date in sale_request: 14:05:09 at +00:00 is
// 09:05:09 at -05:00.
Json payment(const std::string& id, std::int64_t method, double amount) {
  return Json{{"local_id", id}, {"date", "2025-03-01T14:05:09+00:00"}, {"payment_method_id", method},
              {"amount", amount}, {"change", 0.0}};
}
// The grand total is summed from the lines, so each line must carry total_price, as those of
// sale_line do. The result is already wrapped in "request" and can be handed to create_sale as it
// stands.
Json sale_request(const std::string& id, const std::string& client, const Json& lines, const Json& payments) {
  double total = 0;
  for (const auto& l : lines) total += l["total_price"].get<double>();
  Json sale{{"local_id", id},      {"date", "2025-03-01T09:05:09-05:00"}, {"warehouse_id", kLedgerWarehouse},
            {"client_id", 0},      {"receipt_type", "00"},  {"sub_total", 0.0}, {"tax_net", 0.0},
            {"grand_total", total}, {"tax_rate", 0.0},      {"discount", 0.0},  {"shipping", 0.0},
            {"auto_invoice", false}, {"calculation_snapshot_json", "{}"}};
  // Without a client the key is left out altogether, not sent as an empty string.
  if (!client.empty()) sale["client_local_id"] = client;
  return Json{{"request", {{"sale", sale}, {"details", lines}, {"payments", payments}, {"device_id", "dev-pagina"}}}};
}

// What a picked step needs, and the rows it may pick from, in the order they
// were written: the ids the program makes up are random, the order is not.
struct Ctx {
  // These are references to the arguments of run_ledger_step, valid for the length of one step; a
  // step function must not keep them.
  db::Database& db;
  const Call& call;
  const Step& s;
  const std::string& id;
};

// This list and the next divide the live sales by statut, so a sale moves from the open orders to
// this one when its statut changes. Ordering by rowid is what makes the same number pick the same
// row in a repeated run, even though the ids differ.
constexpr const char* kLiveSales =
    "SELECT local_id FROM sales WHERE deleted_at IS NULL AND statut NOT IN ('Ordenado', 'pendiente') ORDER BY rowid";
constexpr const char* kOpenOrders =
    "SELECT local_id FROM sales WHERE deleted_at IS NULL AND statut IN ('Ordenado', 'pendiente') ORDER BY rowid";
constexpr const char* kLivePayments =
    "SELECT p.local_id FROM payment_sales p JOIN sales s ON s.local_id = p.sale_local_id WHERE p.deleted_at IS NULL "
    "AND s.deleted_at IS NULL ORDER BY p.rowid";
constexpr const char* kLiveReturns =
    "SELECT local_id FROM sale_returns_local WHERE deleted_at IS NULL ORDER BY rowid";
constexpr const char* kLiveRefunds =
    "SELECT local_id FROM payment_sale_returns_local WHERE deleted_at IS NULL ORDER BY rowid";
constexpr const char* kLivePurchases = "SELECT local_id FROM purchases_local WHERE deleted_at IS NULL ORDER BY rowid";

// A command on one picked live row with an amount and a method of the first
// `methods` (store credit is the last).
using PaidArgs = Json (*)(const std::string& row, double amount, std::int64_t method);
// The step's a picks the row, b the amount and c the method. With methods = 3, c = 7 gives index
// 1, method 32, and store credit cannot come up. PaidArgs is a plain function pointer, so the
// lambdas passed here cannot capture and must build the request from the three values alone.
std::string paid_step(const Ctx& x, const char* rows, std::size_t methods, const char* command, PaidArgs args) {
  const std::string row = pick(x.db, rows, x.s.a);
  const double amount = amount_of(x.s.b);
  const std::int64_t method = kMethods[x.s.c % methods];
  return outcome(fmt::format("{} {} method {} amount {}", command, row, method, amount),
                 x.call(command, args(row, amount, method)));
}

// A command that removes one picked live row, named by the key.
std::string removal_step(const Ctx& x, const char* rows, const char* command, const char* key) {
  const std::string row = pick(x.db, rows, x.s.a);
  Json args{{key, row}};
  // delete_sales takes a list of ids under its key, the other removals a single id. The
  // string_view makes this a comparison of text and not of pointers.
  if (std::string_view(command) == "delete_sales") args = Json{{key, Json::array({row})}};
  return outcome(fmt::format("{} {}", command, row), x.call(command, args));
}

// The arguments are sent flat, while the other commands that go through paid_step wrap theirs in
// "request".
std::string add_sale_payment(const Ctx& x) {
  return paid_step(x, kLiveSales, kMethods.size(), "add_sale_payment", [](const std::string& sale, double amount, std::int64_t method) {
    return Json{{"saleLocalId", sale}, {"paymentMethodId", method}, {"amount", amount}, {"change", 0}};
  });
}
std::string receivable_payment(const Ctx& x) {
  return paid_step(x, kLiveSales, kMethods.size(), "register_receivable_payment",
                   [](const std::string& sale, double amount, std::int64_t method) {
                     return Json{{"request", {{"sale_local_id", sale}, {"payment_method_id", method},
                                              {"amount", amount}, {"change", 0}, {"date", "2025-03-01"},
                                              {"device_id", "any"}}}};
                   });
}
// Amount and method are sent together, so one correction can move a payment from cash to store
// credit and change the box, the client's credit and the sale's paid amount at once.
std::string update_payment(const Ctx& x) {
  return paid_step(x, kLivePayments, kMethods.size(), "update_sale_payment",
                   [](const std::string& paid, double amount, std::int64_t method) {
                     return Json{{"request", {{"payment_local_id", paid}, {"payment_method_id", method},
                                              {"amount", amount}}}};
                   });
}
// The return is picked without regard to refunds it already has, so it may be asked to pay back
// more than once. With method 39 the money goes to the client's store credit instead of the box.
std::string add_refund(const Ctx& x) {
  return paid_step(x, kLiveReturns, kMethods.size(), "add_sale_return_payment",
                   [](const std::string& ret, double amount, std::int64_t method) {
                     return Json{{"request", {{"sale_return_local_id", ret}, {"amount", amount},
                                              {"payment_method_id", method}}}};
                   });
}
// Limited to the first three methods, so store credit is not offered for paying a supplier.
std::string payable_payment(const Ctx& x) {
  return paid_step(x, kLivePurchases, 3, "register_payable_payment",
                   [](const std::string& purchase, double amount, std::int64_t method) {
                     return Json{{"request", {{"purchase_local_id", purchase}, {"amount", amount},
                                              {"date", "2025-03-05"}, {"payment_method_id", method}}}};
                   });
}
std::string delete_payment(const Ctx& x) {
  return removal_step(x, kLivePayments, "delete_sale_payment", "paymentLocalId");
}
std::string delete_refund(const Ctx& x) {
  return removal_step(x, kLiveRefunds, "delete_sale_return_payment", "paymentLocalId");
}
std::string delete_sale(const Ctx& x) { return removal_step(x, kLiveSales, "delete_sales", "localIds"); }
std::string delete_purchase(const Ctx& x) { return removal_step(x, kLivePurchases, "delete_purchase", "localId"); }

// Every line costs at least one unit of money, because 1 is added to the drawn price. A second
// line is added when a is a multiple of 4. The line and payment ids are built from the step's id,
// so that id must be new for each step.
std::string create_sale(const Ctx& x) {
  Json lines = Json::array({sale_line(x.id + "-d1", 91 + x.s.a % 3, 1 + x.s.b % 3, amount_of(x.s.c) + 1)});
  if (x.s.a % 4 == 0) lines.push_back(sale_line(x.id + "-d2", 91 + x.s.b % 3, 1, 2.5));
  double total = 0;
  for (const auto& l : lines) total += l["total_price"].get<double>();
  Json payments = Json::array();
  // The same b sets the quantity by remainder 3 and the payment by remainder 5, and as these share
  // no factor the fifteen pairs can all occur. b = 6 sells 1 + 0 = 1 unit paid in full with cash.
  // Case 2 draws an amount unrelated to the total, so it may fall short or exceed it, and
  // remainder 0 leaves the sale unpaid.
  switch (x.s.b % 5) {
    case 1: payments.push_back(payment(x.id + "-p1", 31, total)); break;
    case 2: payments.push_back(payment(x.id + "-p1", 31, amount_of(x.s.a))); break;
    // c already set the price, so dividing it by 7 draws a different amount from the same number.
    case 3: payments.push_back(payment(x.id + "-p1", 39, amount_of(x.s.c / 7))); break;
    case 4:
      payments.push_back(payment(x.id + "-p1", method_of(x.s.c), 1));
      payments.push_back(payment(x.id + "-p2", 32, 1));
      break;
    default: break;
  }
  // The client is drawn apart from the payments, so store credit can also be tried on a sale
  // without a client.
  const std::string client = kClients[x.s.c % kClients.size()];
  return outcome(fmt::format("create_sale {} client '{}' total {} payments {}", x.id, client, total, payments.dump()),
                 x.call("create_sale", sale_request(x.id, client, lines, payments)));
}

// One unit of one line of a live sale, refunded by a method (or not at all),
// in full or in part.
std::string create_return(const Ctx& x) {
  const std::string sale = pick(x.db, kLiveSales, x.s.a);
  // Three columns are joined with bars because column returns one text a row.
  const auto line = column(x.db, fmt::format("SELECT local_id || '|' || product_id || '|' || unit_price FROM "
                                             "sale_details WHERE sale_local_id = '{}' ORDER BY rowid",
                                             sale));
  if (line.empty()) return "create_return: no sale to return";
  const std::string& chosen = line[x.s.b % line.size()];
  // For "L1|92|3.5" the bars are at 2 and 5: the id is "L1", the product the two characters from
  // 3, "92", and the price what follows, 3.5.
  const std::size_t bar = chosen.find('|'), bar2 = chosen.find('|', bar + 1);
  const double price = std::stod(chosen.substr(bar2 + 1));
  Json header{{"local_id", x.id},       {"date", "2025-03-02"}, {"warehouse_id", kLedgerWarehouse},
              {"sale_local_id", sale},  {"client_id", 0},       {"receipt_type", "00"},
              {"doc_mod_kind", "00"},   {"sub_total", price},   {"tax_net", 0.0},
              {"grand_total", price},   {"tax_rate", 0.0},      {"discount", 0.0},
              {"shipping", 0.0},        {"statut", "received"}, {"type_return", "parcial"}};
  Json request{{"sale_return", header}, {"is_total", false}, {"device_id", "x"}};
  request["details"] = Json::array({Json{{"local_id", x.id + "-d"}, {"sale_detail_local_id", chosen.substr(0, bar)},
                                         {"product_id", std::stoll(chosen.substr(bar + 1, bar2 - bar - 1))},
                                         {"sale_unit_id", nullptr}, {"quantity", 1.0}, {"unit_price", price},
                                         {"total", price}, {"tax_net", 0.0}, {"tax_method", "1"},
                                         {"discount", 0.0}, {"discount_method", "2"}}});
  std::string refund = "no refund";
  // Method and share both come from c: remainder 4 picks the method and parity the share. So cash
  // and transfer refunds are for the full price, card and store credit ones for half; c = 7 gives
  // method 39 and half. Multiples of 5 ask for no refund.
  if (x.s.c % 5 != 0) {
    const std::int64_t method = method_of(x.s.c);
    request["sale_return"]["refund_payment_method_id"] = method;
    request["refund_amount"] = x.s.c % 2 == 0 ? price : price / 2;
    refund = fmt::format("refund {} by {}", request["refund_amount"].get<double>(), method);
  }
  // On the other two remainders the key is left out and the command applies its own default.
  // add_stock counts the unit as back when the stored restock_inventory is 1 and the condition is
  // saleable.
  if (x.s.b % 3 == 0) request["restock_inventory"] = false;
  return outcome(fmt::format("create_sale_return {} of {} ({}, {})", x.id, sale, chosen, refund),
                 x.call("create_sale_return", {{"request", request}}));
}

// The written method is sent as null and the id alone names it, drawn from cash, card and
// transfer.
std::string create_expense(const Ctx& x) {
  const double amount = amount_of(x.s.a);
  const std::int64_t method = kMethods[x.s.b % 3];
  return outcome(fmt::format("create_expense {} method {}", amount, method),
                 x.call("create_expense", {{"request",
                                            {{"date", "2025-03-01"}, {"warehouse_id", kLedgerWarehouse},
                                             {"expense_category_id", -3}, {"details", "Gasto"}, {"amount", amount},
                                             {"metodo_pago", nullptr}, {"metodo_pago_id", method},
                                             {"bank_account_id", nullptr}}}}));
}

// The remainder of c by 3 picks both the product and the payment. With 0 the purchase of product
// 91 is left unpaid, so index 0, cash, does not come up here; cash reaches purchases through
// payable_payment. Parity sets the share: c = 5 buys product 93 and pays the full total by method
// 33.
std::string create_purchase(const Ctx& x) {
  const double quantity = 1 + x.s.a % 4, cost = amount_of(x.s.b) + 1;
  const double total = quantity * cost;
  Json payments = Json::array();
  if (x.s.c % 3 != 0) {
    payments.push_back(Json{{"payment_method_id", kMethods[x.s.c % 3]}, {"amount", x.s.c % 2 ? total : total / 2}});
  }
  const Json line{{"product_id", 91 + x.s.c % 3}, {"quantity", quantity}, {"cost", cost}, {"tax_percent", 0.0},
                  {"tax_method", "1"}, {"discount", 0.0}, {"total", total}, {"product_name", "Producto"}};
  const Json request{{"supplier_local_id", "sup-1"}, {"warehouse_id", kLedgerWarehouse}, {"date", "2025-03-01"},
                     {"invoice_number", "001-001-" + x.id}, {"sub_total", total}, {"tax_net", 0.0},
                     {"grand_total", total}, {"discount", 0.0}, {"shipping", 0.0}, {"payments", payments},
                     {"is_xml", false}, {"notes", nullptr}, {"receipt_type", "01"}, {"authorization_number", nullptr},
                     {"details", Json::array({line})}};
  return outcome(fmt::format("create_purchase total {} payments {}", total, payments.dump()),
                 x.call("create_purchase", {{"request", request}}));
}

// Opens a closed box (a new one, or the last one again), or moves cash in or
// out of the open one, or closes it.
std::string box_step(const Ctx& x) {
  // Status 0 is the open box. There is no drawn number here: the first open box is taken.
  const std::string open = pick(x.db, "SELECT local_id FROM boxes_local WHERE status = 0 AND deleted_at IS NULL", 0);
  const double amount = amount_of(x.s.b);
  if (open.empty()) {
    const std::string last =
        pick(x.db, "SELECT local_id FROM boxes_local WHERE deleted_at IS NULL ORDER BY opened_at DESC, rowid DESC", 0);
    // With no box open, a multiple of 3 reopens the one opened last, and other numbers open a new
    // one. When there has been no box at all, a new one is opened whatever the number.
    if (!last.empty() && x.s.a % 3 == 0) {
      return outcome(fmt::format("reopen_box {} adding {}", last, amount),
                     x.call("reopen_box", {{"request", {{"box_local_id", last}, {"additional_amount", amount}}}}));
    }
    return outcome(fmt::format("cash_register_open {}", amount),
                   x.call("cash_register_open",
                          {{"request", {{"opening_amount", amount}, {"warehouse_id", kLedgerWarehouse}}}}));
  }
  // Multiples of 4 close the box with a drawn count that need not match the expected cash. Of the
  // rest, odd numbers put money in and even ones take it out: a = 6 is a withdrawal.
  if (x.s.a % 4 == 0) {
    return outcome(fmt::format("cash_register_close {} counted {}", open, amount),
                   x.call("cash_register_close", {{"countedCash", amount}, {"cashCounts", Json::array()}}));
  }
  const char* type = x.s.a % 2 ? "ingreso" : "retiro";
  return outcome(fmt::format("create_cash_movement {} {}", type, amount),
                 x.call("create_cash_movement", {{"request", {{"movement_type", type}, {"amount", amount}}}}));
}

// The client is cli-1 or cli-2 and the method one of the first three, so store credit is not paid
// for with store credit here.
std::string deposit(const Ctx& x) {
  const char* client = kClients[1 + x.s.a % 2];
  const double amount = amount_of(x.s.b);
  const std::int64_t method = kMethods[x.s.c % 3];
  return outcome(fmt::format("add_advance {} {} method {}", client, amount, method),
                 x.call("add_advance", {{"request",
                                         {{"entity_type", "client"}, {"entity_local_id", client},
                                          {"payment_method_id", method}, {"amount", amount}, {"notes", nullptr}}}}));
}

// The price contains the 15 percent tax, as create_order reckons it by dividing by 1.15: one dish
// of 11.5 is 10 plus 1.5 tax.
Json dish(std::int64_t product, double quantity) {
  return Json{{"product_id", product},  {"product_name", nullptr}, {"product_code", nullptr},
              {"quantity", quantity},   {"unit_price", 11.5},      {"tax_percent", 15.0},
              {"tax_method", "2"},      {"discount", 0.0},         {"discount_method", "2"},
              {"total_price", 11.5 * quantity}, {"nota_res", nullptr}};
}

std::string create_order(const Ctx& x) {
  Json details = Json::array({dish(91 + x.s.a % 3, 1 + x.s.b % 2)});
  // Even values of c give two lines, which split_order needs. The tables used, 5 to 7, are those
  // stored by seed_ledger_shop.
  if (x.s.c % 2 == 0) details.push_back(dish(91 + x.s.c % 3, 1));
  double total = 0;
  for (const auto& d : details) total += d["total_price"].get<double>();
  const std::string client = kClients[x.s.c % kClients.size()];
  Json request{{"warehouse_id", kLedgerWarehouse}, {"client_id", 0}, {"client_local_id", nullptr},
               {"type_order", "mesa"}, {"table_id", 5 + x.s.a % 3}, {"receipt_type", "00"}, {"sub_total", total / 1.15},
               {"tax_net", total - total / 1.15}, {"grand_total", total}, {"tax_rate", 15.0}, {"discount", 0.0},
               {"notes", nullptr}, {"details", details}, {"order_time", nullptr}};
  if (!client.empty()) request["client_local_id"] = client;
  return outcome(fmt::format("create_restaurant_order total {} client '{}'", total, client),
                 x.call("create_restaurant_order", {{"request", request}}));
}

// The order's whole total, by cash alone or by store credit and cash.
std::string pay_order(const Ctx& x) {
  const std::string order = pick(x.db, kOpenOrders, x.s.a);
  const auto totals = column(x.db, "SELECT grand_total FROM sales WHERE local_id = '" + order + "'");
  // Without an open order the id is empty and the total 0, and the command is still sent, so its
  // answer to that is recorded too.
  const double total = totals.empty() ? 0 : std::stod(totals[0]);
  Json payments = Json::array();
  // An even b pays 1 with store credit and the rest by a drawn method, provided the total is above
  // 1 so that something is left over. method_of draws from all four methods, so the second
  // payment, or the single one below, may be store credit as well.
  if (x.s.b % 2 == 0 && total > 1) {
    payments.push_back(payment(x.id + "-p1", 39, 1));
    payments.push_back(payment(x.id + "-p2", method_of(x.s.c), total - 1));
  } else {
    payments.push_back(payment(x.id + "-p1", method_of(x.s.c), total));
  }
  return outcome(fmt::format("pay_restaurant_order {} payments {}", order, payments.dump()),
                 x.call("pay_restaurant_order",
                        {{"request", {{"sale_local_id", order}, {"device_id", ""}, {"payments", payments}}}}));
}

// One line of an open order becomes a sale of its own, paid in cash, and
// leaves the order, as the split bill does.
std::string split_order(const Ctx& x) {
  const std::string order = pick(x.db, kOpenOrders, x.s.a);
  const auto lines = column(x.db, "SELECT local_id || '|' || product_id || '|' || quantity || '|' || total_price FROM "
                                  "sale_details WHERE sale_local_id = '" + order + "' ORDER BY rowid");
  // An order of one line is left alone, since removing that line would leave it empty.
  if (lines.size() < 2) return "split: no order of two lines";
  const std::string& chosen = lines[x.s.b % lines.size()];
  std::vector<std::string> parts;
  // Cuts the text at each bar. After the last bar, find gives npos and the length runs past the
  // end, so substr takes the rest; that piece is stored before the loop stops.
  for (std::size_t from = 0;;) {
    const std::size_t bar = chosen.find('|', from);
    parts.push_back(chosen.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  // The new sale's unit price is total over quantity, so it carries the amount the line had in the
  // order: 2 dishes of 23 give 11.5 each.
  const double quantity = std::stod(parts[2]), total = std::stod(parts[3]);
  const auto sold = x.call("create_sale",
                           sale_request(x.id, "", Json::array({sale_line(x.id + "-d1", std::stoll(parts[1]), quantity,
                                                                         total / quantity)}),
                                        Json::array({payment(x.id + "-p1", 31, total)})));
  // The sale comes first, and a refusal ends the step here. Reducing the order regardless would
  // drop the line from it with no sale to take its place.
  if (!sold.ok) return outcome("split " + order + ": create_sale of " + parts[0], sold);
  return outcome("split " + order + ": sale " + x.id + " of " + parts[0] + ", reduce_order_after_split",
                 x.call("reduce_order_after_split",
                        {{"request", {{"sale_local_id", order}, {"removed_detail_ids", Json::array({parts[0]})},
                                      {"keep_quantities", Json::array()}}}}));
}

std::string adjust_stock(const Ctx& x) {
  const std::int64_t product = 91 + x.s.a % 3;
  // Gives -3 to 5, zero included: b = 10 has remainder 1 and takes 2 units off.
  const double value = static_cast<double>(x.s.b % 9) - 3;
  return outcome(fmt::format("adjust_product_stock {} by {}", product, value),
                 x.call("adjust_product_stock", {{"request", {{"product_id", product}, {"warehouse_id", kLedgerWarehouse},
                                                              {"mode", "add"}, {"value", value}}}}));
}

// The cloud refuses a payment correction for good, and the refusal is
// applied as the push applies it: the correction is undone (the payment, the
// sale's paid amount and the store credit back as before) and the event is
// kept as refused, in one transaction.
std::string undo_correction(const Ctx& x) {
  // The event is picked before the lock is taken, because pick locks the database itself. Events
  // already applied or refused for good are left out, so a correction is not undone twice.
  const std::string event = pick(x.db,
                                 "SELECT event_id FROM sync_events WHERE type IN ('payment.updated', "
                                 "'payment.deleted') AND status NOT IN ('failed_permanent', 'applied') ORDER BY rowid",
                                 x.s.a);
  if (event.empty()) return "undo: no correction waits";
  auto g = x.db.lock();
  db::Conn& c = g.conn();
  // The write transaction starts before the payload is read, so the undo works on the state it
  // read.
  auto tx = g.begin_immediate();
  auto st = c.prepare("SELECT empresa_id, payload_json FROM sync_events WHERE event_id = ?1");
  if (!tx.ok() || !st.ok()) return "undo " + event + ": not readable";
  st->bind(1, event);
  const auto row = st->step();
  if (!row.ok() || !*row) return "undo " + event + ": not readable";
  const std::string now = time::now_rfc3339();
  // The text returned by the handler is stored as the event's error message below and also ends
  // the step's line.
  const std::string text = payment_corrections::handle_payment_correction_rejection(
      c, st->int64(0), "PAYMENT_STALE", "El pago cambió en la nube", st->text(1), now);
  auto mark = c.prepare("UPDATE sync_events SET status = 'failed_permanent', error_message = ?1, updated_at = ?2 "
                        "WHERE event_id = ?3");
  // The commit is tried last, after the event is marked, so that a correction is not undone while
  // its event still waits; a later step would pick that event again.
  if (!mark.ok() || !mark->bind(1, text).bind(2, now).bind(3, event).run().ok() || !tx->commit("Error guardando el paso").ok()) {
    return "undo " + event + ": not stored";
  }
  return "undo " + event + ": " + text;
}

// ---- work orders: their parts take stock when written, a sale bills one
// without taking it again, an advance is the client's store credit ----

constexpr const char* kOpenWorkOrders =
    "SELECT local_id FROM work_orders_local WHERE deleted_at IS NULL AND sale_local_id IS NULL ORDER BY rowid";

// Type "1" keeps the part among those add_stock takes from stock; it leaves out types 6 and 10.
Json work_order_part(std::int64_t product, double quantity) {
  return Json{{"product_id", product}, {"type_product", "1"}, {"product_name", "Producto"},
              {"quantity", quantity},   {"unit_price", 4},    {"total", 4 * quantity}};
}
// The client is passed as JSON and not as text, so an order without one carries null, and an
// update can hand back the stored value unchanged.
Json work_order_request(const Json& client, const Json& lines) {
  double total = 0;
  for (const auto& l : lines) total += l["total"].get<double>();
  return Json{{"vehicle_local_id", "veh-1"}, {"client_id", 0},     {"client_local_id", client},
              {"warehouse_id", kLedgerWarehouse}, {"sub_total", total}, {"tax_net", 0.0},
              {"discount", 0.0},           {"grand_total", total}, {"lines", lines}};
}

// One or two parts at price 4, the second one when c is even. The client follows from c as well,
// and an empty one is turned into null.
std::string create_work_order(const Ctx& x) {
  Json lines = Json::array({work_order_part(91 + x.s.a % 3, 1 + x.s.b % 3)});
  if (x.s.c % 2 == 0) lines.push_back(work_order_part(91 + x.s.c % 3, 1));
  const std::string client = kClients[x.s.c % kClients.size()];
  return outcome(fmt::format("create_work_order client '{}' parts {}", client, lines.dump()),
                 x.call("create_work_order",
                        {{"request", work_order_request(client.empty() ? Json() : Json(client), lines)}}));
}

// The stored order sent back, as the page does, with its first part at
// another quantity and, now and then, its other parts dropped.
std::string update_work_order(const Ctx& x) {
  const std::string order = pick(x.db, kOpenWorkOrders, x.s.a);
  const auto stored = x.call("get_work_order", {{"localId", order}});
  const auto parsed = json::parse(stored.json);
  // The answer is checked as a whole before lines[0] is touched below. When no work order is open,
  // the id asked for is empty and the step normally ends here with the answer to get_work_order.
  if (!stored.ok || !parsed.ok() || !parsed->contains("lines") || parsed->at("lines").empty()) {
    return outcome("update_work_order: get_work_order " + order, stored);
  }
  Json lines = parsed->at("lines");
  // The new quantity is 1 to 4 and may equal the stored one. When c is a multiple of 3 the
  // remaining parts are dropped, so the stock they took has to come back.
  lines[0]["quantity"] = 1 + x.s.b % 4;
  if (x.s.c % 3 == 0) lines = Json::array({lines[0]});
  Json request = work_order_request(parsed->value("client_local_id", Json()), lines);
  // Added for the update alone: create_work_order sends the same request without an id.
  request["local_id"] = order;
  return outcome(fmt::format("update_work_order {} first part {}", order, lines[0]["quantity"].dump()),
                 x.call("update_work_order", {{"request", request}}));
}

// A sale of the order's parts, for its client, paid in cash in full or in part.
std::string bill_work_order(const Ctx& x) {
  const std::string order = pick(x.db, kOpenWorkOrders, x.s.a);
  const auto parts = column(x.db, "SELECT product_id || '|' || quantity || '|' || unit_price FROM "
                                  "work_order_details_local WHERE work_order_local_id = '" + order + "' ORDER BY rowid");
  if (parts.empty()) return "bill_work_order: no open order";
  Json lines = Json::array();
  double total = 0;
  for (const std::string& part : parts) {
    // Same cutting as in create_return: the product before the first bar, the quantity between the
    // two, the price after the second.
    const std::size_t bar = part.find('|'), bar2 = part.find('|', bar + 1);
    const double quantity = std::stod(part.substr(bar + 1, bar2 - bar - 1)), price = std::stod(part.substr(bar2 + 1));
    lines.push_back(sale_line(fmt::format("{}-d{}", x.id, lines.size() + 1), std::stoll(part.substr(0, bar)), quantity,
                              price));
    total += quantity * price;
  }
  // The sale goes to the order's own client, read from the row and not drawn, so that the two
  // agree; a missing client becomes an empty text and sale_request leaves the key out.
  const auto client = column(x.db, "SELECT COALESCE(client_local_id, '') FROM work_orders_local WHERE local_id = '" +
                                       order + "'");
  Json request = sale_request(x.id, client.empty() ? "" : client[0], lines,
                              Json::array({payment(x.id + "-p1", 31, x.s.b % 2 ? total : total / 2)}));
  // This link is what makes the sale a bill: add_stock passes over sales that have it, because the
  // order's parts were already taken. Without it the same goods would be subtracted twice.
  request["request"]["sale"]["work_order_local_id"] = order;
  return outcome(fmt::format("create_sale {} billing work order {} total {}", x.id, order, total),
                 x.call("create_sale", request));
}

std::string delete_work_order(const Ctx& x) {
  return removal_step(x, kOpenWorkOrders, "delete_work_order", "localId");
}

// The order needs a client to hold the credit, but may already be billed, as sale_local_id is not
// looked at. All four methods are drawn, store credit among them.
std::string work_order_advance(const Ctx& x) {
  const std::string order = pick(x.db,
                                 "SELECT local_id FROM work_orders_local WHERE deleted_at IS NULL AND client_local_id "
                                 "IS NOT NULL ORDER BY rowid",
                                 x.s.a);
  const double amount = amount_of(x.s.b);
  const std::int64_t method = kMethods[x.s.c % kMethods.size()];
  return outcome(fmt::format("add_work_order_advance {} {} method {}", order, amount, method),
                 x.call("add_work_order_advance", {{"workOrderLocalId", order}, {"paymentMethodId", method},
                                                   {"amount", amount}, {"notes", nullptr}}));
}

// The weight is a share of the sum of weights, not a percentage.
struct StepKind {
  int weight;
  std::string (*run)(const Ctx&);
};
// The weights add up to 68, so create_sale comes up in about 8 of 68 draws. Adding, moving or
// reweighting an entry changes which steps an existing seed produces, and a Step stores its kind
// as an index into this table.
constexpr StepKind kStepKinds[] = {
    {8, create_sale},     {5, add_sale_payment}, {4, receivable_payment}, {3, update_payment}, {3, delete_payment},
    {4, create_return},   {3, add_refund},       {2, delete_refund},      {2, delete_sale},    {2, create_expense},
    {2, create_purchase}, {2, payable_payment},  {1, delete_purchase},    {4, box_step},       {2, deposit},
    {3, create_order},    {3, pay_order},        {2, split_order},        {1, adjust_stock},   {2, undo_correction},
    {3, create_work_order}, {2, update_work_order}, {2, bill_work_order}, {1, delete_work_order},
    {2, work_order_advance},
};

// The index is written by hand, and the assertion below stops the build when a change to the table
// moves box_step away from it.
constexpr std::uint32_t kBoxStep = 13;
static_assert(kStepKinds[kBoxStep].run == box_step);

}  // namespace

// Results of the statements are dropped, so a failing insert shows up later, in refused steps or
// missing figures. The ids here are the ones the steps hard-code: sup-1, veh-1, cli-1, cli-2 and
// the tables 5 to 7. The two deposits start the clients with 40.00 and 15.00 of store credit.
void seed_ledger_shop(db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const char* statements[] = {
      "INSERT INTO payment_methods_local (remote_id, empresa_id, name, tipo_pago, billing_method, "
      "billing_method_code, is_active, updated_at) VALUES (33, 1, 'Transferencia', 'transferencia', '01', '01', 1, 'x')",
      "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, dni, is_credit_available, updated_at) VALUES "
      "('cli-1', 901, 1, 'Ana', '0102030405', 1, 'x'), ('cli-2', 902, 1, 'Luis', '0912345678', 1, 'x')",
      "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
      "payment_method_id, date, created_at) VALUES ('dep-1', 1, 'client', 'cli-1', 'deposit', 40, 1, 'x', 'x'), "
      "('dep-2', 1, 'client', 'cli-2', 'deposit', 15, 1, 'x', 'x')",
      "INSERT INTO suppliers_local (local_id, remote_id, empresa_id, name, dni, sync_status, updated_at) VALUES "
      "('sup-1', 77, 1, 'Proveedor', '1790012345001', 'local', 'x')",
      "INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, updated_at) "
      "VALUES (5, 1, 'Mesa 5', 1, 40, 0, 'x'), (6, 1, 'Mesa 6', 1, 40, 0, 'x'), (7, 1, 'Mesa 7', 1, 40, 0, 'x')",
      // No cloud takes payment corrections here, so they do not hold the
      // box's close.
      "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('sync_mode', 'standalone', 'x')",
      "UPDATE settings_snapshot SET control_caja = 1 WHERE id = 1",
      "UPDATE auth_session SET type_company_json = '[\"general\",\"TALLERES\"]' WHERE id = 1",
      "INSERT INTO vehicles_local (local_id, empresa_id, plate, brand, model, created_at, updated_at) VALUES "
      "('veh-1', 1, 'ABC123', 'Kia', 'Rio', 'x', 'x')",
  };
  for (const char* sql : statements) (void)c.exec(sql);
  // The steps choose products as 91 plus a remainder by 3, which is exactly this range. The 1000
  // units of each leave room for many sales.
  for (int p = 91; p <= 93; ++p) {
    (void)c.exec(fmt::format("INSERT INTO products_local (remote_id, local_id, empresa_id, name, code, type_product, "
                             "cost, tax_id, tax_percent, sinLote, is_active, updated_at) VALUES ({0}, 'p-{0}', 1, "
                             "'Producto {0}', 'C{0}', '1', 1, 4, 15, 1, 1, 'x')",
                             p));
    (void)c.exec(fmt::format("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, "
                             "updated_at) VALUES ({}, 2, 1, 1000, 'x')",
                             p));
  }
  // REPLACE also turns on a permission that is stored but disabled. A new step kind whose command
  // needs another permission has to add it here.
  for (const char* name : {"Sales_delete", "Purchases_add", "Purchases_delete", "expense_add", "expense_delete",
                           "expense_edit", "adjustment_add", "payment_sales_edit", "payment_sales_delete",
                           "sales_retention_manage", "record_view", "reports_view", "Customers_add",
                           "vehicles_view", "work_orders_view", "work_orders_add", "work_orders_edit",
                           "work_orders_delete"}) {
    (void)c.exec(fmt::format("INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('{}', 1)", name));
  }
  // Comes after the stock rows are inserted; taken earlier, the opening stock would lack the
  // products 91 to 93 and add_stock would count them from zero.
  record_opening_stock(c);
}

// The same seed and count give the same list on any platform, because the output of mt19937 is
// fixed by the standard. Plain remainders are used where the library's distributions may differ
// between implementations.
std::vector<Step> ledger_steps(std::uint32_t seed, int count) {
  std::mt19937 random(seed);
  int total = 0;
  for (const auto& k : kStepKinds) total += k.weight;
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    int roll = static_cast<int>(random() % static_cast<std::uint32_t>(total));
    // Walks the table, taking off weights until the roll falls inside one: a roll of 9 is past the
    // 8 of create_sale, and the 1 left is below 5, so add_sale_payment. The roll is below the
    // total, so the walk ends within the table.
    std::uint32_t kind = 0;
    while (roll >= kStepKinds[kind].weight) roll -= kStepKinds[kind++].weight;
    // Separate declarators are evaluated in order, so a, b and c get the same draws with every
    // compiler; as arguments of one call their order would be open. They are drawn for the first
    // step too, so forcing its kind does not shift the later ones.
    const std::uint32_t a = random(), b = random(), c = random();
    // The first step opens the box most other steps need.
    steps.push_back({i == 0 ? kBoxStep : kind, a, b, c});
  }
  return steps;
}

// The remainder keeps a hand-made Step with a larger kind inside the table. The id becomes the
// local id of sales and returns and the stem of their lines and payments, so it must differ
// between steps. The Ctx is a temporary that lasts until the step has returned.
std::string run_ledger_step(db::Database& db, const Call& call, const Step& step, const std::string& id) {
  return kStepKinds[step.kind % std::size(kStepKinds)].run(Ctx{db, call, step, id});
}

}  // namespace mq::testing::ledger
