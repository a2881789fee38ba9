// A sale's waiting documents over the LAN server: the PDF renders with the
// database free, while the page's synchronous commands and other requests
// answer; an annulment whose terminal leaves while the cloud works is still
// recorded, and the retries share its answer or read the stored state.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"
#include "commands/lan/lan/lan_fiscal_server.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

using json::Json;

class LanSaleDocumentServerTest : public LanFiscalOn<SaleDocumentsFixture> {
 protected:
  void SetUp() override {
    LanFiscalOn<SaleDocumentsFixture>::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    allow_annulments();
    store_invoice("inv-1");
  }
  nlohmann::json rpc_json(const std::string& token, const std::string& session, const char* cmd, const Json& args) {
    return nlohmann::json::parse(rpc(m_port, token, cmd, args, session).body);
  }
  nlohmann::json rpc_json(const char* cmd, const Json& args) { return rpc_json(m_token, m_session, cmd, args); }
};

TEST_F(LanSaleDocumentServerTest, ThePdfRendersWithTheDatabaseFreeWhileThePageWorks) {
  StoredSale pending;
  pending.local_id = "v-1";
  pending.client_local_id = "cli-1";
  pending.client_id = 501;
  store_sale(pending);
  struct Case {
    const char* sale;
    bool official_ride;
  };
  // The A4 document, and the RIDE an authorised invoice without one gets made.
  for (const Case c : {Case{"v-1", false}, Case{"inv-1", true}}) {
    SCOPED_TRACE(c.sale);
    auto held = std::make_shared<ScriptedPdfWindows>(EngineScript::WaitsForGate);
    engine->use_windows(held);
    const Json args{{"saleLocalId", c.sale}};
    auto rendered = std::async(std::launch::async, [&] { return rpc_json("render_sale_a4_pdf_base64", args); });
    held->wait_until_opened(1);
    // Probed before any page command, which would wait on a held lock.
    const bool lock_free = database().for_test_try_lock().has_value();
    if (!lock_free) held->open_gate();
    ASSERT_TRUE(lock_free) << "the database lock is held while the PDF renders";
    for (const char* cmd : {"build_sale_a4_html", "get_sale_cloud_context", "check_can_annul"}) {
      SCOPED_TRACE(cmd);
      const auto answer = call(cmd, args);
      EXPECT_TRUE(answer.ok) << answer.json;
    }
    EXPECT_EQ(rpc_json("get_sale_retention_context", args).value("ok", false), true);
    held->open_gate();
    const nlohmann::json answer = rendered.get();
    ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    EXPECT_EQ(answer["data"], nlohmann::json({{"official_ride", c.official_ride},
                                               {"pdf_base64", text::base64_encode(std::string_view(kEnginePdf))}}));
  }
  EXPECT_EQ(stored_ride("inv-1"), text::base64_encode(std::string_view(kEnginePdf)));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(LanSaleDocumentServerTest, AnAnnulmentWhoseTerminalLeavesIsRecordedAndRetriesAnswerFromIt) {
  constexpr const char* kPath = "/desktop-sync/v1/comprobante-annulment/execute";
  const std::string other_token = paired_token(m_port, "term-b");
  const std::string other_session = signed_in(other_token);
  cloud.script("POST", kPath, FakeReply::json(200, {{"success", true}, {"message", "Anulada en el SRI"}}).held());
  const Json args{{"saleLocalId", "inv-1"}, {"email", "compras@ferreteria.ec"}};
  const Json body{{"cmd", "annul_sale_invoice"}, {"args", args}};
  send_and_leave(lan_post("/rpc", body.dump(), "application/json",
                          "X-Terminal-Token: " + m_token + "\r\nX-Session-Token: " + m_session + "\r\n"));
  ASSERT_TRUE(cloud.wait_for_requests(1));

  // The same terminal's retry shares the annulment under way; another
  // terminal's waits for it, then finds the sale annulled.
  sync_run::FiscalDocumentKey key;
  {
    auto g = database().lock();
    key = {kCompany, g.conn().file_name(), "sales", "inv-1"};
  }
  auto retried = std::async(std::launch::async, [&] { return rpc_json("annul_sale_invoice", args); });
  sync_run::fiscal_lock_registry().for_test_wait_until_waiting(key, 1);
  auto from_other =
      std::async(std::launch::async, [&] { return rpc_json(other_token, other_session, "annul_sale_invoice", args); });
  sync_run::fiscal_lock_registry().for_test_wait_until_waiting(key, 2);
  EXPECT_EQ(text_of("SELECT sri_state FROM sales WHERE local_id = 'inv-1'"), "AUTORIZADO");
  cloud.release();

  const nlohmann::json confirmed{
      {"local_state_persisted", true}, {"local_warning", nullptr}, {"message", "Anulada en el SRI"}};
  const nlohmann::json stored{
      {"local_state_persisted", true}, {"local_warning", nullptr}, {"message", "La factura ya está anulada."}};
  EXPECT_EQ(retried.get(), nlohmann::json({{"data", confirmed}, {"ok", true}}));
  EXPECT_EQ(from_other.get(), nlohmann::json({{"data", stored}, {"ok", true}}));
  EXPECT_EQ(text_of("SELECT sri_state FROM sales WHERE local_id = 'inv-1'"), "ANULADA");
  EXPECT_EQ(rpc_json("annul_sale_invoice", args), nlohmann::json({{"data", stored}, {"ok", true}}));
  EXPECT_EQ(cloud.requests("POST", kPath).size(), 1u);
}

}  // namespace
}  // namespace mq::testing
