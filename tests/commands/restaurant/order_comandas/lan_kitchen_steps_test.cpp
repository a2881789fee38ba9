// Kitchen tickets, kitchen areas and delivery platforms asked for by a paired
// terminal: the page's answers, printed jobs and written rows on copies of
// one file; the print's session gate; what the print left unprinted queued
// once for the cashier, whose page is told on the window's own thread.
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page_events.hpp"
#include "commands/restaurant/order_comandas/operations.hpp"
#include "commands/restaurant/order_comandas/order_comandas_fixture.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "shell/event_hub.hpp"
#include "support/database_copies.hpp"
#include "support/lan_row_call.hpp"
#include "support/table_dump.hpp"

namespace mq::order_comandas_tests {
namespace {

using json::Json;
using order_comandas::ComandaDeliveryEvents;
using order_comandas::enqueue_lan_comanda_delivery;

// The rows of these tables are what the copy comparison and kitchen_dump look at. A command that
// starts writing to another table needs that table added here, or the tests will not notice the
// write.
const std::vector<std::string> kKitchenLanTables = {"pending_comanda_deliveries", "logical_printers_local",
                                                    "delivery_platforms_local", "sync_events"};

// How a terminal's request reaches the row: with the session of user 3 of
// company 7 (the page's signed-in user), or without a session, acting as
// nobody or, on a server without desktop users, as the page's user.
enum class KitchenLanSession { Own, NoneAsNobody, NoneAsServerUser };

// Drives the same command two ways on one app: lan() as a paired terminal and on_page() as the
// desktop page. Both give back plain text, so a test can compare the answers as strings.
class LanKitchenStepsTest : public OrderComandasFixture {
 protected:
  void SetUp() override {
    OrderComandasFixture::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // inserts below would run on a fixture that was never completed.
    if (HasFatalFailure()) return;
    sql("INSERT OR REPLACE INTO permissions (name, enabled) VALUES ('setting_system', 1)");
    // The clock stands still so that times taken from it come out equal in the terminal's run and
    // the page's run, which are compared as text.
    time::for_test_set_now(time::parse_rfc3339("2026-03-05T16:00:00Z"));
    // Company 7 gets one active platform (21) and one inactive (22). Platform 23 belongs to
    // company 8, so the tests can show that a terminal of company 7 can neither edit nor delete
    // it.
    sql("INSERT INTO delivery_platforms_local (remote_id, empresa_id, platform_key, name, logo_path, "
        "commission_percentage, is_active, updated_at) VALUES (21, 7, NULL, 'Glovo', NULL, 10, 1, 't'), "
        "(22, 7, NULL, 'Propia', NULL, 0, 0, 't'), (23, 8, NULL, 'Ajena', NULL, 5, 1, 't')");
  }
  void TearDown() override {
    // The fixed time is given back here so it does not carry over into the tests that follow.
    time::for_test_set_now(std::nullopt);
    OrderComandasFixture::TearDown();
  }

