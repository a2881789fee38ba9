// The sale ticket a terminal prints on its own printer: the server answers
// the very bytes its page sends to the receipt printer for the same sale and
// printer settings.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "commands/printing/printer/printer_test_support.hpp"
#include "commands/lan/lan/lan.hpp"
#include "commands/lan/lan/lan_net.hpp"
#include "support/sale_ticket_rows.hpp"

namespace mq::printer_tests {
namespace {

using TicketBytes = std::vector<std::uint8_t>;

// Standard Base64 with padding, decoded by OpenSSL.
TicketBytes ticket_from_base64(const std::string& text) {
  // EVP_DecodeBlock writes three bytes for every four characters. The three spare bytes keep the
  // buffer non-empty even for empty text.
  TicketBytes out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // Malformed text gives a negative count. The empty result then fails the comparison in the test,
  // because the printed bytes were already asserted to be non-empty.
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  // The decoded length counts padding as zero bytes, so one byte is dropped for each trailing '='.
  // "QQ==" decodes to 3 bytes and shrinks to 1.
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --size;
  out.resize(size);
  return out;
}

class LanTicketTest : public PrivateCupsFixture {
 protected:
  static void SetUpTestSuite() {
    // The switch comes before the base suite setup, so whatever that setup starts comes after the
    // change of network. An empty string means success; otherwise it holds the reason, which SetUp
    // shows when it skips each test.
    s_ticket_network = mq::testing::enter_private_network();
    PrivateCupsFixture::SetUpTestSuite();
  }
  void SetUp() override {
    if (!s_ticket_network.empty()) GTEST_SKIP() << "sin espacio de red propio: " << s_ticket_network;
    PrivateCupsFixture::SetUp();
    // GTEST_SKIP and fatal assertions return only from the function that raises them, so the
    // outcome of the base SetUp has to be checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    exec_sql(database(),
             "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('device_role', 'server', 't')");
    {
      auto guard = database().lock();
      mq::testing::insert_ticket_shop(guard.conn());
      mq::testing::insert_ticket_sale(guard.conn(), "v1", ", remote_ref", ", '00077'");
      mq::testing::insert_ticket_line(guard.conn(), "v1", 1, "Pan integral", 2, 20, 0);
      mq::testing::insert_ticket_line(guard.conn(), "v1", 2, "Café molido de altura", 1, 7.5, 15);
    }
    ASSERT_EQ(call("lan_start_server").json, "null");
    m_port = lan::for_test_running_lan_port().value_or(0);
    m_token = mq::testing::lan_pair_token(
        m_port, json::Json::parse(call("lan_get_pairing_code").json).get<std::string>(), "term-a");
    ASSERT_FALSE(m_token.empty());
  }
  void TearDown() override {
    // GoogleTest calls TearDown after a skipped or failed SetUp too, so this also runs when no
    // server was started.
    lan::stop_lan_server();
    PrivateCupsFixture::TearDown();
  }

  inline static std::string s_ticket_network;
  int m_port = 0;
  std::string m_token;
};

TEST_F(LanTicketTest, BytesAreThePageTicketsForTheServersPrinterSettings) {
  struct Case {
    const char* label;
    const char* geometry;  // paper, content, left, top, bottom, scale
  };
  const Case cases[] = {
      {"80 mm, no margins", "80, 72, 0, 0, 0, 100"},
      {"58 mm with margins, scaled down", "58, 48, 2, 1.5, 3, 80"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string queue = "Ticket" + std::to_string(++n);
    // A fresh listener and queue for each case keep the first case's bytes out of the second
    // comparison.
    mq::testing::RawListener printer;
    s_cups->add_queue(queue, printer.uri());
    // Row 1 is replaced on every pass, so the print and the LAN answer below work from the same
    // settings. The geometry text fills six columns in order: the second case gives paper 58,
    // content 48, left 2, top 1.5, bottom 3 and scale 80.
    exec_sql(database(), "INSERT OR REPLACE INTO printer_settings (id, printer_name, paper_width_mm, "
                         "content_width_mm, margin_left_mm, margin_top_mm, margin_bottom_mm, scale_percent, "
                         "cash_drawer_enabled, updated_at) VALUES (1, '" + queue + "', " + c.geometry + ", 0, 't')");
    ASSERT_TRUE(call("print_sale_ticket", {{"saleLocalId", "v1"}}).ok);
    const TicketBytes& printed = printer.received();
    ASSERT_FALSE(printed.empty());

    const auto answer = mq::testing::lan_rpc_envelope(m_port, m_token, "render_sale_ticket_escpos",
                                                      {{"saleLocalId", "v1"}});
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    ASSERT_EQ(answer["data"].size(), 1u) << answer.dump();
    EXPECT_EQ(ticket_from_base64(answer["data"]["bytes_base64"].get<std::string>()), printed);
  }
  const auto unknown = mq::testing::lan_rpc_envelope(m_port, m_token, "render_sale_ticket_escpos",
                                                     {{"saleLocalId", "nada"}});
  // The fallback is the opposite of the expected value, here and in the loop's check of `ok`, so
  // an answer without that key fails instead of passing by default.
  EXPECT_EQ(unknown.value("ok", true), false);
  EXPECT_EQ(unknown.value("error", ""), "Venta no encontrada");
}

}  // namespace
}  // namespace mq::printer_tests
