// A LAN server in the test's own network over a fiscal fixture, with the
// fake cloud listening in that network: one paired terminal whose user 7
// (PIN 111111) is signed in, and a way to send a request and leave.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "commands/lan/lan/lan_server_fixture.hpp"
#include "support/fixture_pins.hpp"

namespace mq::testing {

// Entered before the fixture's fake cloud is made, so the cloud listens in
// the network the server and its requests use.
struct LanInvoiceNetwork {
  LanInvoiceNetwork() : why(enter_private_network()) {}
  std::string why;
};

// The server over a fiscal fixture, user 7 (PIN 111111) signed in on
// terminal "term-a".
template <class Base>
class LanFiscalOn : public LanInvoiceNetwork, public LanServerOn<Base> {
 protected:
  void SetUp() override {
    if (!why.empty()) GTEST_SKIP() << "sin espacio de red propio: " << why;
    LanServerOn<Base>::SetUp();
    if (this->HasFatalFailure() || this->IsSkipped()) return;
    // The company a terminal's session works in.
    this->exec("INSERT OR IGNORE INTO companies (remote_id, legal_name, updated_at) VALUES (1, 'Tienda', 't')");
    this->exec("INSERT OR REPLACE INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, role, "
               "is_active, updated_at) VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', '', 'admin', 1, 't')");
    m_port = this->start_server();
    m_token = this->paired_token(m_port, "term-a");
    m_session = signed_in(m_token);
  }
  std::string signed_in(const std::string& token) {
    const auto answer = this->rpc(m_port, token, "auth_login_pin", {{"pin", "111111"}});
    const std::string session = json::Json::parse(answer.body)["data"].value("lan_session_token", "");
    EXPECT_FALSE(session.empty()) << answer.body;
    return session;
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

}  // namespace mq::testing