  // Returns the answer as JSON text, or "error: " and the message. With its own session the call
  // goes through the shared helper as user 3 of company 7; the other two kinds look up the row and
  // run it by hand, because they need a request context that carries no terminal user.
  std::string lan(const char* cmd, const Json& args, KitchenLanSession session = KitchenLanSession::Own) {
    if (session == KitchenLanSession::Own) {
      // The platforms are company settings.
      return testing::run_lan_row(app(), cmd, args,
                                  {.device_id = "term-a", .permissions = {"setting_system"}, .user_id = 3, .empresa_id = 7});
    }
    const command::LanRow* row = app().dispatcher().find_lan(cmd);
    // A command without a LAN row comes back as text, so the test fails on a readable comparison
    // instead of a null pointer.
    if (row == nullptr) return "no LAN row";
    const RequestCtx ctx =
        session == KitchenLanSession::NoneAsNobody ? RequestCtx::lan({}) : RequestCtx::local();
    const command::Shell shell = app().shell();
    const auto answer = row->run(command::LanCall{cmd, args, ctx, "term-a", false, shell});
    return answer.ok() ? json::write_value(*answer) : "error: " + answer.error().message;
  }
  std::string on_page(const char* cmd, const Json& args) { return testing::page_answer_text(call(cmd, args)); }
  // The terminal's answer without the key only it carries, which must be true
  // on every print it receives.
  static std::string without_station_key(const std::string& answer) {
    // These two texts are not JSON and would make the parse below throw, so they pass through
    // unchanged and are compared as they are.
    if (answer.rfind("error: ", 0) == 0 || answer == "no LAN row") return answer;
    auto value = nlohmann::json::parse(answer);
    // The "unrouted" key marks the answer as a print's; lists of areas or platforms keep all their
    // keys. If station_delivered is missing, the lookup yields null, which fails the check without
    // throwing.
    if (value.is_object() && value.contains("unrouted")) {
      EXPECT_EQ(value["station_delivered"], true) << answer;
      value.erase("station_delivered");
    }
    return value.dump();
  }
  // jobs() keeps growing through a test, so the caller notes its size before a run and passes it
  // as first. With 3 jobs before and 5 after, jobs_since(3) gives the last two. Just the bytes are
  // compared, not the printer.
  std::vector<std::vector<std::uint8_t>> jobs_since(std::size_t first) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = first; i < jobs().size(); ++i) out.push_back(jobs()[i].bytes);
    return out;
  }
  std::string kitchen_dump() {
    std::string out;
    for (const auto& row : testing::table_dump(database(), kKitchenLanTables)) out += row + "\n";
    return out;
  }
  // One line goes to kitchen area 4 and one has no area, so a single call covers both a printed
  // comanda and one left over for the cashier.
  static Json print_lines() {
    return Json{{"saleLocalId", "ord-1"},
                {"titulo", "Adicional"},
                {"lines", Json::array({Json{{"logical_printer_id", 4},
                                            {"producto", {{"cantidad", 1}, {"nombre", "Sopa"}}}},
                                       Json{{"logical_printer_id", nullptr},
                                            {"producto", {{"cantidad", 2}, {"nombre", "Pan"}}}}})}};
  }
};

