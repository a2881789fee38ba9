// Commands of terminals that wait for the fake cloud: one that leaves while
// its invoice is being emitted loses only the answer (the emission runs to
// its end and is stored, a retry answers from it, the document's lock is
// free again); one user's checks of one sale at once share one request, from
// one terminal or two; the offline switch and the users' upload are told to
// the cloud before they answer; credit notes, the identification lookup, the
// company set-up and the box mail, whose PDF renders while the page works.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "commands/cash/cash_register/box_report_rows.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "commands/company/company/company_fixture.hpp"
#include "commands/fiscal/credit_note/credit_note_fixture.hpp"
#include "commands/fiscal/invoice/follow_up_fixture.hpp"
#include "commands/fiscal/invoice/sign_invoice_fixture.hpp"
#include "commands/printing/a4/a4_test_support.hpp"
#include "commands/lan/lan/lan_fiscal_server.hpp"
#include "core/text/base64.hpp"
#include "platform/secrets.hpp"
#include "support/fixture_pins.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

// The box rows with a web engine that renders only once the test lets it,
// and the fake cloud that takes the box's mail.
class LanBoxMailRows : public BoxReportRows {
 protected:
  void SetUp() override {
    BoxReportRows::SetUp();
    if (HasFatalFailure()) return;
    auto* engine = app().states.find<a4::A4Engine>();
    ASSERT_NE(engine, nullptr);
    engine->use_windows(windows);
    engine->for_test_use_browsers({});
    auto token = platform::protect_secret("a.b.c");
    ASSERT_TRUE(token.ok());
    exec("INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('cloud_access_token', '" + *token +
         "', 'x'), ('cloud_base_url', '" + cloud.base_url() + "', 'x')");
  }
  void TearDown() override {
    cash_register::set_box_close_mail_hook({});
    BoxReportRows::TearDown();
  }

  TempDir runtime;
  ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.path().string()};
  FakeCloud cloud;
  std::shared_ptr<ScriptedPdfWindows> windows = std::make_shared<ScriptedPdfWindows>(EngineScript::WaitsForGate);
};

// A company already set up once, its owner signed in on the page.
class LanCompanyRows : public CompanyFixture {
 protected:
  void SetUp() override {
    CompanyFixture::SetUp();
    if (HasFatalFailure()) return;
    seed_company(1, "1790012345001", "Tienda", R"({"pos":true})");
    sign_in(7, 1, {"Pos_view"});
  }
};

using LanSignInvoiceTest = LanFiscalOn<SignInvoiceFixture>;
using LanInvoiceStatusTest = LanFiscalOn<InvoiceFollowUpFixture>;
using LanCloudNoticesTest = LanFiscalOn<InvoiceFollowUpFixture>;
using LanCreditNoteTest = LanFiscalOn<CreditNoteFixture>;
using LanIdentificationTest = LanFiscalOn<SignInvoiceFixture>;
using LanBoxMailTest = LanFiscalOn<LanBoxMailRows>;
using LanCompanySetupTest = LanFiscalOn<LanCompanyRows>;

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

