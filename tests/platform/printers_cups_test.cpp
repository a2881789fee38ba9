#include <chrono>

#include <gtest/gtest.h>

#include "escpos/builder.hpp"
#include "platform/printers.hpp"
#include "support/private_cups.hpp"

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
