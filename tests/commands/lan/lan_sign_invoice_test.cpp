// A terminal that leaves while its invoice is being emitted: the emission
// runs to its end and is stored, a retry answers from what was stored, and
// the document's lock is free again.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "commands/invoice/sign_invoice_fixture.hpp"
#include "commands/lan/lan_server_fixture.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {
namespace {

// Entered before the fixture's fake cloud is made, so the cloud listens in
// the network the server and its requests use.
struct LanInvoiceNetwork {
  LanInvoiceNetwork() : why(enter_private_network()) {}
  std::string why;
};

class LanSignInvoiceTest : public LanInvoiceNetwork, public LanServerOn<SignInvoiceFixture> {
 protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    LanServerOn<SignInvoiceFixture>::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The company a terminal's session works in.
    exec("INSERT OR IGNORE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    exec("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, is_active, "
         "updated_at) VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', 'x', 'admin', 1, 't')");
    m_port = start_server();
    m_token = paired_token(m_port, "term-a");
    const auto signed_in = rpc(m_port, m_token, "auth_login_pin", {{"pin", "111111"}});
    m_session = json::Json::parse(signed_in.body)["data"].value("lan_session_token", "");
    ASSERT_FALSE(m_session.empty()) << signed_in.body;
  }

  // Sends the request and closes the connection without reading a byte.
  void send_and_leave(const std::string& request) const {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(sock, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    ::close(sock);
  }

  int m_port = 0;
  std::string m_token;
  std::string m_session;
};

TEST_F(LanSignInvoiceTest, ATerminalThatLeavesLosesOnlyTheAnswer) {
  invoice_sale("v1");
  const json::Json body{{"cmd", "sign_invoice"}, {"args", {{"localUuid", "v1"}}}};
  send_and_leave(lan_post("/rpc", body.dump(), "application/json",
                          "X-Terminal-Token: " + m_token + "\r\nX-Session-Token: " + m_session + "\r\n"));
  // The abandoned emission holds the sale's lock once it talks to the cloud;
  // the retry joins that run or, once it ended, finds what it stored.
  ASSERT_TRUE(cloud.wait_for_requests(1));
  const auto retry = json::Json::parse(rpc(m_port, m_token, "sign_invoice", {{"localUuid", "v1"}}, m_session).body);
  EXPECT_EQ(retry.value("ok", false), true) << retry.dump();
  EXPECT_EQ(retry["data"].value("estado_autorizacion", ""), "AUTORIZADO") << retry.dump();
  EXPECT_EQ(sale("v1", "sri_state"), "AUTORIZADO");
  EXPECT_EQ(signs(), 1u);
  // Nothing holds the sale: the page's own emission answers at once.
  auto again = sign("v1");
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ((*again)["already"], true);
  EXPECT_EQ(signs(), 1u);
}

}  // namespace
}  // namespace mq::testing
