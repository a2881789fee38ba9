// The status check of an invoice against the fake cloud: what is asked, what
// the page gets, what is stored. What it shares with the credit note's check
// is tested over both in credit_note/status_check_test.
#include <gtest/gtest.h>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/follow_up_fixture.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/json/writer.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::testing {
namespace {

// Asks the fake cloud for the state of received invoices through the page's command and checks the
// request, the answer and the rows left behind. Each answer is kept as a receipt in
// fiscal_response_receipts and then applied to the sale, which fills applied_at. An authorisation
// also sets off the automatic e-mail. The last two tests hold or watch the cloud's reply to prove
// an order of steps: stored answers are applied before asking, and checks at the same time share
// one request.
class InvoiceStatusTest : public InvoiceFollowUpFixture {
 protected:
  // A sale of cli-a that the SRI received under `key`.
  void received_sale(const std::string& id, std::optional<std::string> key,
                     std::optional<std::int64_t> ruc = std::nullopt) {
    // Without a ruc the sale belongs to the company's own issuer; a value names an additional RUC.
    add_sale(id, {.number = 12, .ruc = ruc, .clave = std::move(key)});
    set_sale(id, "sri_state = 'RECIBIDA', receipt_type = '01', client_id = 501, client_local_id = 'cli-a', "
                 "grand_total = 23.5, date = '2026-03-10T14:00:00Z'");
  }
  static FakeReply status_reply(json::Json data) {
    // The cloud wraps its answer; only what is under data reaches the page and the sale.
    return FakeReply::json(200, json::Json{{"success", true}, {"data", std::move(data)}});
  }
  json::Json check(const std::string& id) { return ok("check_invoice_status", {{"localUuid", id}}); }
  std::string check_refused(const std::string& id) {
    return refused("check_invoice_status", {{"localUuid", id}});
  }
};

TEST_F(InvoiceStatusTest, EnvironmentComesFromTheKeyElseFromTheIssuer) {
  // The environment is the digit after date, document type and RUC: 8 + 2 + 13 = 23 digits come
  // before it, so it sits at index 23. These keys carry 2 and 1 there.
  const auto keys = sri_access_keys({"10032026 01 0990000000001 2 001 001 000000012",
                                     "10032026 01 0990000000001 1 001 001 000000013"});
  ASSERT_EQ(keys.size(), 2u);
  struct Case {
    const char* label;
    std::string key;
    std::optional<std::int64_t> ruc;
    std::int64_t issuer_env;  // of the company's issuer and of RUC 7
    std::string base_suffix;
    std::int64_t expected;
  };
  // The first two rows set the key against the issuer, and the key wins. The 48-character key
  // still has its 2 at index 23, yet 1 is expected: a key that is not complete is not read at all.
  // RUC 99 has no issuer row and gives 1, even though the stored issuers are set to 2.
  const Case cases[] = {
      {"production key, test issuer", keys[0], std::nullopt, 1, "", keys[0][23] - '0'},
      {"test key, production issuer", keys[1], std::nullopt, 2, "//", keys[1][23] - '0'},
      {"short key, additional RUC in test", keys[0].substr(0, 48), 7, 1, "/", 1},
      {"short key, additional RUC in production", "ABC", 7, 2, "", 2},
      {"short key, issuer row missing", "ABC", 99, 2, "", 1},
  };
  // Fixes the digits taken from the keys, so the two rows cannot pass with some other value that
  // merely agrees with itself.
  ASSERT_EQ(cases[0].expected, 2);
  ASSERT_EQ(cases[1].expected, 1);
  // Not limited to a number of uses, so this one reply serves every row.
  cloud.script("POST", "/invoice/status", status_reply({{"estado_autorizacion", "EN PROCESO"}}));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("v{}", ++n);
    // Changes all issuers at once, so the row's environment holds for the company and for RUC 7
    // alike.
    exec(fmt::format("UPDATE issuers_local SET invoice_environment = {}", c.issuer_env));
    set_meta("cloud_base_url", cloud.base_url() + c.base_suffix);
    received_sale(id, c.key, c.ruc);
    EXPECT_EQ(check(id)["sri_state"], "EN PROCESO");
    const auto asked = status_requests();
    // Each check asks exactly once, so after row n the cloud has seen n requests.
    ASSERT_EQ(asked.size(), static_cast<std::size_t>(n));
    const RecordedRequest& r = asked.back();
    EXPECT_EQ(r.target, "/api/desktop-sync/v1/invoice/status");
    EXPECT_EQ(r.header("x-desktop-invoice-recovery-version"), "1");
    EXPECT_EQ(r.header("authorization"), "Bearer a.b");
    EXPECT_EQ(r.header("content-type"), "application/json");
    // The body is compared as text, and the key goes out as stored, even when it is too short.
    EXPECT_EQ(r.body, json::write_value(json::Json{{"ambiente", c.expected}, {"clave_acceso", c.key},
                                                   {"device_id", "dev-here"}}));
  }
  // An issuer environment that cannot be read is not asked as the test one.
  received_sale("v-unreadable", "ABC", 7);
  // A failed read must not be taken for a missing issuer, which would quietly ask with environment
  // 1.
  fail_reads_of("issuers_local", "invoice_environment");
  const std::string refusal = check_refused("v-unreadable");
  allow_reads();
  EXPECT_EQ(refusal,
            "No se pudo leer el ambiente del emisor: la base de datos no autorizó la operación.");
  // Still the count from the loop: the refused check posted nothing.
  EXPECT_EQ(status_requests().size(), static_cast<std::size_t>(n));
}

