// Restaurant orders run by paired terminals: the page's answers and written
// rows on copies of one file, a request without a session refused before it
// reads or writes anything, the terminal user's own order-taking rights, and
// two terminals with the page working one order at once, ending where the
// same work done one step at a time ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/restaurant/restaurant/restaurant_fixture.hpp"
#include "support/database_copies.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Drives the restaurant order commands as two terminal users and as the page, and compares
// answers, rows and final states. SetUp leaves open orders on two tables, and the static builders
// shape the arguments that lan and on_page send. The earlier tests run one command at a time,
// either on copies of the database or between two dumps that must be equal. The last test gives
// three actors their own lists of steps, runs them at once on one copy and in turn on another, and
// compares restaurant_end_state of both.
constexpr std::int64_t kSecondWaiter = 12;
constexpr std::int64_t kTakenTable = 6;  // one order on it, no capacity count
constexpr std::int64_t kFreeTable = 8;
constexpr std::int64_t kFries = 102;   // stock 10
constexpr std::int64_t kCoffee = 103;  // stock 10
// Holds the error prefix too, because it is compared with whole answers from lan and on_page.
constexpr const char* kClosedOrder = "error: La orden ya fue cobrada o anulada.";

// The test object keeps order ids; what the commands change is in the base fixture's database. A
// test whose steps would spoil the order for later checks therefore works on a copy.
class LanRestaurantStepsTest : public RestaurantFixture {
 protected:
  void SetUp() override {
    RestaurantFixture::SetUp();
    if (HasFatalFailure()) return;
    add_product({kFries, "Papas", "1", std::nullopt, 1.0, 10.0});
    add_product({kCoffee, "Café", "1", std::nullopt, 0.5, 10.0});
    // The last argument is the capacity count: kTable has it, the other two tables do not. One
    // order on kTakenTable is therefore enough for a move there to be refused as occupied.
    add_table(kTable, 50, true);
    add_table(kTakenTable, 4, false);
    add_table(kFreeTable, 4, false);
    // Both waiters need an active row, and the rights test later changes the second one's. The id
    // goes into the lookup value as well, so user 12 gets l12 and the two rows differ there.
    for (const std::int64_t user : {kUser, kSecondWaiter}) {
      exec(fmt::format("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, "
                       "is_active, updated_at) VALUES ({0}, 1, 'Mesero {0}', 'h', 'l{0}', 1, 'x')",
                       user));
    }
    // The request is built for the default table and then pointed at kTakenTable, which gives the
    // move cases an occupied table to run into.
    Json elsewhere = order_request({dish(1)});
    elsewhere["table_id"] = kTakenTable;
    taken_table_order = create(elsewhere);
    // Two dishes on a single line. The tests pay one dish with 11.5 and this order with 23, and a
    // case that removes its first line removes its last one too.
    order = create(order_request({dish(2)}));
    ASSERT_FALSE(order.empty());
  }