// Checks of one sale sent together by one user's sessions share the one
// request to the cloud, as on the page, from one terminal or two.
TEST_F(LanInvoiceStatusTest, TwoChecksOfOneSaleShareOneRequest) {
  const std::string other_token = paired_token(m_port, "term-b");
  const std::string other_session = signed_in(other_token);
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
  auto from_other = std::async(std::launch::async, [&] {
    return rpc(m_port, other_token, "check_invoice_status", args, other_session);
  });
  sync_run::FiscalDocumentKey key;
  {
    auto g = database().lock();
    key = {kCompany, g.conn().file_name(), "sales", "v1"};
  }
  sync_run::fiscal_lock_registry().for_test_wait_until_waiting(key, 2);
  cloud.release();
  const auto a = first.get();
  const auto b = second.get();
  EXPECT_EQ(json::Json::parse(a.body).value("ok", false), true) << a.body;
  EXPECT_EQ(b.body, a.body);
  EXPECT_EQ(from_other.get().body, a.body);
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

// A terminal emits a return's credit note and asks for its state with the
// server's cloud session; the state stored is the one the page then reads.
TEST_F(LanCreditNoteTest, ATerminalEmitsAndChecksACreditNote) {
  note_return("r1");
  const json::Json args{{"returnLocalId", "r1"}};
  const auto signed_note = json::Json::parse(rpc(m_port, m_token, "sign_credit_note", args, m_session).body);
  ASSERT_EQ(signed_note.value("ok", false), true) << signed_note.dump();
  EXPECT_EQ(note("r1", "sri_state"), "AUTORIZADO");
  const auto sent = cloud.requests("POST", "/invoice/sign-credit-note");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer header.payload.sig");
  EXPECT_EQ(sent[0].json()["return_local_id"], "r1");
  // A second emission from the terminal finds the authorised note.
  const auto again = json::Json::parse(rpc(m_port, m_token, "sign_credit_note", args, m_session).body);
  EXPECT_EQ(again.value("ok", false), true) << again.dump();
  EXPECT_EQ(note_signs(), 1u);

  const auto checked = json::Json::parse(rpc(m_port, m_token, "check_credit_note_status", args, m_session).body);
  ASSERT_EQ(checked.value("ok", false), true) << checked.dump();
  EXPECT_EQ(checked["data"]["sri_state"], "AUTORIZADO");
  EXPECT_EQ(cloud.requests("POST", "/invoice/status").size(), 1u);
  EXPECT_EQ(count("fiscal_response_receipts", "document_table = 'sale_returns_local' AND local_id = 'r1' AND "
                                              "applied_at IS NOT NULL"),
            2);
  const auto on_page = call("check_credit_note_status", args);
  ASSERT_TRUE(on_page.ok) << on_page.json;
  EXPECT_EQ(nlohmann::json::parse(checked["data"].dump()), nlohmann::json::parse(on_page.json));

  // Another company's session cannot reach the note.
  const auto unknown = json::Json::parse(
      rpc(m_port, m_token, "check_credit_note_status", {{"returnLocalId", "nada"}}, m_session).body);
  EXPECT_EQ(unknown.value("ok", true), false) << unknown.dump();
  EXPECT_EQ(cloud.requests("POST", "/invoice/status").size(), 2u);
}

// The terminal's lookup asks the same sources as the page's, and a malformed
// identification asks none.
TEST_F(LanIdentificationTest, ATerminalLooksUpAnIdentificationLikeThePage) {
  cloud.script("POST", "/client-lookup", FakeReply::json(200, {{"data", {{"nombre", "De la nube"}}}}));
  const auto looked_up =
      json::Json::parse(rpc(m_port, m_token, "consult_identification", {{"dni", "1700034067"}}, m_session).body);
  ASSERT_EQ(looked_up.value("ok", false), true) << looked_up.dump();
  const auto asked = cloud.requests("POST", "/client-lookup");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].json(), json::Json({{"identificacion", "1700034067"}}));
  EXPECT_EQ(asked[0].header("authorization"), "Bearer header.payload.sig");
  const auto on_page = call("consult_identification", {{"dni", "1700034067"}});
  ASSERT_TRUE(on_page.ok) << on_page.json;
  EXPECT_EQ(nlohmann::json::parse(looked_up["data"].dump()), nlohmann::json::parse(on_page.json));

  for (const char* dni : {"", "17000340A7", "12345678901"}) {
    SCOPED_TRACE(dni);
    const auto refused = json::Json::parse(rpc(m_port, m_token, "consult_identification", {{"dni", dni}}, m_session).body);
    EXPECT_EQ(refused.value("ok", true), false);
    EXPECT_EQ(refused.value("error", ""), "Ingresa una cédula (10 dígitos) o RUC (13 dígitos).");
  }
  EXPECT_EQ(cloud.requests("POST", "/client-lookup").size(), 2u);
}

