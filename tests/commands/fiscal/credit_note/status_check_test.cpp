// What the status checks of an invoice and of a credit note share, over both
// documents: a document without key gets the recovery's answer, a blank key is
// refused without asking, and every failure stores nothing.
#include <gtest/gtest.h>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/follow_up_fixture.hpp"
#include "commands/fiscal/invoice_recovery/invoice_recovery.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

struct Document {
  const char* name;
  const char* command;
  const char* id_key;
  fiscal_receipts::FiscalTable table;
  const char* blank_key_refusal;
  const char* no_key_log;  // "" when the check logs nothing of its own
};

const Document kDocuments[] = {
    {"invoice", "check_invoice_status", "localUuid", fiscal_receipts::FiscalTable::Sales,
     "Esta venta aún no tiene clave de acceso. Emítela primero con 'Facturar'.", ""},
    {"credit note", "check_credit_note_status", "returnLocalId", fiscal_receipts::FiscalTable::SaleReturns,
     "Esta devolución aún no tiene clave de acceso. Emite la nota de crédito primero.",
     "check_credit_note_status: devolución local_id="},
};

class StatusCheckOfBothDocuments : public InvoiceFollowUpFixture {
 protected:
  // `id` as the document the SRI received under `key`: a sale of cli-a, or a
  // return numbered 3 of the authorised sale "v-src".
  void received(const Document& doc, const std::string& id, std::optional<std::string> key) {
    if (doc.table == fiscal_receipts::FiscalTable::Sales) {
      add_sale(id, {.number = 12, .clave = std::move(key)});
      set_row(doc, id, "sri_state = 'RECIBIDA', receipt_type = '01', client_id = 501, client_local_id = 'cli-a', "
                       "grand_total = 23.5, date = '2026-03-10T14:00:00Z'");
      return;
    }
    if (count("sales", "local_id = 'v-src'") == 0) authorised_sale("v-src");
    add_return(id, {.sale_local_id = "v-src", .number = 3, .doc_name = "001-001-000000003", .clave = std::move(key)});
    set_row(doc, id, "sri_state = 'RECIBIDA', doc_mod_kind = '01', date = '2026-03-10T14:00:00Z'");
  }
  void set_row(const Document& doc, const std::string& id, const std::string& assignments) {
    const char* table = doc.table == fiscal_receipts::FiscalTable::Sales ? "sales" : "sale_returns_local";
    exec(fmt::format("UPDATE {} SET {} WHERE local_id = '{}'", table, assignments, id));
  }
  json::Json check(const Document& doc, const std::string& id) { return ok(doc.command, {{doc.id_key, id}}); }
  std::string check_refused(const Document& doc, const std::string& id) {
    return refused(doc.command, {{doc.id_key, id}});
  }
  std::string fiscal_tables() {
    return dump({"sales", "sale_documents", "sale_returns_local", "sale_return_documents",
                 "fiscal_response_receipts", "app_meta"});
  }
  static FakeReply status_reply(json::Json data) {
    return FakeReply::json(200, json::Json{{"success", true}, {"data", std::move(data)}});
  }
};

TEST_F(StatusCheckOfBothDocuments, ADocumentWithoutKeyGetsTheRecoveryAnswerUnchanged) {
  for (const Document& doc : kDocuments) {
    for (const auto& [suffix, key] : {std::pair<std::string, std::optional<std::string>>{"null", std::nullopt},
                                      {"empty", std::string()}}) {
      const std::string id = fmt::format("{}-{}", doc.table == fiscal_receipts::FiscalTable::Sales ? "v" : "d",
                                         suffix);
      SCOPED_TRACE(fmt::format("{} {}", doc.name, id));
      received(doc, id, key);
      set_row(doc, id, "sri_state = 'PENDIENTE', sri_transmit_uncertain = 1");
      auto recovered = invoice_recovery::recover_document_status(RequestCtx::local(), database(), doc.table, id);
      if (recovered.ok()) {
        EXPECT_EQ(json::write_value(check(doc, id)), json::write_value(*recovered));
      } else {
        EXPECT_EQ(check_refused(doc, id), recovered.error().message);
      }
      if (*doc.no_key_log) {
        EXPECT_NE(log_text().find(fmt::format("{}{}", doc.no_key_log, id)), std::string::npos) << log_text();
      }
    }
  }
  EXPECT_TRUE(status_requests().empty());
}