  // As the terminal session of `user` in company 1, or without a session
  // (nobody: user and company 0) on a server with active desktop users.
  std::string lan(const char* cmd, const Json& args, std::int64_t user = kUser) {
    // The permission list is empty for every user, so it cannot explain a difference between the
    // two waiters. Each waiter has a device of their own, while user 0 also takes the company down
    // to 0.
    return run_lan_row_compared(app(), cmd, args,
                                {.device_id = user == kSecondWaiter ? "term-b" : "term-a",
                                 .permissions = {},
                                 .user_id = user,
                                 .empresa_id = user == 0 ? 0 : kCompany});
  }
  std::string on_page(const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); }

  // The caller names the payment, so a second attempt can bring a new id. Its refusal then comes
  // from the closed order and not from a payment id already used.
  static Json pay_args(const std::string& id, const char* payment_id, double amount) {
    return Json{{"request",
                 {{"sale_local_id", id},
                  {"payments", Json::array({payment(payment_id, kCash, amount)})},
                  {"device_id", "term-a"}}}};
  }
  static Json move_args(const std::string& id, std::int64_t table) {
    return Json{{"saleLocalId", id}, {"tableId", table}};
  }
  static Json reduce_args(const std::string& id, const std::string& removed) {
    return Json{{"request", {{"sale_local_id", id}, {"removed_detail_ids", Json::array({removed})}}}};
  }
  // The number is what the line is left with, not what is taken off: 1 on the seeded line of two
  // dishes leaves one.
  static Json keep_args(const std::string& id, const std::string& line, double quantity) {
    return edit_args(id, {{"keep_quantities", Json::array({Json::array({line, quantity})})}});
  }
  // Total and payment are separate, so one case can put a payment of 11.5 on an account of 5 while
  // the others keep the two equal.
  static Json split_account(double total, double paid) {
    return Json{{"account_name", "Cuenta 1"}, {"warehouse_id", kWarehouse}, {"grand_total", total},
                {"receipt_type", "00"},       {"payments", Json::array({payment("sp-pre", kCash, paid)})}};
  }
  // Taken before and after on the same database, so ids can stay in; restaurant_end_state has to
  // drop them because it compares two separate runs.
  std::string everything_dump() {
    return dump({"sales", "sale_details", "payment_sales", "product_warehouses_local", "tables_local", "sync_events",
                 "advance_transactions_local"});
  }

  // What a run of the order screens leaves: every live order's state, totals,
  // table and dishes, the stock, the money taken and the outbox, without ids.
  std::string restaurant_end_state() {
    // The guard lives until the function returns, so the four queries read under one lock.
    auto g = database().lock();
    std::string out;
    // Ids, users and times are not selected, as they may differ between runs. Amounts are printed
    // with four decimals, which hides tiny differences from adding doubles in another order.
    // Dishes are sorted within each order, and orders by their visible columns, so the order of
    // insertion does not show either.
    for (const char* sql :
         {"SELECT statut, payment_statut, printf('%.4f', grand_total), printf('%.4f', sub_total), "
          "printf('%.4f', tax_net), printf('%.4f', paid_amount), table_id, (SELECT group_concat(dish, ' ') FROM "
          "(SELECT d.product_id || 'x' || d.quantity AS dish FROM sale_details d WHERE d.sale_local_id = s.local_id "
          "ORDER BY 1)) FROM sales s WHERE deleted_at IS NULL ORDER BY 1, 2, 3, 4, 5, 6, 7, 8",
          "SELECT product_id, qte FROM product_warehouses_local ORDER BY product_id",
          "SELECT COUNT(*), printf('%.4f', SUM(montant)) FROM payment_sales",
          "SELECT type, COUNT(*) FROM sync_events GROUP BY type ORDER BY type"}) {
      auto st = g.conn().prepare(sql);
      // A failed query returns its message in place of the rows gathered so far. Two runs that
      // failed alike would compare equal, but the stock rows searched for at the end of the last
      // test would then be missing.
      if (!st.ok()) return "error: " + st.error().message;
      while (true) {
        auto row = st->step();
        if (!row.ok()) return "error: " + row.error().message;
        if (!*row) break;
        // Each value ends in a bar and each row in a newline, so six units of product 101 read
        // 101|6.0|. A null is spelled out, which keeps it apart from an empty text.
        for (int i = 0; i < st->column_count(); ++i) out += (st->is_null(i) ? "NULL" : st->text(i)) + "|";
        out += "\n";
      }
    }
    return out;
  }

  std::string taken_table_order;
  std::string order;
};

