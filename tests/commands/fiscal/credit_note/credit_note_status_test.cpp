// The status check of a return's credit note against the fake cloud: the
// recovery's answer for a note without key, the SRI's answer stored and
// applied to the return (never to its sale), and the failures that store
// nothing.
#include <gtest/gtest.h>

#include "commands/fiscal/credit_note/operations.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/follow_up_fixture.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/json/writer.hpp"
#include "fakes/fake_sri.hpp"

namespace mq::testing {
namespace {

class CreditNoteStatusTest : public InvoiceFollowUpFixture {
 protected:
  // A return of the authorised sale `sale`, numbered 3, with its note under `key`.
  void note_of(const std::string& id, const std::string& sale, std::optional<std::string> key) {
    add_return(id, {.sale_local_id = sale, .number = 3, .doc_name = "001-001-000000003", .clave = std::move(key)});
    set_return(id, "sri_state = 'RECIBIDA', doc_mod_kind = '01', date = '2026-03-10T14:00:00Z'");
  }
  void set_return(const std::string& id, const std::string& assignments) {
    exec(fmt::format("UPDATE sale_returns_local SET {} WHERE local_id = '{}'", assignments, id));
  }
  std::string return_column(const std::string& id, const std::string& col) {
    return text_of(fmt::format("SELECT {} FROM sale_returns_local WHERE local_id = '{}'", col, id));
  }
  json::Json check(const std::string& id) { return ok("check_credit_note_status", {{"returnLocalId", id}}); }
  std::string check_refused(const std::string& id) {
    return refused("check_credit_note_status", {{"returnLocalId", id}});
  }
  std::string fiscal_tables() {
    return dump({"sales", "sale_returns_local", "sale_return_documents", "fiscal_response_receipts", "app_meta"});
  }
  static FakeReply status_reply(json::Json data) {
    return FakeReply::json(200, json::Json{{"success", true}, {"data", std::move(data)}});
  }
};

TEST_F(CreditNoteStatusTest, NoteWithoutKeyGetsTheRecoveryAnswerUnchanged) {
  authorised_sale("v1");
  for (const auto& [id, key] : {std::pair<std::string, std::optional<std::string>>{"d-null", std::nullopt},
                                {"d-empty", std::string()}}) {
    SCOPED_TRACE(id);
    note_of(id, "v1", key);
    set_return(id, "sri_state = 'PENDIENTE', sri_transmit_uncertain = 1");
    auto recovered =
        invoice_recovery::recover_document_status(RequestCtx::local(), database(),
                                                  fiscal_receipts::FiscalTable::SaleReturns, id);
    if (recovered.ok()) {
      EXPECT_EQ(json::write_value(check(id)), json::write_value(*recovered));
    } else {
      EXPECT_EQ(check_refused(id), recovered.error().message);
    }
  }
  EXPECT_TRUE(status_requests().empty());
  EXPECT_NE(log_text().find("check_credit_note_status: devolución local_id=d-null"), std::string::npos);
}

TEST_F(CreditNoteStatusTest, BlankKeyIsRefusedWithoutAsking) {
  authorised_sale("v1");
  note_of("d1", "v1", "   ");
  const std::string before = fiscal_tables();
  EXPECT_EQ(check_refused("d1"), "Esta devolución aún no tiene clave de acceso. Emite la nota de crédito primero.");
  EXPECT_TRUE(status_requests().empty());
  EXPECT_EQ(fiscal_tables(), before);
}

TEST_F(CreditNoteStatusTest, SriAnswerIsStoredAndAppliedToTheReturn) {
  FakeSri sri(cloud);
  const std::string key = sri.hold({{"fecha_emision", "10/03/2026"}, {"establecimiento", "001"},
                                    {"pto_emision", "001"}, {"secuencial", "000000003"}, {"ambiente", 1}},
                                   "04");
  ASSERT_EQ(key.substr(8, 2), "04");
  authorised_sale("v1");
  note_of("d1", "v1", key);
  const std::string sale_before = dump({"sales"});

  const json::Json answer = check("d1");

  EXPECT_EQ(answer["sri_state"], "AUTORIZADO");
  EXPECT_EQ(answer["numero_autorizacion"], key);
  EXPECT_EQ(answer["estado_recepcion"], "—");
  EXPECT_EQ(answer["infofactura"], "AUTORIZADO");
  const auto asked = status_requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("authorization"), "Bearer a.b");
  EXPECT_EQ(asked[0].body,
            json::write_value(json::Json{{"ambiente", 1}, {"clave_acceso", key}, {"device_id", "dev-here"}}));
  EXPECT_EQ(return_column("d1", "sri_state"), "AUTORIZADO");
  EXPECT_EQ(return_column("d1", "numero_autorizacion"), key);
  EXPECT_NE(text_of("SELECT xml_autorizado FROM sale_return_documents WHERE local_id = 'd1'").find("<notaCredito"),
            std::string::npos);
  EXPECT_EQ(count("fiscal_response_receipts",
                  "document_table = 'sale_returns_local' AND local_id = 'd1' AND applied_at IS NOT NULL"),
            1);
  EXPECT_EQ(dump({"sales"}), sale_before);
  EXPECT_TRUE(mail_requests().empty());
  EXPECT_NE(log_text().find("check_credit_note_status: devolución d1 → AUTORIZADO"), std::string::npos);