TEST_F(StatusCheckOfBothDocuments, ABlankKeyIsRefusedWithoutAsking) {
  for (const Document& doc : kDocuments) {
    SCOPED_TRACE(doc.name);
    received(doc, "blank", "   ");
    const std::string before = fiscal_tables();
    EXPECT_EQ(check_refused(doc, "blank"), doc.blank_key_refusal);
    EXPECT_EQ(fiscal_tables(), before);
    exec("DELETE FROM sale_returns_local WHERE local_id = 'blank'; DELETE FROM sales WHERE local_id = 'blank'");
  }
  EXPECT_TRUE(status_requests().empty());
}

TEST_F(StatusCheckOfBothDocuments, FailuresStoreNothing) {
  struct Case {
    const char* label;
    std::optional<FakeReply> reply;  // none: the setting below decides
    std::string setting;             // "no token" or "no answer"
    std::string error;               // the whole text, or its start for "no answer"
    std::string logged;              // after the command's name
  };
  const std::string mail_body = "rechazado para ana.perez@example.com";
  const Case cases[] = {
      {"no token", std::nullopt, "no token",
       "No se pudo conectar con el servicio de facturación electrónica. Revisa tu conexión a internet.", ""},
      {"no answer", std::nullopt, "no answer", "Sin conexión para consultar el estado: ", ""},
      {"404 with a message", FakeReply::text(404, R"({"message":"Clave desconocida"})", "application/json"), "",
       "Clave desconocida", R"(: error 404 — {"message":"Clave desconocida"})"},
      // The page's text masks the address like the log.
      {"404 in prose", FakeReply::text(404, mail_body), "", "rechazado para ***@example.com",
       ": error 404 — rechazado"},
      {"500 empty", FakeReply::status(500), "", "La nube de Merquelia respondió con un error (HTTP 500).", ": error 500 — "},
      {"not JSON", FakeReply::text(200, "hola"), "",
       "Respuesta fiscal JSON inválida; no se confirmó su estado local.", ""},
      {"no data", FakeReply::json(200, {{"success", true}}), "",
       "Respuesta fiscal sin datos; no se confirmó su estado local.", ""},
      {"blank state", status_reply({{"estado_autorizacion", "  "}}), "",
       "Respuesta fiscal sin estado válido; no se confirmó su estado local.", ""},
      {"number field", status_reply({{"estado_autorizacion", "AUTORIZADO"}, {"numero_autorizacion", 5}}), "",
       "Respuesta fiscal con campo numero_autorizacion inválido; no se confirmó su estado local.", ""},
  };
  for (const Document& doc : kDocuments) {
    const std::string id = doc.table == fiscal_receipts::FiscalTable::Sales ? "v1" : "d1";
    received(doc, id, std::string(49, '2'));
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}: {}", doc.name, c.label));
      if (c.reply) cloud.script("POST", "/invoice/status", c.reply->times(1));
      if (c.setting == "no token") exec("DELETE FROM app_meta WHERE key = 'cloud_access_token'");
      if (c.setting == "no answer") set_meta("cloud_base_url", FakeCloud::refused_base_url());
      const std::string before = fiscal_tables();

      const std::string error = check_refused(doc, id);

      if (c.setting == "no answer") {
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_GT(error.size(), c.error.size());
      } else {
        EXPECT_EQ(error, c.error);
      }
      EXPECT_EQ(fiscal_tables(), before);
      if (!c.logged.empty()) {
        EXPECT_NE(log_text().find(doc.command + c.logged), std::string::npos) << log_text();
      }
      set_meta("cloud_access_token", "a.b");
      set_meta("cloud_base_url", cloud.base_url());
    }
  }
  // The refused body reaches the log with its address masked.
  EXPECT_EQ(log_text().find("ana.perez@"), std::string::npos);
}

}  // namespace
}  // namespace mq::testing