TEST_F(LanRestaurantStepsTest, EachCommandAnswersAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  // Read from the original database, yet valid on every copy, because a copy carries the same rows
  // and ids.
  const std::string first_line = line_ids(order).front();
  const std::string paid = create(order_request({dish(1)}));
  ASSERT_TRUE(call("pay_restaurant_order", pay_args(paid, "p-done", 11.5)).ok);
  // A split account's order carries both the flag and the id of the order it comes from.
  Json split = order_request({dish(1)});
  split["is_split_sale"] = true;
  split["split_from_sale_local_id"] = order;
  Json too_many = order_request({dish(11)});
  Json edited_line = dish(3);
  // The last field says whether the case is expected to write; it is false for reads and for
  // requests expected to be refused. Cases do not build on each other: order is cancelled in one
  // of them and still open for payment in a later one.
  const LanCompareCase cases[] = {
      {"the room", "fetch_restaurant_tables", Json::object(), false},
      {"the open orders", "fetch_active_orders", Json::object(), false},
      {"a new order", "create_restaurant_order", create_args(order_request({dish(1), dish(2, kFries)})), true},
      {"a split account's order", "create_restaurant_order", create_args(split), true},
      {"an order beyond the stock", "create_restaurant_order", create_args(too_many), false},
      {"one order", "load_restaurant_order", {{"saleLocalId", order}}, false},
      {"no such order", "load_restaurant_order", {{"saleLocalId", "nada"}}, false},
      {"dishes added", "append_restaurant_order_items", append_args(order, {dish(1, kFries)}), true},
      {"dishes added to a paid order", "append_restaurant_order_items", append_args(paid, {dish(1)}), false},
      {"a line edited", "update_restaurant_order_lines",
       edit_args(order, {{"line_edits", Json::array({Json::array({first_line, edited_line})})}}), true},
      {"a line kept at one", "update_restaurant_order_lines", keep_args(order, first_line, 1), true},
      {"the last line removed", "update_restaurant_order_lines",
       edit_args(order, {{"removed_detail_ids", Json::array({first_line})}}), false},
      {"an order cancelled", "cancel_restaurant_order", {{"saleLocalId", order}}, true},
      {"a paid order cancelled", "cancel_restaurant_order", {{"saleLocalId", paid}}, false},
      {"moved to a free table", "move_restaurant_order_table", move_args(order, kFreeTable), true},
      {"moved to a taken table", "move_restaurant_order_table", move_args(order, kTakenTable), false},
      {"an order paid", "pay_restaurant_order", pay_args(order, "p-1", 23), true},
      {"a paid order paid again", "pay_restaurant_order", pay_args(paid, "p-2", 11.5), false},
      {"no accounts to check", "prevalidate_restaurant_split", {{"accounts", Json::array()}}, false},
      {"an account paid beyond its total", "prevalidate_restaurant_split",
       {{"accounts", Json::array({split_account(5, 11.5)})}}, false},
      {"the paid account taken off", "reduce_order_after_split", reduce_args(order, first_line), true},
  };
  // Made after the paid order was created and closed, so the copies hold one order to work on and
  // one that is already settled.
  NumberedDatabaseCopies on_copy(database(), home().path() / "copias",
                                 {"sales", "sale_details", "payment_sales", "product_warehouses_local", "tables_local",
                                  "sync_events", "advance_transactions_local", "app_meta"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both roads run on copies, so order is still open in the fixture's own database for the
    // checks after the loop.
    on_copy.expect_same_roads([&] { return lan(c.cmd, c.args); }, [&] { return on_page(c.cmd, c.args); }, c.writes);
  }
  // Comparing the two roads would accept the same wrong sentence from both, so the two main
  // refusals are also compared with their exact text.
  EXPECT_EQ(lan("move_restaurant_order_table", move_args(order, kTakenTable)), "error: Esta mesa ya está ocupada");
  EXPECT_EQ(lan("pay_restaurant_order", pay_args(paid, "p-3", 11.5)), kClosedOrder);
  // The two reads never look at their arguments.
  for (const char* cmd : {"fetch_restaurant_tables", "fetch_active_orders"}) {
    SCOPED_TRACE(cmd);
    const std::string read = lan(cmd, Json::object());
    // The plain read has to succeed first; otherwise equal errors would pass for equal answers in
    // the loop below.
    EXPECT_EQ(read.rfind("error: ", 0), std::string::npos) << read;
    for (const Json& odd : {Json(nullptr), Json("mesa"), Json::array({1, 2})}) EXPECT_EQ(lan(cmd, odd), read);
  }
}

TEST_F(LanRestaurantStepsTest, ArgumentsThatDoNotReadAreRefusedBeforeAnythingIsRead) {
  Json without_device = pay_args(order, "p-1", 23);
  // One field is taken out of an otherwise complete request, so the sentence can name no other
  // problem than that one.
  without_device["request"].erase("device_id");
  Json line_without_price = order_request({dish(1)});
  line_without_price["details"][0].erase("unit_price");
  struct Case {
    const char* cmd;
    Json args;
    std::string starts;
  };
  // Text is not converted: tableId as "8" is refused although it spells the free table's number. A
  // list of three is one too long for the two keys of a move. For nested data the sentence gives
  // the full path, with the index inside a list, as in request.details[0].unit_price.
  const Case cases[] = {
      {"move_restaurant_order_table", {{"saleLocalId", order}, {"tableId", "8"}}, "Dato inválido en «tableId» del comando move_restaurant_order_table: se esperaba un número entero y llegó un texto"},
      {"move_restaurant_order_table", {{"tableId", kFreeTable}}, "Dato inválido en «saleLocalId» del comando move_restaurant_order_table: es obligatorio y no llegó"},
      {"move_restaurant_order_table", Json::array({order, kFreeTable, 1}), "Dato inválido en los argumentos del comando move_restaurant_order_table: la lista trae 3 elementos, más de los esperados"},
      {"pay_restaurant_order", without_device, "Dato inválido en «request.device_id» del comando pay_restaurant_order: es obligatorio y no llegó"},
      {"create_restaurant_order", Json::object(), "Dato inválido en «request» del comando create_restaurant_order: es obligatorio y no llegó"},
      {"create_restaurant_order", create_args(line_without_price), "Dato inválido en «request.details[0].unit_price» del comando create_restaurant_order: es obligatorio y no llegó"},
      {"load_restaurant_order", {{"saleLocalId", 12}}, "Dato inválido en «saleLocalId» del comando load_restaurant_order: se esperaba un texto y llegó un número"},
      {"cancel_restaurant_order", nullptr, "Dato inválido en los argumentos del comando cancel_restaurant_order: se esperaba un objeto y llegó un valor nulo"},
      {"append_restaurant_order_items", {{"request", {{"sale_local_id", order}}}}, "Dato inválido en «request.sub_total» del comando append_restaurant_order_items: es obligatorio y no llegó"},
      {"update_restaurant_order_lines", {{"request", Json::object()}},
       "Dato inválido en «request.sale_local_id» del comando update_restaurant_order_lines: es obligatorio y no llegó"},
      {"prevalidate_restaurant_split", {{"accounts", nullptr}}, "Dato inválido en «accounts» del comando prevalidate_restaurant_split: se esperaba una lista y llegó un valor nulo"},
      {"reduce_order_after_split", {{"request", {{"sale_local_id", order}}}},
       "Dato inválido en «request.removed_detail_ids» del comando reduce_order_after_split: es obligatorio y no llegó"},
  };
  const std::string before = everything_dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    EXPECT_TRUE(refused_starting(lan(c.cmd, c.args), c.starts));
  }
  // One comparison covers the whole loop. If it fails, some command wrote, but the dump does not
  // say which.
  EXPECT_EQ(everything_dump(), before);
}

