// The order comandas on the private print scheduler, for the page and for a
// paired terminal.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/printing/printer/printer_test_support.hpp"
#include "commands/restaurant/order_comandas/operations.hpp"
#include "commands/restaurant/order_comandas/order_comandas_fixture.hpp"
#include "core/time/clock.hpp"
#include "db/db_test_support.hpp"
#include "support/lan_row_call.hpp"

namespace mq::order_comandas_tests {
namespace {

using nlohmann::json;
using Jobs = std::vector<testing::PrivateCups::Job>;

// The fixture's order on the private scheduler; company 7 signed in.
class OrderComandasCupsTest : public printer_tests::PrivateCupsFixture {
 protected:
  void SetUp() override {
    PrivateCupsFixture::SetUp();
    if (IsSkipped()) return;
    printer_tests::exec_sql(database(),
                            "DELETE FROM auth_session;"
                            "INSERT INTO auth_session (id, user_id, empresa_id, access_token, timezone, logged_in_at, "
                            "user_name, user_email, company_name) VALUES (1, 3, 7, 't', 'America/Guayaquil', 't', "
                            "'Ana', 'a@x', 'Sur');" +
                                kitchen_order_sql());
  }
  std::string as_terminal(const char* cmd, const mq::json::Json& args) {
    return testing::run_lan_row(app(), cmd, args, {.device_id = "term-a", .user_id = 3, .empresa_id = 7});
  }
  std::string count_of(const std::string& table) {
    return testing::rows(database(), "SELECT COUNT(*) FROM " + table).at(0);
  }
  static bool all_cancelled(const Jobs& jobs) {
    return !jobs.empty() && std::all_of(jobs.begin(), jobs.end(), [](const testing::PrivateCups::Job& j) {
      return j.state == IPP_JSTATE_CANCELED;
    });
  }
};

TEST_F(OrderComandasCupsTest, EachAreaGetsOneJobWithExactlyItsDishes) {
  testing::RawListener kitchen;
  testing::RawListener bar;
  s_cups->add_queue("Cocina1", kitchen.uri());
  s_cups->add_queue("Barra1", bar.uri());
  const auto a = call("print_order_commands", {{"saleLocalId", "ord-1"}});
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(json::parse(a.json)["printed"], 2);
  EXPECT_EQ(dishes_in(kitchen.received()), (std::vector<std::string>{"Sopa", "Postre"}));
  EXPECT_EQ(dishes_in(bar.received()), (std::vector<std::string>{"Cerveza"}));
  EXPECT_EQ(s_cups->jobs("Cocina1").size(), 1u);
  EXPECT_EQ(s_cups->jobs("Barra1").size(), 1u);
}

// A kitchen printer whose port nobody answers: the job is cancelled at the
// limit and the comanda comes back unprinted, so it never prints later
// behind a printer the page then chooses.
TEST_F(OrderComandasCupsTest, APrinterThatNeverAnswersHasItsJobCancelled) {
  port().for_test_use(platform::make_cups_printers(std::chrono::milliseconds(400), s_cups->socket()));
  std::uint16_t dead_port = 0;
  {
    testing::RawListener closed;  // its port is free again once it is gone
    dead_port = static_cast<std::uint16_t>(std::stoi(closed.uri().substr(closed.uri().rfind(':') + 1)));
  }
  testing::RawListener bar;
  printer_tests::exec_sql(database(), "UPDATE printer_mappings_local SET os_printer_name = CASE logical_printer_id "
                                      "WHEN 4 THEN 'CocinaMuda' ELSE 'BarraViva' END");
  s_cups->add_queue("CocinaMuda", "socket://127.0.0.1:" + std::to_string(dead_port));
  s_cups->add_queue("BarraViva", bar.uri());
  const auto a = call("print_order_commands", {{"saleLocalId", "ord-1"}});
  ASSERT_TRUE(a.ok) << a.json;
  const auto r = json::parse(a.json);
  EXPECT_EQ(r["printed"], 1);
  ASSERT_EQ(r["unrouted"].size(), 2u);
  EXPECT_EQ(r["unrouted"][1]["failed_printer"], "CocinaMuda");
  EXPECT_EQ(r["unrouted"][1]["products"][0]["reason"], "send_failed");
  EXPECT_EQ(dishes_in(bar.received()), (std::vector<std::string>{"Cerveza"}));
  EXPECT_TRUE(all_cancelled(s_cups->jobs("CocinaMuda"))) << s_cups->all_jobs("CocinaMuda");
  EXPECT_EQ(s_cups->unfinished_jobs("CocinaMuda"), "");

  // The printer comes back: the next comanda is the first thing it receives.
  testing::RawListener revived(dead_port);
  const auto again = call("print_order_commands", {{"saleLocalId", "ord-1"}, {"detailLocalIds", {"d4"}}});
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(dishes_in(revived.received()), (std::vector<std::string>{"Postre"}));
}

// A comanda answered printed while its slow printer was still taking it is
// followed until the print server ends its job: completed, it is done; aborted
// (the printer broke the connection off mid-job), cancelled at the server or
// its queue removed, it is queued for the cashier once, a restart of the
// program in between or not. A job cancelled before the answer, once its
// printer had begun to take it, is followed the same way. Every ticket whose
// printer had begun to take it is queued saying all or part may be on paper
// already: the scheduler forgets what its printer was sent once the job
// ends, so a job that ends between two passes says nothing then.
TEST_F(OrderComandasCupsTest, AComandaWhoseJobDiesAfterTheAnswerIsQueuedOnce) {
  enum class End {
    Completes,
    CancelledAtTheServer,
    BrokenOffAfterARestart,
    WholeThenCancelled,
    WholeThenRemoved,
    CancelledMidTicketBeforeTheAnswer,
    LastByteThenRemoved,
  };
  struct Case {
    const char* label;
    End end;
    int queued;
    bool warned;
  };
  const Case cases[] = {
      {"the job completes", End::Completes, 0, false},
      {"the job is cancelled at the print server", End::CancelledAtTheServer, 1, true},
      {"the printer breaks off mid-job, the program restarted", End::BrokenOffAfterARestart, 1, true},
      {"the whole ticket sent, then the job cancelled", End::WholeThenCancelled, 1, true},
      {"the whole ticket sent, then the queue removed", End::WholeThenRemoved, 1, true},
      {"cancelled mid-ticket through a filter before the answer", End::CancelledMidTicketBeforeTheAnswer, 1, true},
      {"its last byte sent after the answer, then the queue removed before a pass", End::LastByteThenRemoved, 1,
       true},
  };
  const auto limit = std::chrono::milliseconds(1000);
  auto clock = time::TimePoint{} + std::chrono::hours(480000);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string queue = "CocinaLenta" + std::to_string(++n);
    std::optional<testing::HeldPrinter> slow;
    std::optional<testing::BreakingPrinter> breaking;
    const std::string uri = c.end == End::BrokenOffAfterARestart ? breaking.emplace().uri() : slow.emplace().uri();
    const bool whole = c.end == End::WholeThenCancelled || c.end == End::WholeThenRemoved;
    if (whole) {
      // A raw queue hands the printer the whole ticket, which waits unread in
      // its connection.
      s_cups->add_queue(queue, uri);
    } else {
      // The driver holds the job's last byte until the printer has ended it.
      s_cups->add_filtered_queue(queue, uri + "/?snmp=false", "gated");
    }
    s_cups->abort_jobs_on_error(queue);
    printer_tests::exec_sql(database(), "UPDATE printer_mappings_local SET os_printer_name = '" + queue +
                                            "' WHERE logical_printer_id = 4");
    port().for_test_use(platform::make_cups_printers(limit, s_cups->socket()));
    time::for_test_set_now(clock);
    auto sent = std::async(std::launch::async,
                           [&] { return call("print_order_commands", {{"saleLocalId", "ord-1"}, {"detailLocalIds", {"d2"}}}); });
    const bool connected = s_cups->await_jobs(queue, [whole](const Jobs& j) {
      return j.size() == 1 && j[0].connected() && (!whole || j[0].printer_message == "Waiting for printer to finish.");
    });
    if (connected && c.end == End::CancelledMidTicketBeforeTheAnswer) {
      // The filter still holds the ticket's last byte: the printer has part.
      // The watch looks once more, so it has seen the printer taking it.
      const int looks = platform::for_test_raw_job_looks();
      EXPECT_TRUE(s_cups->await_jobs(queue, [looks](const Jobs&) { return platform::for_test_raw_job_looks() > looks + 1; }));
      s_cups->cancel_job(s_cups->jobs(queue).at(0).id);
      EXPECT_TRUE(s_cups->await_jobs(queue, [](const Jobs& j) { return j.size() == 1 && j[0].state == IPP_JSTATE_CANCELED; }))
          << s_cups->all_jobs(queue);
    }
    clock += limit;
    time::for_test_set_now(clock);
    const auto a = sent.get();
    ASSERT_TRUE(connected) << s_cups->all_jobs(queue);
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(json::parse(a.json)["printed"], 1);
    EXPECT_EQ(count_of("followed_comanda_jobs"), "1");
    const int job = s_cups->jobs(queue).at(0).id;
    ipp_jstate_t ended = IPP_JSTATE_COMPLETED;
    if (c.end == End::Completes) {
      s_cups->release_job(job);
      slow->release_and_receive(1);
    }
    if (c.end == End::CancelledAtTheServer || c.end == End::WholeThenCancelled) {
      s_cups->cancel_job(job);
      ended = IPP_JSTATE_CANCELED;
    }
    if (c.end == End::CancelledMidTicketBeforeTheAnswer) ended = IPP_JSTATE_CANCELED;
    if (c.end == End::LastByteThenRemoved) {
      s_cups->release_job(job);
      EXPECT_TRUE(s_cups->await_jobs(queue, [](const Jobs& j) {
        return j.size() == 1 && j[0].printer_message == "Waiting for printer to finish.";
      })) << s_cups->all_jobs(queue);
    }
    if (c.end == End::BrokenOffAfterARestart) {
      breaking->break_off();
      s_cups->release_job(job);
      ended = IPP_JSTATE_ABORTED;
    }
    if (c.end == End::WholeThenRemoved || c.end == End::LastByteThenRemoved) {
      s_cups->remove_queue(queue);
    } else {
      EXPECT_TRUE(s_cups->await_jobs(queue, [ended](const Jobs& j) { return j.size() == 1 && j[0].state == ended; }))
          << s_cups->all_jobs(queue);
    }
    if (c.end == End::BrokenOffAfterARestart) {
      restart_program();
      port().for_test_use(platform::make_cups_printers(limit, s_cups->socket()));
    }
    auto* events = app().states.find<order_comandas::ComandaDeliveryEvents>();
    const auto first = order_comandas::follow_comanda_jobs(app().gate, database(), port().printers(), events);
    const auto second = order_comandas::follow_comanda_jobs(app().gate, database(), port().printers(), events);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(*first, c.queued);
    EXPECT_EQ(second.ok() ? *second : -1, 0);
    EXPECT_EQ(count_of("followed_comanda_jobs"), "0");
    EXPECT_EQ(count_of("pending_comanda_deliveries"), std::to_string(c.queued));
    if (c.queued == 1) {
      EXPECT_EQ(testing::rows(database(), "SELECT json_extract(result_json, '$.unrouted[0].failed_printer') || '|' || "
                                          "COALESCE(json_extract(result_json, '$.unrouted[0].warning'), '-') FROM "
                                          "pending_comanda_deliveries"),
                std::vector<std::string>{queue + "|" +
                                         (c.warned ? "Puede que ya se haya impreso en cocina: confirma antes de "
                                                     "reimprimir"
                                                   : "-")});
    }
    printer_tests::exec_sql(database(), "DELETE FROM pending_comanda_deliveries");
  }
  time::for_test_set_now(std::nullopt);
}

// A paired terminal's comandas print on this desktop's queues; what none of
// them takes waits in the cashier's queue.
TEST_F(OrderComandasCupsTest, ATerminalsComandasPrintHereAndTheRestWaitsForTheCashier) {
  // Queues of this test's own: the scheduler keeps the earlier tests'.
  printer_tests::exec_sql(database(), "UPDATE printer_mappings_local SET os_printer_name = CASE logical_printer_id "
                                      "WHEN 4 THEN 'CocinaLan' ELSE 'BarraLan' END");
  testing::RawListener kitchen;
  s_cups->add_queue("CocinaLan", kitchen.uri());
  const std::string answer = as_terminal("print_order_commands", {{"saleLocalId", "ord-1"}});
  const auto r = json::parse(answer);
  ASSERT_TRUE(r.is_object()) << answer;
  EXPECT_EQ(r["printed"], 1);
  EXPECT_EQ(r["station_delivered"], true);
  ASSERT_EQ(r["unrouted"].size(), 2u) << answer;
  EXPECT_EQ(dishes_in(kitchen.received()), (std::vector<std::string>{"Sopa", "Postre"}));
  EXPECT_EQ(s_cups->jobs("CocinaLan").size(), 1u);
  // Pan has no area and the bar's printer is not installed here: each waits
  // once, as the answer names it.
  const auto queued = testing::rows(database(), "SELECT id FROM pending_comanda_deliveries ORDER BY rowid");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(r["unrouted"][0]["delivery_id"], queued[0]);
  EXPECT_EQ(r["unrouted"][1]["delivery_id"], queued[1]);

  // The page's own lines go the same way.
  testing::RawListener again;
  s_cups->add_queue("CocinaLan", again.uri());
  const mq::json::Json lines =
      mq::json::Json::array({{{"logical_printer_id", 4}, {"producto", {{"cantidad", 3}, {"nombre", "Sopa"}}}}});
  const auto more = json::parse(
      as_terminal("print_comanda_lines", {{"saleLocalId", "ord-1"}, {"titulo", "Adicional"}, {"lines", lines}}));
  EXPECT_EQ(more["printed"], 1);
  EXPECT_EQ(more["station_delivered"], true);
  EXPECT_EQ(dishes_in(again.received()), (std::vector<std::string>{"Sopa"}));
  EXPECT_EQ(s_cups->jobs("CocinaLan").size(), 2u);
  EXPECT_EQ(testing::rows(database(), "SELECT COUNT(*) FROM pending_comanda_deliveries"),
            std::vector<std::string>{"2"});
}

}  // namespace
}  // namespace mq::order_comandas_tests
