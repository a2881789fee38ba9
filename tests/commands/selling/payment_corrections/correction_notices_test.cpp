// Corrections the cloud refused: the undo of an edit and what it leaves
// alone, a failing undo, the notices the page shows and their dismissal, and
// the cloud's capability flags.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "commands/accounts/receivables/receivables_fixture.hpp"
#include "commands/selling/payment_corrections/payment_corrections.hpp"

namespace mq::testing {
namespace {

class CorrectionNoticesTest : public ReceivablesFixture {
 protected:
  void SetUp() override {
    ReceivablesFixture::SetUp();
    if (HasFatalFailure()) return;
    grant({"payment_sales_edit", "payment_sales_delete"});
    add_method(34, "Tarjeta", "tarjeta");
    add_owing_sale({.id = "v-1", .total = 20, .paid = 20, .state = "paid", .remote_ref = "001-001-7"});
    exec("UPDATE sales SET sri_state = 'AUTORIZADO' WHERE local_id = 'v-1'");
    add_payment({"p-1", "v-1", 34, 10, nullptr, "2025-03-01T09:00:00+00:00", kUser});
    add_payment({"p-2", "v-1", 34, 10, nullptr, "2025-03-01T09:00:00+00:00", kUser});
  }
  std::string handled(const std::string& payload, const char* code) {
    auto g = database().lock();
    return payment_corrections::handle_payment_correction_rejection(g.conn(), kCompany, code, "rechazado", payload,
                                                                    "2025-03-02T00:00:00+00:00");
  }
  std::string last_payload() { return text_of("SELECT payload_json FROM sync_events ORDER BY rowid DESC LIMIT 1"); }
  std::string money_rows() {
    return text_of("SELECT group_concat(local_id || ':' || montant || ':' || COALESCE(deleted_at, '-'), ',') FROM "
                   "payment_sales") +
           " " + text_of("SELECT paid_amount || ':' || payment_statut FROM sales WHERE local_id = 'v-1'");
  }
  void notice_event(const std::string& id, const char* type, const std::string& error, const std::string& payload,
                    const std::string& updated_at, const char* status = "failed_permanent") {
    exec(fmt::format("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, attempts, error_message, created_at, updated_at) VALUES "
                     "('{}', 1, 'd', 'p-1', '{}', 'x', 'h', '{}', '{}', 1, '{}', 'x', '{}')",
                     id, type, payload, status, error, updated_at));
  }
};

TEST_F(CorrectionNoticesTest, ARefusedEditIsUndoneUnlessThePaymentChangedAgain) {
  ok("update_sale_payment", {{"request", {{"payment_local_id", "p-1"}, {"payment_method_id", 34}, {"amount", 8}}}});
  const std::string edit = last_payload();
  EXPECT_EQ(money_rows(), "p-1:8.0:-,p-2:10.0:- 18.0:partial");
  EXPECT_EQ(handled(edit, "PAYMENT_STALE"), "REVERTIDO PAYMENT_STALE: rechazado");
  EXPECT_EQ(money_rows(), "p-1:10.0:-,p-2:10.0:- 20.0:paid");

  // Edited again here after the refused edit: nothing is undone.
  ok("update_sale_payment", {{"request", {{"payment_local_id", "p-2"}, {"payment_method_id", 34}, {"amount", 8}}}});
  const std::string second = last_payload();
  exec("UPDATE payment_sales SET montant = 7.004 WHERE local_id = 'p-2'");
  const std::string before = money_rows();
  EXPECT_EQ(handled(second, "FORBIDDEN"), "REVERTIDO FORBIDDEN: rechazado");
  EXPECT_EQ(money_rows(), before);
  // Within half a cent of the refused amount it is still the correction.
  exec("UPDATE payment_sales SET montant = 8.004 WHERE local_id = 'p-2'");
  EXPECT_EQ(handled(second, "FORBIDDEN"), "REVERTIDO FORBIDDEN: rechazado");
  EXPECT_EQ(text_of("SELECT montant FROM payment_sales WHERE local_id = 'p-2'"), "10.0");
}

TEST_F(CorrectionNoticesTest, AFailingUndoLeavesTheCorrectionInForce) {
  exec("INSERT INTO journal_entries_local (local_id, transaction_local_id, transaction_type, date, status, "
       "created_at) VALUES ('je-1', 'p-1', 'Pagos', 'x', 'posted', 'x')");
  ok("delete_sale_payment", {{"paymentLocalId", "p-1"}});
  const std::string deletion = last_payload();
  exec("CREATE TRIGGER journal_restore_fails BEFORE INSERT ON journal_entries_local "
       "BEGIN SELECT RAISE(ABORT, 'sin espacio'); END");
  const std::string before = money_rows() + dump({"payment_correction_restore", "journal_entries_local"});
  EXPECT_EQ(handled(deletion, "CASH_TURN_FROZEN"), "REVERSION_FALLIDA CASH_TURN_FROZEN: rechazado");
  EXPECT_EQ(money_rows() + dump({"payment_correction_restore", "journal_entries_local"}), before);
}

TEST_F(CorrectionNoticesTest, TheNoticesAndTheirSentences) {
  const std::string deleted_payload = R"({"payment":{"before":{"montant":12.5},"local_id":"p-1","sale_local_id":"v-1"}})";
  const std::string edited_payload = R"({"payment":{"before":{"montant":3},"local_id":"p-1","sale_local_id":"v-9"}})";
  notice_event("e-del", "payment.deleted", "REVERTIDO CASH_TURN_FROZEN: cerrado", deleted_payload,
               "2025-03-05T00:00:00+00:00");
  notice_event("e-upd", "payment.updated", "REVERTIDO OTRO_CODIGO: x", edited_payload, "2025-03-04T00:00:00+00:00");
  notice_event("e-fail", "payment.updated", "REVERSION_FALLIDA FORBIDDEN:: x", "no es json",
               "2025-03-03T00:00:00+00:00");
  notice_event("e-blank", "payment.deleted", "REVERTIDO ", deleted_payload, "2025-03-02T00:00:00+00:00");
  // Not notices: another prefix, another status, another type.
  notice_event("e-plain", "payment.updated", "FORBIDDEN: x", edited_payload, "2025-03-06T00:00:00+00:00");
  notice_event("e-pending", "payment.updated", "REVERTIDO FORBIDDEN: x", edited_payload, "2025-03-06T00:00:00+00:00",
               "failed");
  notice_event("e-sale", "sale.created", "REVERTIDO FORBIDDEN: x", edited_payload, "2025-03-06T00:00:00+00:00");

  const json::Json notices = ok("get_payment_correction_notices");
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[0].dump(),
            R"({"event_id":"e-del","kind":"payment.deleted","reverted":true,"amount":12.5,"sale_ref":"001-001-7",)"
            R"("message":"No se eliminó el cobro de $ 12.50 de la venta 001-001-7: el turno de caja ya estaba )"
            R"(cerrado en la nube. El cobro sigue en la venta.","occurred_at":"2025-03-05T00:00:00+00:00"})");
  EXPECT_EQ(notices[1].at("message"),
            "No se guardó el cambio del cobro de $ 3.00: la nube no aceptó el cambio. El cobro quedó como estaba.");
  EXPECT_TRUE(notices[1].at("sale_ref").is_null());
  EXPECT_EQ(notices[2].at("message"),
            "La nube no aceptó el cambio del cobro de $ 0.00: tu usuario no tiene permiso en la nube para este "
            "cambio. Aquí no se pudo dejar como estaba; revísalo en la web.");
  EXPECT_EQ(notices[2].at("reverted"), false);
  EXPECT_EQ(notices[3].at("message"),
            "No se eliminó el cobro de $ 12.50 de la venta 001-001-7: la nube no aceptó el cambio. El cobro sigue en "
            "la venta.");

  // Dismissing marks the notice seen and undoes nothing; other ids change nothing.
  const std::string payments = money_rows();
  ok("dismiss_payment_correction_notice", {{"eventId", "e-fail"}});
  ok("dismiss_payment_correction_notice", {{"eventId", "e-plain"}});
  ok("dismiss_payment_correction_notice", {{"eventId", "nada"}});
  EXPECT_EQ(text_of("SELECT status FROM sync_events WHERE event_id = 'e-fail'"), "dismissed");
  EXPECT_EQ(text_of("SELECT status FROM sync_events WHERE event_id = 'e-plain'"), "failed_permanent");
  EXPECT_EQ(ok("get_payment_correction_notices").size(), 3u);
  EXPECT_EQ(money_rows(), payments);
}