TEST_F(LanRestaurantStepsTest, WithoutASessionNoOrderIsReadOrChanged) {
  const std::string line = line_ids(order).front();
  // The arguments are complete and name the seeded order and its line, so the missing session is
  // the reason left for a refusal. The reads are listed as well as the changes.
  const std::pair<const char*, Json> commands[] = {
      {"fetch_restaurant_tables", Json::object()},
      {"fetch_active_orders", Json::object()},
      {"create_restaurant_order", create_args(order_request())},
      {"load_restaurant_order", {{"saleLocalId", order}}},
      {"append_restaurant_order_items", append_args(order, {dish(1)})},
      {"update_restaurant_order_lines", keep_args(order, line, 1)},
      {"cancel_restaurant_order", {{"saleLocalId", order}}},
      {"move_restaurant_order_table", move_args(order, kFreeTable)},
      {"pay_restaurant_order", pay_args(order, "p-1", 23)},
      {"prevalidate_restaurant_split", {{"accounts", Json::array({split_account(11.5, 11.5)})}}},
      {"reduce_order_after_split", reduce_args(order, line)},
  };
  const std::string before = everything_dump();
  for (const auto& [cmd, args] : commands) {
    SCOPED_TRACE(cmd);
    // The answer is checked for each command because the dump below would not notice a read that
    // gave its data away.
    EXPECT_EQ(lan(cmd, args, 0), "error: Sin sesion activa");
  }
  EXPECT_EQ(everything_dump(), before);
}

