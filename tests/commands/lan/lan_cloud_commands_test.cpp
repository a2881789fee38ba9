// Commands of terminals that wait for the fake cloud: one that leaves while
// its invoice is being emitted loses only the answer (the emission runs to
// its end and is stored, a retry answers from it, the document's lock is
// free again); two checks of one sale at once share one request; the offline
// switch and the users' upload are told to the cloud before they answer.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

#include "commands/invoice/follow_up_fixture.hpp"
#include "commands/invoice/sign_invoice_fixture.hpp"
#include "commands/lan/lan_server_fixture.hpp"
#include "support/fixture_pins.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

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
               "is_active, updated_at) VALUES (7, 1, 'Ana', '" + std::string(kHash111111) + "', 'x', 'admin', 1, 't')");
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

using LanSignInvoiceTest = LanFiscalOn<SignInvoiceFixture>;
using LanInvoiceStatusTest = LanFiscalOn<InvoiceFollowUpFixture>;
using LanCloudNoticesTest = LanFiscalOn<InvoiceFollowUpFixture>;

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

// Two checks of one sale sent together by a terminal's session share the one
// request to the cloud, as on the page.
TEST_F(LanInvoiceStatusTest, TwoChecksOfOneSaleShareOneRequest) {
  add_sale("v1", {.number = 12, .clave = std::string(49, '2')});
  exec("UPDATE sales SET sri_state = 'RECIBIDA', receipt_type = '01', client_id = 501, client_local_id = 'cli-a', "
       "grand_total = 23.5, date = '2026-03-10T14:00:00Z' WHERE local_id = 'v1'");
  cloud.script("POST", "/invoice/status",
               FakeReply::json(200, {{"success", true}, {"data", {{"estado_autorizacion", "EN PROCESO"}}}}).held());
  const json::Json args{{"localUuid", "v1"}};
  auto first =
      std::async(std::launch::async, [&] { return rpc(m_port, m_token, "check_invoice_status", args, m_session); });
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto second =
      std::async(std::launch::async, [&] { return rpc(m_port, m_token, "check_invoice_status", args, m_session); });
  sync_run::FiscalDocumentKey key;
  {
    auto g = database().lock();
    key = {kCompany, g.conn().file_name(), "sales", "v1"};
  }
  sync_run::fiscal_lock_registry().for_test_wait_until_waiting(key, 1);
  cloud.release();
  const auto a = first.get();
  const auto b = second.get();
  EXPECT_EQ(json::Json::parse(a.body).value("ok", false), true) << a.body;
  EXPECT_EQ(b.body, a.body);
  EXPECT_EQ(cloud.requests("POST", "/invoice/status").size(), 1u);
  EXPECT_EQ(count("fiscal_response_receipts"), 1);
}

TEST_F(LanCloudNoticesTest, TheOfflineSwitchAndTheUsersUploadAnswerAfterTheCloud) {
  cloud.script("POST", "/set-offline-mode", FakeReply::json(200, {{"ok", true}}));
  EXPECT_EQ(rpc(m_port, m_token, "set_desktop_offline_mode", {{"enabled", true}}, m_session).body,
            R"({"data":null,"ok":true})");
  EXPECT_EQ(meta("desktop_offline_mode"), "1");
  const auto told = cloud.requests("POST", "/set-offline-mode");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].body, R"({"enabled":true})");

  exec("UPDATE lan_sessions SET permissions_json = '[\"users_manage\"]' WHERE user_id = 7");
  const auto confirmed = json::Json::parse(R"({"synced":[{"local_id":7,"cloud_user_id":70,"status":"synced"}]})");
  cloud.script("POST", "/users/sync", FakeReply::json(200, confirmed));
  EXPECT_EQ(rpc(m_port, m_token, "sync_desktop_users", json::Json::object(), m_session).body,
            R"({"data":1,"ok":true})");
  ASSERT_EQ(cloud.requests("POST", "/users/sync").size(), 1u);
  EXPECT_EQ(text_of("SELECT cloud_user_id FROM desktop_users WHERE remote_id = 7"), "70");
}

}  // namespace
}  // namespace mq::testing