TEST_F(CorrectionNoticesTest, TwentyNoticesAtMostNewestFirst) {
  for (int i = 0; i < 25; ++i) {
    notice_event(fmt::format("e-{:02}", i), "payment.deleted", "REVERTIDO FORBIDDEN: x", "{}",
                 fmt::format("2025-03-01T00:00:{:02}+00:00", i));
  }
  const json::Json notices = ok("get_payment_correction_notices");
  ASSERT_EQ(notices.size(), 20u);
  EXPECT_EQ(notices[0].at("event_id"), "e-24");
  EXPECT_EQ(notices[19].at("event_id"), "e-05");
}

TEST_F(CorrectionNoticesTest, CapabilitiesFromThePullAnswer) {
  struct Case {
    const char* label;
    const char* answer;
    const char* stored;  // correction|sale collection, "" for untouched
  };
  const Case cases[] = {
      {"correction only", R"({"sync_capabilities":["payment.correction"]})", "1|0"},
      {"both", R"({"sync_capabilities":["payment.correction.sale_collection","payment.correction"]})", "1|1"},
      {"not a list", R"({"sync_capabilities":"payment.correction"})", "0|0"},
      {"a product page only", R"({"product_page":{}})", "0|0"},
      {"neither", R"({"clients":[]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM app_meta WHERE key LIKE 'cloud_cap_payment_correction%'");
    const auto answer = json::parse(c.answer);
    ASSERT_TRUE(answer.ok());
    {
      auto g = database().lock();
      ASSERT_TRUE(payment_corrections::store_payment_correction_capabilities(g.conn(), *answer, "t").ok());
    }
    const std::string stored =
        count("app_meta", "key LIKE 'cloud_cap_payment_correction%'") == 0
            ? ""
            : text_of("SELECT (SELECT value FROM app_meta WHERE key = 'cloud_cap_payment_correction') || '|' || "
                      "(SELECT value FROM app_meta WHERE key = 'cloud_cap_payment_correction_sale_collection')");
    EXPECT_EQ(stored, c.stored);
  }
  EXPECT_TRUE(payment_corrections::is_payment_correction_event("payment.deleted"));
  EXPECT_FALSE(payment_corrections::is_payment_correction_event("payment.created"));
}

}  // namespace
}  // namespace mq::testing