TEST_F(LanRestaurantStepsTest, TheTerminalUsersOwnOrderTakingRightsDecide) {
  const std::string line = line_ids(order).front();
  // The literal 12 is kSecondWaiter. If the constant changed alone, this update would touch
  // another row or none, and the refusals below would not come.
  exec("UPDATE desktop_users SET orders_context_json = '{\"can_edit_orders\":false,\"can_checkout_orders\":false,"
       "\"can_cancel_orders\":false}' WHERE remote_id = 12");
  const std::string before = everything_dump();
  struct Refusal {
    const char* cmd;
    Json args;
    const char* error;
  };
  // Adding dishes and editing lines share one sentence, and so do paying and taking off a split
  // account; moving and cancelling have their own.
  const Refusal refusals[] = {
      {"append_restaurant_order_items", append_args(order, {dish(1)}), "No tienes permiso para editar la orden."},
      {"update_restaurant_order_lines", keep_args(order, line, 1), "No tienes permiso para editar la orden."},
      {"move_restaurant_order_table", move_args(order, kFreeTable), "No tienes permiso para cambiar la mesa."},
      {"pay_restaurant_order", pay_args(order, "p-1", 23), "No tienes permiso para cobrar la orden."},
      {"reduce_order_after_split", reduce_args(order, line), "No tienes permiso para cobrar la orden."},
      {"cancel_restaurant_order", {{"saleLocalId", order}}, "No tienes permiso para anular la orden."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.cmd);
    EXPECT_EQ(lan(r.cmd, r.args, kSecondWaiter), std::string("error: ") + r.error);
  }
  EXPECT_EQ(everything_dump(), before);
  // Neither the page's session nor another terminal's user is bound by them.
  EXPECT_EQ(lan("move_restaurant_order_table", move_args(order, kFreeTable), kUser), "null");
  EXPECT_EQ(on_page("move_restaurant_order_table", move_args(order, kTable)), "null");
}