TEST_F(LanKitchenStepsTest, EachCommandAnswersPrintsAndWritesWhatThePageDoesOnACopyOfTheSameFile) {
  struct Case {
    const char* label;
    const char* cmd;
    Json args;
    // Whether the command changes any row of kKitchenLanTables. Reads can too: fetching the
    // platforms seeds the built-in ones.
    bool writes;
  };
  const Case cases[] = {
      {"an order's comandas, one left for the cashier", "print_order_commands", {{"saleLocalId", "ord-1"}}, true},
      {"a selection that every printer takes", "print_order_commands",
       {{"saleLocalId", "ord-1"}, {"detailLocalIds", Json::array({"d3"})}}, false},
      {"a reprint under a title", "print_order_commands",
       {{"saleLocalId", "ord-1"}, {"titulo", "Reimpresion"}, {"esReimpresion", true}}, true},
      {"an unknown order", "print_order_commands", {{"saleLocalId", "nada"}}, false},
      {"the page's lines", "print_comanda_lines", print_lines(), true},
      {"lines of an unknown order", "print_comanda_lines",
       {{"saleLocalId", "nada"}, {"titulo", "X"}, {"lines", Json::array()}}, false},
      {"the kitchen areas", "fetch_logical_printers", nullptr, false},
      {"the active platforms, built-ins seeded", "fetch_delivery_platforms", Json::object(), true},
      {"every platform", "fetch_delivery_platforms", {{"all", true}}, true},
      {"a new platform", "save_delivery_platform",
       {{"name", "Didi"}, {"commissionPercentage", 12.5}, {"isActive", true}, {"logoPath", "/l.png"}}, true},
      {"an edited platform", "save_delivery_platform",
       {{"remoteId", 21}, {"name", "Glovo Ec"}, {"commissionPercentage", 8}, {"isActive", false}}, true},
      {"a blank name", "save_delivery_platform", {{"name", " "}, {"commissionPercentage", 1}, {"isActive", true}},
       false},
      {"another company's platform", "save_delivery_platform",
       {{"remoteId", 23}, {"name", "X"}, {"commissionPercentage", 1}, {"isActive", true}}, false},
      {"a platform switched off, its commission held to 100", "update_delivery_platform_status",
       {{"remoteId", 21}, {"isActive", false}, {"commissionPercentage", 150}}, true},
      {"the status of an unknown platform", "update_delivery_platform_status",
       {{"remoteId", 99}, {"isActive", true}, {"commissionPercentage", 1}}, false},
      {"a deleted platform", "delete_delivery_platform", {{"remoteId", 22}}, true},
      {"another company's platform deleted", "delete_delivery_platform", {{"remoteId", 23}}, false},
  };
  testing::NumberedDatabaseCopies on_copy(database(), home().path() / "copias", kKitchenLanTables);
  // Running a step that does nothing shows what an untouched copy looks like. The text holds the
  // rows, then "=> ", then the answer, so cutting at the last marker leaves the rows alone.
  const std::string untouched = on_copy([] { return std::string(); });
  const std::string untouched_rows = untouched.substr(0, untouched.rfind("=> "));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Printed jobs are not part of the database copy: both runs add to the same list, so each run
    // needs its own starting point.
    const std::size_t before_lan = jobs().size();
    const std::string by_lan = on_copy([&] { return without_station_key(lan(c.cmd, c.args)); });
    const auto lan_jobs = jobs_since(before_lan);
    const std::size_t before_page = jobs().size();
    // The terminal may send null where the page sends an empty object; the two must still answer
    // alike, as fetch_logical_printers shows.
    const std::string by_page = on_copy([&] { return on_page(c.cmd, c.args.is_null() ? Json::object() : c.args); });
    EXPECT_EQ(by_lan, by_page);
    EXPECT_EQ(lan_jobs, jobs_since(before_page));
    // The rows differ from the untouched ones exactly when the case says it writes. For "an
    // unknown order" they are equal, so false must match false. Checking the terminal's side is
    // enough, since it was just found equal to the page's.
    EXPECT_EQ(by_lan.substr(0, by_lan.rfind("=> ")) != untouched_rows, c.writes) << by_lan;
  }
}