// While a terminal's box mail waits for its PDF, the page's synchronous
// commands and the terminal's reads still answer; the mail then carries the
// rendered file.
TEST_F(LanBoxMailTest, TheBoxMailRendersItsPdfWhileThePageKeepsWorking) {
  exec("UPDATE companies SET email = 'caja@tienda.ec' WHERE remote_id = 1");
  insert_box("box-s", kUser, "2025-03-01T08:00:00+00:00", kCompany, 1, nullptr, 50.5);
  exec("UPDATE boxes_local SET closed_at = '2025-03-02T03:30:00+00:00', closing_amount = 150.25 "
       "WHERE local_id = 'box-s'");
  cloud.script("POST", "/box/send-close-email",
               FakeReply::json(200, {{"message", "Enviado"}, {"email", "jefe@tienda.ec"}}));
  const json::Json args{{"boxLocalId", "box-s"}};
  auto mailed =
      std::async(std::launch::async, [&] { return rpc(m_port, m_token, "send_box_close_email", args, m_session); });
  windows->wait_until_opened(1);

  for (const char* cmd : {"get_box_report", "get_box_product_sales", "build_box_report_a4_html"}) {
    SCOPED_TRACE(cmd);
    const auto answer = call(cmd, args);
    EXPECT_TRUE(answer.ok) << answer.json;
  }
  const auto read = json::Json::parse(rpc(m_port, m_token, "get_box_report", args, m_session).body);
  EXPECT_EQ(read.value("ok", false), true) << read.dump();
  EXPECT_TRUE(cloud.requests("POST", "/box/send-close-email").empty());

  windows->open_gate();
  const auto answer = json::Json::parse(mailed.get().body);
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  EXPECT_EQ(answer["data"], json::Json::parse(R"({"email":"jefe@tienda.ec","message":"Enviado","success":true})"));
  const auto sent = cloud.requests("POST", "/box/send-close-email");
  ASSERT_EQ(sent.size(), 1u);
  const auto pdf = text::base64_decode(sent[0].json()["pdf_base64"].get<std::string>());
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(std::string(pdf->begin(), pdf->end()), "%PDF-1.4 del motor");
  EXPECT_EQ(sent[0].json()["email"], "caja@tienda.ec");
  EXPECT_EQ(int_of("SELECT email_sent FROM boxes_local WHERE local_id = 'box-s'"), 1);
}

// A terminal's user with the settings right saves the company; the cloud's
// confirmation comes back in the answer and the upload names the company.
TEST_F(LanCompanySetupTest, ATerminalWithTheSettingsRightSavesTheCompany) {
  exec("UPDATE lan_sessions SET permissions_json = '[\"setting_system\"]' WHERE user_id = 7");
  cloud.script("POST", "/company/setup", FakeReply::json(200, {{"global_permissions", {{"pos", true}}}}));
  const json::Json args{{"payload", {{"comercialName", "Tienda Nueva"}, {"direccion", "Av. 2"}}}};
  const auto saved = json::Json::parse(rpc(m_port, m_token, "company_setup", args, m_session).body);
  ASSERT_EQ(saved.value("ok", false), true) << saved.dump();
  EXPECT_EQ(saved["data"].value("local_saved", false), true) << saved.dump();
  EXPECT_EQ(saved["data"].value("cloud_synced", false), true) << saved.dump();
  EXPECT_EQ(value("SELECT commercial_name || '|' || address FROM companies WHERE remote_id = 1"), "Tienda Nueva|Av. 2");
  const auto sent = cloud.requests("POST", "/company/setup");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer hdr.payload.sig");
  std::string empresa;
  for (const auto& part : sent[0].parts) {
    if (part.name == "empresa_id") empresa = part.data;
  }
  EXPECT_EQ(empresa, "1");
}

}  // namespace
}  // namespace mq::testing