  // The queue pass's run gives what the page gets.
  auto again = credit_note::run_credit_note_status_check(RequestCtx::local(), database(), "d1");
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(json::write_value(*again), json::write_value(answer));
  EXPECT_EQ(status_requests().size(), 2u);
}

TEST_F(CreditNoteStatusTest, ShortKeyTakesTheEnvironmentOfTheSalesIssuer) {
  exec("UPDATE issuers_local SET invoice_environment = CASE remote_id WHEN 7 THEN 1 ELSE 2 END");
  add_sale("v7", {.number = 12, .ruc = 7, .clave = std::string(49, '1'), .doc_name = "001-001-000000012"});
  exec("UPDATE sales SET sri_state = 'AUTORIZADO', receipt_type = '01' WHERE local_id = 'v7'");
  note_of("d1", "v7", "ABC");
  cloud.script("POST", "/invoice/status", status_reply({{"estado_autorizacion", "EN PROCESO"}}));

  EXPECT_EQ(check("d1")["sri_state"], "EN PROCESO");

  ASSERT_EQ(status_requests().size(), 1u);
  EXPECT_EQ(status_requests()[0].json()["ambiente"], 1);
  EXPECT_EQ(return_column("d1", "sri_state"), "EN PROCESO");
}

TEST_F(CreditNoteStatusTest, FailuresStoreNothing) {
  struct Case {
    const char* label;
    std::optional<FakeReply> reply;  // none: the setting below decides
    std::string setting;             // "no token" or "no answer"
    std::string error;               // the whole text, or its start for "no answer"
    std::string logged;
  };
  const Case cases[] = {
      {"no token", std::nullopt, "no token",
       "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet.", ""},
      {"no answer", std::nullopt, "no answer", "Sin conexión para consultar el estado: ", ""},
      {"404 with a message", FakeReply::text(404, R"({"message":"Clave desconocida"})", "application/json"), "",
       "Clave desconocida", R"(check_credit_note_status: error 404 — {"message":"Clave desconocida"})"},
      {"500 empty", FakeReply::status(500), "", "El servidor respondió con un error (500).",
       "check_credit_note_status: error 500 — "},
      {"not JSON", FakeReply::text(200, "hola"), "",
       "Respuesta fiscal JSON inválida; no se confirmó su estado local.", ""},
      {"blank state", status_reply({{"estado_autorizacion", "  "}}), "",
       "Respuesta fiscal sin estado válido; no se confirmó su estado local.", ""},
  };
  authorised_sale("v1");
  note_of("d1", "v1", std::string(49, '2'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.reply) cloud.script("POST", "/invoice/status", c.reply->times(1));
    if (c.setting == "no token") exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
    if (c.setting == "no answer") set_meta("cloud_base_url", FakeCloud::refused_base_url());
    const std::string before = fiscal_tables();

    const std::string error = check_refused("d1");

    if (c.setting == "no answer") {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_GT(error.size(), c.error.size());
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(fiscal_tables(), before);
    if (!c.logged.empty()) {
      EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
    }
    set_meta("cloud_access_token", "a.b");
    set_meta("cloud_base_url", cloud.base_url());
  }
}

}  // namespace
}  // namespace mq::testing