// Checks that the page gets the cloud's data with the three members of the stored state laid over
// it, while the receipt keeps the answer as it came.
TEST_F(InvoiceStatusTest, AnswerIsTheDataWithTheStoredStateAndMessages) {
  struct Case {
    const char* label;
    json::Json data;
    std::string state;
    // Blank messages are dropped and the rest joined, so "uno", " ", "dos" gives "uno · dos". With
    // no message at all the state itself is used.
    std::string infofactura;
    int mails;
  };
  const Case cases[] = {
      {"in process with messages",
       {{"estado_recepcion", "RECIBIDA"}, {"estado_autorizacion", "EN PROCESO"},
        {"mensajes", json::Json::array({"uno", " ", "dos"})}, {"extra", 7}},
       "EN PROCESO", "uno · dos", 0},
      {"authorised without messages",
       {{"estado_recepcion", "RECIBIDA"}, {"estado_autorizacion", "AUTORIZADO"}, {"numero_autorizacion", "N-1"},
        {"fecha_autorizacion", "2026-03-10T14:59:00+00:00"}},
       "AUTORIZADO", "AUTORIZADO", 1},
      {"refused with one message",
       {{"estado_autorizacion", "NO AUTORIZADO"}, {"mensaje", "Error 45: secuencial registrado"}},
       "NO AUTORIZADO", "Error 45: secuencial registrado", 0},
  };
  cloud.script("POST", "/invoice/send-email", FakeReply::json(200, {{"message", "ok"}}));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("v{}", ++n);
    received_sale(id, std::string(49, '2'));
    // With a RIDE in place the automatic e-mail can go out at once, without a renderer.
    exec(fmt::format("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('{}', 'JVBERi0=')", id));
    cloud.script("POST", "/invoice/status", status_reply(c.data).times(1));
    const auto mails_before = mail_requests().size();

    const json::Json answer = check(id);

    json::Json expected = c.data;
    expected["sri_state"] = c.state;
    // The page gets a dash here even when the cloud sent RECIBIDA.
    expected["estado_recepcion"] = "—";
    expected["infofactura"] = c.infofactura;
    EXPECT_EQ(json::write_value(answer), json::write_value(expected));
    EXPECT_EQ(sale_column(id, "sri_state"), c.state);
    EXPECT_EQ(count("fiscal_response_receipts", fmt::format("local_id = '{}' AND applied_at IS NOT NULL", id)), 1);
    // The dash is added for the page only and must not find its way into the stored answer.
    EXPECT_EQ(count("fiscal_response_receipts", fmt::format("local_id = '{}' AND response_json LIKE '%—%'", id)), 0);
    // Only the authorised row sends a mail; the other two leave the count as it was.
    EXPECT_EQ(mail_requests().size() - mails_before, static_cast<std::size_t>(c.mails));
    EXPECT_NE(log_text().find(fmt::format("check_invoice_status: venta {} → {}", id, c.state)), std::string::npos);
  }
  EXPECT_EQ(sale_column("v2", "numero_autorizacion"), "N-1");
  EXPECT_EQ(sale_column("v2", "email_auto_sent"), "1");
  EXPECT_EQ(mail_requests().back().json()["delivery_intent"], "automatic");
}

