#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "core/time/clock.hpp"
#include "escpos/builder.hpp"
#include "platform/printers.hpp"
#include "support/private_cups.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

class CupsRawJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_cups = new testing::PrivateCups(); }
  static void TearDownTestSuite() {
    delete s_cups;
    s_cups = nullptr;
  }
  void SetUp() override {
    if (!s_cups->ok()) GTEST_SKIP() << "no private CUPS scheduler";
  }
  void TearDown() override { time::for_test_set_now(std::nullopt); }
  std::unique_ptr<Printers> printers(std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    return make_cups_printers(limit, s_cups->socket());
  }
  static testing::PrivateCups* s_cups;
};

testing::PrivateCups* CupsRawJobTest::s_cups = nullptr;

TEST_F(CupsRawJobTest, BytesArriveAsSent) {
  std::vector<std::uint8_t> all;
  for (int v = 0; v < 256; ++v) all.push_back(static_cast<std::uint8_t>(v));
  for (int v = 255; v >= 0; --v) all.push_back(static_cast<std::uint8_t>(v));
  struct Case { const char* label; std::vector<std::uint8_t> bytes; };
  const Case cases[] = {{"every byte value", all}, {"the drawer pulse alone", escpos::drawer_kick_bytes(5)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::RawListener printer;
    s_cups->add_queue("Caja", printer.uri());
    auto sent = printers()->print_raw_bytes("Caja", c.bytes);
    ASSERT_TRUE(sent.ok()) << sent.error().message;
    EXPECT_EQ(printer.received(), c.bytes);
    EXPECT_EQ(s_cups->unfinished_jobs("Caja"), "");
  }
}

TEST_F(CupsRawJobTest, OnlyTheExactNameIsAPrinter) {
  testing::RawListener printer;
  s_cups->add_queue("Recibos", printer.uri());
  const std::vector<std::uint8_t> bytes = {'x'};
  struct Case { const char* name; const char* error; };
  const Case cases[] = {
      {"recibos", "Impresora no encontrada: 'recibos'"},
      {"Recibos ", "Impresora no encontrada: 'Recibos '"},
      {"", "Impresora no encontrada: ''"},
  };
  for (const auto& c : cases) {
    auto sent = printers()->print_raw_bytes(c.name, bytes);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().message, c.error);
  }
  EXPECT_EQ(s_cups->all_jobs("Recibos"), "");
}

TEST_F(CupsRawJobTest, UnansweredJobIsCancelledAtTheLimit) {
  std::uint16_t dead_port = 0;
  {
    testing::RawListener closed;  // its port is free again once it is gone
    dead_port = static_cast<std::uint16_t>(std::stoi(closed.uri().substr(closed.uri().rfind(':') + 1)));
  }
  s_cups->add_queue("Muda", "socket://127.0.0.1:" + std::to_string(dead_port));
  const auto limit = std::chrono::milliseconds(400);
  auto sent = printers(limit)->print_raw_bytes("Muda", std::vector<std::uint8_t>{'z'});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message.rfind("Error al imprimir en 'Muda': ", 0), 0u) << sent.error().message;
  EXPECT_NE(sent.error().message.find("se canceló"), std::string::npos) << sent.error().message;
  EXPECT_EQ(s_cups->unfinished_jobs("Muda"), "");
}

using Jobs = std::vector<testing::PrivateCups::Job>;

// On a raw queue the backend counts the job's impression once the device
// takes it. A queue with a driver's filter counts none: its job is under way
// once the backend says it connected to the printer.
bool taken_by_the_printer(const testing::PrivateCups::Job& job, bool filtered) {
  return job.state == IPP_JSTATE_PROCESSING &&
         (filtered ? job.impressions == 0 && job.connected() : job.impressions > 0);
}