// Works in three phases: edits, payments, cancellations. Actors overlap within a phase, but a
// phase begins after all steps of the one before have ended. The run in turn supplies the expected
// end state, so apart from the stock no final figures are written by hand.
TEST_F(LanRestaurantStepsTest, TwoTerminalsAndThePageOnOneOrderEndAsTheSameStepsOneAtATime) {
  const std::string first_line = line_ids(order).front();
  // Each actor's steps, in its own order; the answers it got, in that order.
  using Steps = std::vector<std::function<std::string()>>;
  // The steps are built by a function because scenario runs twice and needs a new list each time.
  // They refer to the test's own variables, so they must not be run after the test has returned.
  const auto terminal_a = [&]() -> Steps {
    return {[&] { return lan("append_restaurant_order_items", append_args(order, {dish(1)})); },
            [&] { return lan("update_restaurant_order_lines", keep_args(order, first_line, 3)); },
            [&] { return lan("move_restaurant_order_table", move_args(order, kTakenTable)); }};
  };
  const auto terminal_b = [&]() -> Steps {
    return {[&] { return lan("append_restaurant_order_items", append_args(order, {dish(2, kFries)}), kSecondWaiter); },
            [&] { return lan("move_restaurant_order_table", move_args(order, kFreeTable), kSecondWaiter); }};
  };
  // The page adds a coffee and pays it apart as a split account (a dish
  // of its own: the split carries over the cost of its one source line).
  const auto page = [&]() -> Steps {
    // The page's later steps need ids that earlier steps learn: added goes from the first step to
    // the last, split from the order's creation to its payment. Shared pointers keep both alive
    // after page has returned, and each call makes new ones, so the second run cannot pick up ids
    // from the first.
    auto added = std::make_shared<std::string>();
    auto split = std::make_shared<std::string>();
    return {[&, added] {
              const std::string answer =
                  on_page("append_restaurant_order_items", append_args(order, {dish(1, kCoffee)}));
              // On success the answer is a list whose first element is the new line's id. An error
              // is plain text and not JSON, so it must not reach the parser; added then stays
              // empty.
              if (answer.rfind("error: ", 0) != 0) *added = nlohmann::json::parse(answer).at(0);
              // The id changes from run to run, so success is shortened to a fixed word, while an
              // error is passed on whole and shows up in the failed check.
              return answer.rfind("error: ", 0) == 0 ? answer : "ok";
            },
            [&] { return on_page("prevalidate_restaurant_split", {{"accounts", Json::array({split_account(11.5, 11.5)})}}); },
            [&, split] {
              Json request = order_request({dish(1, kCoffee)});
              request["is_split_sale"] = true;
              request["split_from_sale_local_id"] = order;
              const std::string answer = on_page("create_restaurant_order", create_args(request));
              if (answer.rfind("error: ", 0) != 0) *split = nlohmann::json::parse(answer);
              return answer.rfind("error: ", 0) == 0 ? answer : "ok";
            },
            [&, split] {
              // The id is read when this step runs, not when the list is built; by then the step
              // before has stored it.
              const std::string answer = on_page("pay_restaurant_order", pay_args(*split, "p-split", 11.5));
              return answer.rfind("error: ", 0) == 0 ? answer : "ok";
            },
            [&, added] { return on_page("reduce_order_after_split", reduce_args(order, *added)); }};
  };
  // Then everybody pays the order's total, each with a payment of their
  // own, and the terminals try to cancel it. The total is read while the
  // order is open: once paid it is the payer's sale, out of the others' view.
  const auto payers = [&]() -> std::vector<Steps> {
    // Read when payers is called, which scenario does after all edits have ended, so the same
    // figure holds for all three payments.
    const double total =
        Json::parse(on_page("load_restaurant_order", {{"saleLocalId", order}}))["grand_total"].get<double>();
    const auto pay = [&, total](const char* id, std::int64_t user) {
      // id, user and total are copied because the calls that own them have returned by the time
      // the step runs; references to them would dangle.
      return [&, id, user, total] {
        Json args = pay_args(order, id, total);
        // User 0 means the page here, unlike in lan, where it means no session; such a step does
        // not go through lan.
        const std::string answer = user == 0 ? on_page("pay_restaurant_order", args)
                                             : lan("pay_restaurant_order", args, user);
        return answer.rfind("error: ", 0) == 0 ? answer : "paid";
      };
    };
    return {{pay("p-a", kUser)}, {pay("p-b", kSecondWaiter)}, {pay("p-page", 0)}};
  };
  const auto cancellers = [&]() -> std::vector<Steps> {
    return {{[&] { return lan("cancel_restaurant_order", {{"saleLocalId", order}}); }},
            {[&] { return lan("cancel_restaurant_order", {{"saleLocalId", order}}, kSecondWaiter); }}};
  };

  // Returns the answers by actor and then by step. The outer vector has its full size before any
  // thread starts and each thread appends to its own entry, so the answers need no lock.
  const auto run = [](const std::vector<Steps>& actors, bool together) {
    std::vector<std::vector<std::string>> answers(actors.size());
    if (!together) {
      // In turn means actor by actor: all steps of the first terminal, then all of the second,
      // then the page's.
      for (std::size_t i = 0; i < actors.size(); ++i) {
        for (const auto& step : actors[i]) answers[i].push_back(step());
      }
      return answers;
    }
    // The count is the number of actors. With three, the first two threads wait until the third
    // arrives, so a quick thread cannot finish its steps while the others are still being created.
    std::latch start(static_cast<std::ptrdiff_t>(actors.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < actors.size(); ++i) {
      // The index is copied since the loop moves on while the thread starts. The rest may be taken
      // by reference because every thread is joined before the function returns.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        for (const auto& step : actors[i]) answers[i].push_back(step());
      });
    }
    // Joining comes before the return, as the answers are complete only then, and destroying a
    // thread that was not joined ends the program.
    for (auto& t : threads) t.join();
    return answers;
  };

  // Plays the three phases on whatever database is current and returns the end state. The checks
  // inside apply to both runs, so they accept just what holds in any interleaving.
  const auto scenario = [&](bool together) {
    const auto edits = run({terminal_a(), terminal_b(), page()}, together);
    const auto pays = run(payers(), together);
    const auto cancels = run(cancellers(), together);
    // The first terminal's edits and the page's split all land; its move to
    // the taken table is refused whenever it runs.
    EXPECT_EQ(edits[0].size(), 3u);
    // EXPECT_EQ goes on after a failure, and the ASSERT macros cannot be used in a lambda that
    // returns a string. The size is therefore tested again before the answers are indexed.
    if (edits[0].size() == 3) {
      EXPECT_EQ(edits[0][0].rfind("error: ", 0), std::string::npos) << edits[0][0];
      EXPECT_EQ(edits[0][1].rfind("error: ", 0), std::string::npos) << edits[0][1];
      EXPECT_EQ(edits[0][2], "error: Esta mesa ya está ocupada");
    }
    EXPECT_EQ(edits[1].size(), 2u);
    if (edits[1].size() == 2) {
      EXPECT_EQ(edits[1][0].rfind("error: ", 0), std::string::npos) << edits[1][0];
      EXPECT_EQ(edits[1][1], "null");
    }
    EXPECT_EQ(edits[2].size(), 5u);
    if (edits[2].size() == 5) {
      EXPECT_EQ(edits[2][0], "ok");
      EXPECT_EQ(edits[2][1], "null");
      EXPECT_EQ(edits[2][2], "ok");
      EXPECT_EQ(edits[2][3], "ok");
      // Other dishes remain once the coffee is taken off, so the answer must say that the order
      // was not cancelled.
      EXPECT_EQ(Json::parse(edits[2][4])["cancelled"], false) << edits[2][4];
    }
    // Exactly one payment of the order is taken; the others and every
    // cancellation find it closed.
    int paid = 0;
    // Any of the three may come first, so the successes are counted and not tied to a name. The
    // winner may differ between the two runs without changing the end state, which holds the
    // amount but not who paid.
    for (const auto& answers : pays) {
      for (const std::string& a : answers) {
        if (a == "paid") {
          ++paid;
        } else {
          EXPECT_EQ(a, kClosedOrder);
        }
      }
    }
    EXPECT_EQ(paid, 1);
    for (const auto& answers : cancels) {
      for (const std::string& a : answers) EXPECT_EQ(a, kClosedOrder);
    }
    // Read inside the scenario, in the same call that worked on the copy.
    return restaurant_end_state();
  };

  const auto copies = home().path() / "copias";
  std::filesystem::create_directories(copies);
  // Both runs start from the same file and have a copy each, so the payment taken in the first
  // does not close the order for the second.
  const std::string together =
      on_database_copy(database(), copies / "juntos.db", {}, [&] { return scenario(true); });
  const std::string in_turn =
      on_database_copy(database(), copies / "en-orden.db", {}, [&] { return scenario(false); });
  EXPECT_EQ(together, in_turn);
  // The order's four burgers and two portions of fries, and the split
  // account's coffee, came out of stock.
  for (const char* stock : {"\n101|6.0|\n", "\n102|8.0|\n", "\n103|9.0|\n"}) {
    // Searching one state is enough, since both were compared above. The leading newline ties the
    // match to the start of a row; the first stock row has one too, because the orders are printed
    // before it.
    EXPECT_NE(together.find(stock), std::string::npos) << stock << together;
  }
}

}  // namespace
}  // namespace mq::testing