TEST_F(InvoiceStatusTest, StoredAnswerNeverAppliedIsAppliedBeforeAsking) {
  received_sale("v1", std::string(49, '2'));
  // Makes updates of sales fail, so the answer below is stored as a receipt but cannot be applied.
  fail_updates("sales");
  {
    // The block gives the database lock back before the check, which needs the database itself.
    auto g = database().lock();
    auto fiscal = fiscal_receipts::load_fiscal_context(RequestCtx::local(), g.conn(), "sales", "v1");
    ASSERT_TRUE(fiscal.ok()) << fiscal.error().message;
    auto stored = fiscal_receipts::store_fiscal_response_receipt(
        RequestCtx::local(), g, *fiscal, {{"estado_autorizacion", "EN PROCESO"}},
        fiscal_receipts::FiscalAnswerKind::Status, std::nullopt);
    // The error is expected: the receipt stays behind with applied_at NULL.
    ASSERT_FALSE(stored.ok());
  }
  exec("DROP TRIGGER fail_update_sales");
  ASSERT_EQ(count("fiscal_response_receipts", "applied_at IS NULL"), 1);
  std::string state_when_asked;
  // Reads the sale at the moment the request arrives. Looking only at the end would show the new
  // answer and say nothing about the order.
  cloud.route("POST", "/invoice/status", [&](const RecordedRequest&) {
    state_when_asked = sale_column("v1", "sri_state");
    return status_reply({{"estado_autorizacion", "NO AUTORIZADO"}});
  });

  EXPECT_EQ(check("v1")["sri_state"], "NO AUTORIZADO");
  EXPECT_EQ(state_when_asked, "EN PROCESO");
  EXPECT_EQ(count("fiscal_response_receipts", "applied_at IS NULL"), 0);
  // The old answer and the new one each keep their own receipt.
  EXPECT_EQ(count("fiscal_response_receipts"), 2);
}

TEST_F(InvoiceStatusTest, TwoChecksOfOneSaleShareOneRequest) {
  received_sale("v1", std::string(49, '2'));
  // Held, so that the first check is still waiting when the second one starts.
  cloud.script("POST", "/invoice/status", status_reply({{"estado_autorizacion", "EN PROCESO"}}).held());
  const json::Json args{{"localUuid", "v1"}};
  auto first = start_call(app().dispatcher(), app().shell(), "check_invoice_status", args);
  ASSERT_TRUE(cloud.wait_for_requests(1));
  auto second = start_call(app().dispatcher(), app().shell(), "check_invoice_status", args);
  sync_run::FiscalDocumentKey key;
  {
    // The key includes the database's file name, so it is read from the open connection, under the
    // lock and only for this block.
    auto g = database().lock();
    key = {kCompany, g.conn().file_name(), "sales", "v1"};
  }
  // Waits until the second check is queued behind the first. Releasing earlier could let the first
  // finish before the second began, and they would share nothing.
  sync_run::fiscal_lock_registry().for_test_wait_until_waiting(key, 1);
  cloud.release();
  const command::Answer a = first.get(), b = second.get();
  EXPECT_TRUE(a.ok) << a.json;
  // The waiting check gets the very answer of the first, with one request and one receipt for
  // both.
  EXPECT_EQ(b.json, a.json);
  EXPECT_EQ(status_requests().size(), 1u);
  EXPECT_EQ(count("fiscal_response_receipts"), 1);
}

}  // namespace
}  // namespace mq::testing