// A slow printer is taking the first copy when the limit passes, and the
// second copy waits behind it: both count as printed and both are left to
// finish, whole, on a raw queue and on one whose driver filters each job.
// The limit passes when the test moves the clock, once the scheduler has the
// jobs where the case wants them.
TEST_F(CupsRawJobTest, JobsASlowPrinterIsTakingAreLeftToFinish) {
  const std::vector<std::uint8_t> first(20000, 'a');
  const std::vector<std::uint8_t> second(20000, 'b');
  struct Queue {
    const char* name;
    bool filtered;
  };
  for (const Queue& queue : {Queue{"Lenta", false}, Queue{"LentaConFiltro", true}}) {
    SCOPED_TRACE(queue.name);
    testing::HeldPrinter printer;
    if (queue.filtered) {
      s_cups->add_filtered_queue(queue.name, printer.uri());
    } else {
      s_cups->add_queue(queue.name, printer.uri());
    }
    const bool filtered = queue.filtered;
    struct Copy {
      const char* label;
      const std::vector<std::uint8_t>& bytes;
      std::function<bool(const Jobs&)> placed;
    };
    const Copy copies[] = {
        {"taken by the printer", first,
         [filtered](const Jobs& j) { return j.size() == 1 && taken_by_the_printer(j[0], filtered); }},
        {"waiting behind the one it takes", second,
         [filtered](const Jobs& j) {
           return j.size() == 2 && taken_by_the_printer(j[0], filtered) && j[1].state == IPP_JSTATE_PENDING;
         }},
    };
    auto clock = time::TimePoint{} + std::chrono::hours(480000);
    time::for_test_set_now(clock);
    const auto limit = std::chrono::milliseconds(1000);
    auto slow = printers(limit);
    for (const auto& copy : copies) {
      SCOPED_TRACE(copy.label);
      auto sent = std::async(std::launch::async, [&] { return slow->print_raw_bytes(queue.name, copy.bytes); });
      const bool placed = s_cups->await_jobs(queue.name, copy.placed);
      clock += limit;
      time::for_test_set_now(clock);
      const auto answer = sent.get();
      ASSERT_TRUE(placed) << s_cups->all_jobs(queue.name);
      ASSERT_TRUE(answer.ok()) << answer.error().message;
    }
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(printer.release_and_receive(both.size()), both);
    EXPECT_TRUE(s_cups->await_jobs(queue.name, [](const Jobs& j) {
      return j.size() == 2 && j[0].state == IPP_JSTATE_COMPLETED && j[1].state == IPP_JSTATE_COMPLETED;
    })) << s_cups->all_jobs(queue.name);
  }
}

// When the wait ends, a job whose printer has not connected is cancelled and
// reported, whatever the queue's kind: no port, or a listener that never
// takes the connection. A slow printer that took it still prints, once. The
// wait ends when the test moves the clock, once the backend has said where
// it stands (its SNMP query is left out of the queues, for speed).
TEST_F(CupsRawJobTest, OnlyAPrinterThatConnectedWithinTheWaitPrints) {
  enum class Printer { NoPort, NeverTakes, Slow };
  struct Case {
    const char* label;
    bool filtered;
    Printer printer;
    const char* message;  // the backend's word on its printer when the wait ends; null: connected
  };
  const Case cases[] = {
      {"raw, no port", false, Printer::NoPort, "The printer may not exist or is unavailable at this time."},
      {"filtered, no port", true, Printer::NoPort, "The printer may not exist or is unavailable at this time."},
      {"raw, never taking", false, Printer::NeverTakes, "Connecting to printer."},
      {"filtered, never taking", true, Printer::NeverTakes, "Connecting to printer."},
      {"filtered, slow", true, Printer::Slow, nullptr},
  };
  const std::vector<std::uint8_t> ticket(3000, 'k');
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string queue = "Espera" + std::to_string(++n);
    std::optional<testing::UnansweringPrinter> never;
    std::optional<testing::HeldPrinter> slow;
    std::string uri;
    if (c.printer == Printer::NoPort) {
      testing::RawListener closed;  // its port is free again once it is gone
      uri = closed.uri();
    } else if (c.printer == Printer::NeverTakes) {
      uri = never.emplace().uri();
    } else {
      uri = slow.emplace().uri();
    }
    uri += "/?snmp=false";
    if (c.filtered) {
      s_cups->add_filtered_queue(queue, uri);
    } else {
      s_cups->add_queue(queue, uri);
    }
    auto clock = time::TimePoint{} + std::chrono::hours(480000);
    time::for_test_set_now(clock);
    const auto limit = std::chrono::milliseconds(1000);
    auto cups = printers(limit);
    auto sent = std::async(std::launch::async, [&] { return cups->print_raw_bytes(queue, ticket); });
    const bool placed = s_cups->await_jobs(queue, [&](const Jobs& j) {
      return j.size() == 1 && j[0].state == IPP_JSTATE_PROCESSING &&
             (c.message != nullptr ? j[0].printer_message == c.message : j[0].connected());
    });
    clock += limit;
    time::for_test_set_now(clock);
    const auto answer = sent.get();
    ASSERT_TRUE(placed) << s_cups->all_jobs(queue);
    if (c.printer == Printer::Slow) {
      ASSERT_TRUE(answer.ok()) << answer.error().message;
      EXPECT_EQ(slow->release_and_receive(ticket.size()), ticket);
      EXPECT_TRUE(s_cups->await_jobs(queue, [](const Jobs& j) {
        return j.size() == 1 && j[0].state == IPP_JSTATE_COMPLETED;
      })) << s_cups->all_jobs(queue);
      continue;
    }
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, "Error al imprimir en '" + queue +
                                          "': la impresora no empezó el trabajo en 1000 ms; el trabajo se canceló");
    EXPECT_EQ(s_cups->jobs(queue).at(0).state, IPP_JSTATE_CANCELED);
  }
}