TEST_F(LanKitchenStepsTest, PrintsNeedTheTerminalUsersSessionAndArgumentsThatRead) {
  const std::string before = kitchen_dump();
  // Without a session every one of these must get the session error and not an argument error,
  // which fixes the order: the gate comes before the arguments are read. The first is complete for
  // print_order_commands but lacks titulo and lines for print_comanda_lines.
  const Json malformed[] = {Json{{"saleLocalId", "ord-1"}}, nullptr, "ord-1", Json::array(), Json{{"saleLocalId", 5}}};
  for (const char* cmd : {"print_order_commands", "print_comanda_lines"}) {
    // Acting as the page's user does not open the gate either: a print wants the session of the
    // terminal's own user.
    for (auto session : {KitchenLanSession::NoneAsNobody, KitchenLanSession::NoneAsServerUser}) {
      for (const auto& args : malformed) {
        SCOPED_TRACE(std::string(cmd) + " " + args.dump());
        EXPECT_EQ(lan(cmd, args, session), "error: Inicia sesión para imprimir la comanda.");
      }
    }
  }
  struct Refusal {
    const char* cmd;
    Json args;
    std::string starts;
  };
  // These calls carry a session, so they get past the gate and reach the reading of arguments.
  // Each expected text is just the start of the message, cut anywhere, and is compared over its
  // own length.
  const Refusal refusals[] = {
      {"print_order_commands", Json::object(), "Dato inválido en «saleLocalId» del comand"},
      {"print_order_commands", {{"saleLocalId", "ord-1"}, {"detailLocalIds", "d1"}}, "Dato inválido en «detailLoc"},
      {"print_comanda_lines", {{"saleLocalId", "ord-1"}, {"lines", Json::array()}},
       "Dato inválido en «titulo» del comand"},
      {"print_comanda_lines", {{"saleLocalId", "ord-1"}, {"titulo", "X"}, {"lines", Json::array({Json{{"x", 1}}})}},
       "Dato inválido en «lines[0].producto» d"},
      {"save_delivery_platform", {{"name", "Didi"}, {"isActive", true}},
       "Dato inválido en «commissionPercentage» del comand"},
      {"update_delivery_platform_status", {{"remoteId", 21}, {"isActive", true}},
       "Dato inválido en «commissionPercentage» del comand"},
      {"delete_delivery_platform", Json::object(), "Dato inválido en «remoteId» del comand"},
      {"fetch_delivery_platforms", nullptr, "Dato inválido en"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(std::string(r.cmd) + " " + r.args.dump());
    const std::string answer = lan(r.cmd, r.args);
    const std::string expected = "error: " + r.starts;
    EXPECT_EQ(answer.substr(0, expected.size()), expected) << answer;
  }
  // The rows were dumped before the first call, so this covers both loops: no refused call
  // printed, queued or saved anything, and the refused platform fetch did not seed the built-ins.
  EXPECT_TRUE(jobs().empty());
  EXPECT_EQ(kitchen_dump(), before);
}

TEST_F(LanKitchenStepsTest, WhatAPrintLeavesUnprintedIsQueuedOnceAndTheTerminalToldItWasDelivered) {
  struct Case {
    const char* label;
    std::string setup;
    Json args;
    bool printer_refuses;
    std::size_t queued;  // comandas now in the cashier's queue
  };
  const Case cases[] = {
      {"one comanda without a printer", "", {{"saleLocalId", "ord-1"}}, false, 1},
      {"a comanda waiting for a manual printer beside one without a printer, each once",
       "UPDATE printer_mappings_local SET impresion_directa = 0 WHERE logical_printer_id = 4",
       {{"saleLocalId", "ord-1"}}, false, 2},
      {"a printer refusing the job", "", {{"saleLocalId", "ord-1"}, {"detailLocalIds", Json::array({"d3"})}}, true,
       1},
      {"every comanda printed", "", {{"saleLocalId", "ord-1"}, {"detailLocalIds", Json::array({"d2", "d3"})}}, false,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("DELETE FROM pending_comanda_deliveries;" + c.setup);
    // The argument is the index of the first job to refuse. Passing the current size refuses the
    // very next job; SIZE_MAX is never reached, so every job is taken.
    refuse_jobs_from(c.printer_refuses ? jobs().size() : SIZE_MAX);
    const auto answer = nlohmann::json::parse(lan("print_order_commands", c.args));
    EXPECT_EQ(answer["station_delivered"], true);
    const auto stored = testing::rows(database(), "SELECT id FROM pending_comanda_deliveries ORDER BY rowid");
    ASSERT_EQ(stored.size(), c.queued);
    // The answer names the rows the print body stored; the hand-off stored none again.
    std::vector<std::string> named;
    // Leftovers are spread over two lists, and both must name their queued row. An item without an
    // id becomes "none", which matches no stored id and fails the comparison.
    for (const char* list : {"manual_comandas", "unrouted"}) {
      for (const auto& item : answer[list]) named.push_back(item.value("delivery_id", "none"));
    }
    // The answer groups its items by list while the table gives them in order of insertion, so
    // both sides are sorted. Duplicates survive sorting, so a comanda queued or named twice would
    // still show.
    std::sort(named.begin(), named.end());
    std::vector<std::string> ids = stored;
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(named, ids);
    // Undoes the manual printer case, whose setup would otherwise change what the later cases
    // print.
    sql("UPDATE printer_mappings_local SET impresion_directa = 1");
  }
  refuse_jobs_from(SIZE_MAX);

  // A delivery platform's order is never queued by the print body; what the
  // terminal could not print goes to the cashier's queue all the same.
  order("py-1", "origin = 'PedidosYa', table_id = NULL, type_order = 'delivery'");
  line("py-1", "q1", 103, 1, "remote_id = 51, product_name = 'Pan'");
  sql("DELETE FROM pending_comanda_deliveries");
  // Starting from an empty queue proves that the single row counted at the end came from this
  // print.
  EXPECT_EQ(count("pending_comanda_deliveries"), 0);
  const auto platform = nlohmann::json::parse(lan("print_order_commands", {{"saleLocalId", "py-1"}}));
  EXPECT_EQ(platform["station_delivered"], true);
  ASSERT_EQ(platform["unrouted"].size(), 1u);
  EXPECT_EQ(count("pending_comanda_deliveries"), 1);
}

TEST_F(LanKitchenStepsTest, TheHandOffRefusesWhatItCannotReadAndStoresNothing) {
  // A real print supplies the result, with the delivery_id of the row it queued. Taking that id
  // out of a copy turns it into a comanda that still has to be queued.
  const auto result = nlohmann::json::parse(on_page("print_order_commands", {{"saleLocalId", "ord-1"}}));
  sql("DELETE FROM pending_comanda_deliveries");
  auto unqueued = result;
  unqueued["unrouted"][0].erase("delivery_id");
  struct Case {
    const char* label;
    Json payload;
    std::string answer;
    int stored;
  };
  // The table is emptied before each case, so the "already queued" result names a row that is
  // gone, and still nothing is stored: the hand-off goes by the delivery_id in the result. The
  // storing case has to stay last, because the check after the loop reads the row it leaves.
  const Case cases[] = {
      {"a result that is not a print's", {{"empresa_id", 7}, {"result", {{"printed", "dos"}}}},
       "No se pudo conservar la comanda.", 0},
      {"no result", {{"empresa_id", 7}}, "No se pudo conservar la comanda.", 0},
      {"no company", Json{{"result", Json::parse(unqueued.dump())}}, "No se pudo identificar la empresa de la comanda.",
       0},
      {"a company that is not a whole number", {{"empresa_id", 7.5}, {"result", Json::parse(unqueued.dump())}},
       "No se pudo identificar la empresa de la comanda.", 0},
      {"a payload that is no object", Json::array({7}), "No se pudo conservar la comanda.", 0},
      {"a comanda already queued", {{"empresa_id", 7}, {"result", Json::parse(result.dump())}}, "", 0},
      {"a comanda not queued yet", {{"empresa_id", 7}, {"result", Json::parse(unqueued.dump())}}, "", 1},
  };
  auto* events = app().states.find<ComandaDeliveryEvents>();
  ASSERT_NE(events, nullptr);
  int told = 0;
  // Counts the notices in place of the page. It holds a reference to a local variable, so the sink
  // is removed again before the test returns.
  events->set_sink([&told](std::string_view, const Json&) -> Result<void> {
    ++told;
    return success();
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sql("DELETE FROM pending_comanda_deliveries");
    const int told_before = told;
    const auto done = enqueue_lan_comanda_delivery(database(), events, c.payload);
    EXPECT_EQ(done.ok() ? std::string() : done.error().message, c.answer);
    EXPECT_EQ(count("pending_comanda_deliveries"), c.stored);
    // The page is told whenever the hand-off succeeds, stored or not.
    EXPECT_EQ(told - told_before, c.answer.empty() ? 1 : 0);
  }
  // Stored under the company it was given.
  EXPECT_EQ(testing::rows(database(), "SELECT empresa_id FROM pending_comanda_deliveries"),
            std::vector<std::string>{"7"});
  events->set_sink(nullptr);
}

// The window's view posts every event to the window's own thread; here the
// test's thread plays that thread and runs what was posted once the print
// has answered on the LAN server's thread.
TEST_F(LanKitchenStepsTest, TheCashiersPageIsToldOnTheWindowsThread) {
  // The view's callback runs on the LAN thread while the queue is emptied on the test's thread, so
  // both take this lock.
  std::mutex posted_mutex;
  std::deque<std::function<void()>> posted;
  std::vector<std::thread::id> posted_from;
  struct Delivered {
    std::thread::id on;
    std::uint32_t handler;
    std::string event;
  };
  std::vector<Delivered> delivered;
  shell::EventHub hub;
  hub.attach_view("main", [&](std::uint32_t handler, const Json& event) {
    std::lock_guard lock(posted_mutex);
    posted_from.push_back(std::this_thread::get_id());
    // The event is copied as text because the reference may not outlive the callback, while the
    // task runs later. delivered is touched when the task runs, hence on the test's thread alone.
    posted.push_back([&delivered, handler, text = event.dump()] {
      delivered.push_back({std::this_thread::get_id(), handler, text});
    });
  });
  const auto listener = hub.listen("main", "comanda-delivery", 9);
  ASSERT_TRUE(listener.ok());
  connect_comanda_delivery_events(app(), &hub);

  const auto print_from_lan_thread = [&](const Json& args) {
    std::string answer;
    std::thread::id lan_thread;
    std::thread server([&] {
      lan_thread = std::this_thread::get_id();
      answer = lan("print_order_commands", args);
    });
    // Once joined, the thread has finished writing answer and lan_thread, so they can be read here
    // without a lock.
    server.join();
    EXPECT_EQ(nlohmann::json::parse(answer)["station_delivered"], true) << answer;
    return lan_thread;
  };
  const auto run_posted = [&] {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard lock(posted_mutex);
      // The tasks are taken out under the lock and run after it is released, so a task that posted
      // another event would not block on the mutex.
      now.swap(posted);
    }
    for (auto& task : now) task();
  };

  const std::thread::id lan_thread = print_from_lan_thread({{"saleLocalId", "ord-1"}});
  EXPECT_TRUE(delivered.empty());  // nothing ran on the LAN server's thread
  // Exactly one event was posted, and from the LAN thread: the print hands the notice over and
  // does not wait for the page.
  ASSERT_EQ(posted_from, std::vector<std::thread::id>{lan_thread});
  run_posted();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].on, std::this_thread::get_id());
  EXPECT_EQ(delivered[0].handler, 9u);
  // The event carries no comanda, just that something is pending, along with the id that listen()
  // returned.
  EXPECT_EQ(delivered[0].event,
            R"({"event":"comanda-delivery","id":)" + std::to_string(*listener) + R"(,"payload":{"pending":true}})");

  // A print whose every comanda printed leaves nothing to tell.
  print_from_lan_thread({{"saleLocalId", "ord-1"}, {"detailLocalIds", Json::array({"d3"})}});
  run_posted();
  EXPECT_EQ(delivered.size(), 1u);

  // Once the window has gone, the comandas are still kept and the terminal
  // still answered.
  connect_comanda_delivery_events(app(), nullptr);
  sql("DELETE FROM pending_comanda_deliveries");
  print_from_lan_thread({{"saleLocalId", "ord-1"}});
  run_posted();
  // Still the one event from the first print, while the count below shows that the comanda was
  // queued without a window to tell.
  EXPECT_EQ(delivered.size(), 1u);
  EXPECT_EQ(count("pending_comanda_deliveries"), 1);
}

}  // namespace
}  // namespace mq::order_comandas_tests