// Behind a job the printer is not taking (its device does not answer), a job
// has not started when the limit passes: it is cancelled and reported.
TEST_F(CupsRawJobTest, AJobWaitingBehindOneThePrinterIsNotTakingIsCancelled) {
  std::uint16_t dead_port = 0;
  {
    testing::RawListener closed;
    dead_port = static_cast<std::uint16_t>(std::stoi(closed.uri().substr(closed.uri().rfind(':') + 1)));
  }
  s_cups->add_queue("Atascada", "socket://127.0.0.1:" + std::to_string(dead_port));
  testing::run_capture("echo x | lp -h '" + s_cups->socket() + "' -d Atascada -o raw 2>&1");
  ASSERT_TRUE(s_cups->await_jobs("Atascada", [](const Jobs& j) {
    return j.size() == 1 && j[0].state == IPP_JSTATE_PROCESSING;
  })) << s_cups->all_jobs("Atascada");
  auto sent = printers(std::chrono::milliseconds(300))->print_raw_bytes("Atascada", std::vector<std::uint8_t>{'z'});
  const Jobs jobs = s_cups->jobs("Atascada");
  testing::run_capture("cancel -h '" + s_cups->socket() + "' -a Atascada 2>&1");
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().message,
            "Error al imprimir en 'Atascada': la impresora no empezó el trabajo en 300 ms; el trabajo se canceló");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].state, IPP_JSTATE_CANCELED);
}

// A scheduler that takes the connection and never answers: every road names
// the time-out, not the "Success" of an errno nobody set.
TEST_F(CupsRawJobTest, ASchedulerThatNeverAnswersIsATimeOut) {
  testing::TempDir dir;
  testing::HungScheduler hung(dir.path() / "cups.sock");
  auto silent = make_cups_printers(std::chrono::milliseconds(100), hung.socket());
  const std::string reason = "el servidor de impresión (CUPS) no respondió dentro del tiempo de espera de 100 ms";
  // CUPS waits its own second on top of the limit for each request: the three
  // roads wait side by side.
  auto list = std::async(std::launch::async, [&] { return silent->list_printers(); });
  auto facts = std::async(std::launch::async, [&] { return silent->paper_facts("Caja"); });
  auto sent = std::async(std::launch::async, [&] { return silent->print_raw_bytes("Caja", std::vector<std::uint8_t>{'x'}); });
  const auto listed = list.get();
  const auto read = facts.get();
  const auto printed = sent.get();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message, "Error al listar impresoras: " + reason);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "Error al consultar configuracion de impresora: " + reason);
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error().message, "Error al imprimir en 'Caja': cupsGetDests2 falló: " + reason);
}

TEST_F(CupsRawJobTest, StoppedQueueAndMissingSchedulerAreErrors) {
  testing::RawListener printer;
  s_cups->add_queue("Parada", printer.uri());
  s_cups->stop_queue("Parada");
  auto stopped = printers()->print_raw_bytes("Parada", std::vector<std::uint8_t>{'s'});
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "Error al imprimir en 'Parada': la cola de impresión está detenida");
  EXPECT_EQ(s_cups->all_jobs("Parada"), "");

  testing::TempDir nowhere;
  auto down = make_cups_printers(std::chrono::milliseconds(500), (nowhere.path() / "cups.sock").string())
                  ->print_raw_bytes("Caja", std::vector<std::uint8_t>{'d'});
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().message,
            "Error al imprimir en 'Caja': no se pudo conectar con el servidor de impresión (CUPS)");
}

}  // namespace
}  // namespace mq::platform
