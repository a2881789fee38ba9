// The annulment through the fake cloud: the body as Python reads it, every
// refusal before the request sending nothing and changing nothing, the
// cloud's answers, the local save with the outbox rows it closes, and a sale
// deleted while the cloud holds its answer. The portal password reaches no
// log line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"
#include "db/db_test_support.hpp"
#include "support/python_json.hpp"

namespace mq {
namespace {

using json::Json;
using testing::FakeReply;

constexpr const char* kAnnulPath = "/desktop-sync/v1/comprobante-annulment/execute";

// Adds the outbox rows and the readers the annulment is checked with. The tests look at the
// request the fake cloud recorded and at what sales, sync_events and sale_documents hold
// afterwards.
class AnnulInvoiceTest : public testing::SaleDocumentsFixture {
 protected:
  void SetUp() override {
    SaleDocumentsFixture::SetUp();
    // A fatal failure in the base set-up does not stop this function by itself, and
    // allow_annulments would run on an unfinished fixture.
    if (HasFatalFailure()) return;
    allow_annulments();
  }
  // The row starts with 'r' as its retry time, 'x' as its update time and no message. These are
  // marks no real write would leave, so a row the annulment closed stands apart from one it left
  // alone.
  void outbox_row(const std::string& id, const std::string& sale, const std::string& type,
                  const std::string& status, std::int64_t empresa = kCompany) {
    exec("INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, payload_hash, "
         "payload_json, status, created_at, updated_at, next_retry_at, error_message) VALUES ('" +
         id + "', " + std::to_string(empresa) + ", 'd', '" + sale + "', '" + type + "', 'x', 'h', '{}', '" + status +
         "', 'x', 'x', 'r', NULL)");
  }
  // The tables compared before and after a call that must change nothing: the sale's state, its
  // outbox and its documents.
  std::string annul_dump() { return dump({"sales", "sync_events", "sale_documents"}); }
  std::vector<testing::RecordedRequest> annul_requests() { return cloud.requests("POST", kAnnulPath); }
  // Rewrites the body as compact JSON with sorted keys, so the comparison does not hang on the
  // order in which the members were written.
  std::string python_body(const testing::RecordedRequest& r) {
    return testing::python_sorted_compact(m_scratch.path() / "body.json", r.body);
  }

  testing::TempDir m_scratch;
};

TEST_F(AnnulInvoiceTest, ConfirmedAnnulmentMarksTheSaleAndClosesItsSriRevisions) {
  // Emitted at 22:30 of 1 March in Guayaquil, already 2 March in UTC.
  store_invoice("inv-1", "date = '2025-03-02T03:30:00+00:00'");
  store_invoice("inv-2");
  // The rows below differ from the one to be closed in a single trait: status, type, sale or
  // company. Just the pending and failed sale.sri_updated rows of inv-1 in this company may be
  // closed.
  outbox_row("e-pending", "inv-1", "sale.sri_updated", "pending");
  outbox_row("e-failed", "inv-1", "sale.sri_updated", "failed");
  outbox_row("e-flight", "inv-1", "sale.sri_updated", "in_flight");
  outbox_row("e-dismissed", "inv-1", "sale.sri_updated", "dismissed");
  outbox_row("e-applied", "inv-1", "sale.sri_updated", "applied");
  outbox_row("e-created", "inv-1", "sale.created", "pending");
  outbox_row("e-other-sale", "inv-2", "sale.sri_updated", "pending");
  outbox_row("e-other-co", "inv-1", "sale.sri_updated", "pending", 2);
  cloud.script("POST", kAnnulPath, FakeReply::json(200, {{"success", true}, {"message", "Anulada en el SRI"}}));
  // Trailing slashes of the address give one slash before the path.
  exec("UPDATE app_meta SET value = '" + sync_url() + "///' WHERE key = 'cloud_base_url'");
  // Has to exist before the call, as it is there to catch the lines the call logs.
  testing::LogCapture log;

  // The address carries blanks on both sides; the body below must hold it trimmed, while sri_key
  // keeps its own blanks.
  const Json answer = ok("annul_sale_invoice", {{"saleLocalId", "inv-1"}, {"email", "  compras@ferreteria.ec "}});
  EXPECT_EQ(answer, Json({{"message", "Anulada en el SRI"}, {"local_state_persisted", true}, {"local_warning", nullptr}}));

  const auto sent = annul_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer a.b.c");
  // fecha_emision is the local date: 03:30 UTC on 2 March less five hours is still 1 March, so
  // cutting the stored text at its T would send the wrong day.
  EXPECT_EQ(python_body(sent[0]),
            "{\"clave_acceso\":\"0103202501179001234500120010020000001231234567811\","
            "\"comprador\":{\"dni_kind\":\"04\",\"identificacion\":\"1790012345001\","
            "\"razon_social\":\"Ferretería Ñandú & Hijos\"},"
            "\"device_id\":\"aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee\",\"email\":\"compras@ferreteria.ec\","
            "\"fecha_autorizacion\":\"2025-03-01T09:15:00-05:00\",\"fecha_emision\":\"2025-03-01\","
            "\"numero_autorizacion\":\"0103202501179001234500120010020000001231234567811\","
            "\"ruc\":\"1790012345001\",\"ruc_adicional_id\":null,\"sri_key\":\" clave SRI \",\"voucher_code\":1}");

  EXPECT_EQ(text_of("SELECT sri_state || ' ' || updated_at FROM sales WHERE local_id = 'inv-1'"),
            "ANULADA 2025-03-05T15:00:00+00:00");
  // The second invoice shows that the update is bound to one sale.
  EXPECT_EQ(text_of("SELECT sri_state FROM sales WHERE local_id = 'inv-2'"), "AUTORIZADO");
  std::vector<std::string> rows;
  {
    auto guard = database().lock();
    // COALESCE writes a null as the text NULL, so a cleared retry time can be told from an empty
    // one.
    rows = testing::rows(
      guard.conn(), "SELECT event_id, status, COALESCE(next_retry_at, 'NULL'), COALESCE(error_message, 'NULL'), "
                  "updated_at FROM sync_events ORDER BY event_id");
  }
  // Closed rows lose their retry time and gain a message and a new update time. e-flight stays as
  // it was although its sale is annulled, because a row in flight is not among those closed.
  const std::vector<std::string> expected = {
      "e-applied|applied|r|NULL|x",
      "e-created|pending|r|NULL|x",
      "e-dismissed|dismissed|r|NULL|x",
      "e-failed|skipped|NULL|Revisión SRI descartada por anulación confirmada|2025-03-05T15:00:00+00:00",
      "e-flight|in_flight|r|NULL|x",
      "e-other-co|pending|r|NULL|x",
      "e-other-sale|pending|r|NULL|x",
      "e-pending|skipped|NULL|Revisión SRI descartada por anulación confirmada|2025-03-05T15:00:00+00:00",
  };
  EXPECT_EQ(rows, expected);
  // Searches for the password without its outer blanks, so a trimmed copy in the log would be
  // found too.
  for (const auto& line : log.messages()) EXPECT_EQ(line.find("clave SRI"), std::string::npos) << line;
}

TEST_F(AnnulInvoiceTest, AdditionalRucSendsItsOwnIssuer) {
  // Company and additional RUC now both have an issuer. The number, the password and
  // ruc_adicional_id of the body must all come from 77.
  add_issuer(77, "rucadicional", "0990011122001", "otra-clave");
  // The sale names its client by client_id alone, and the buyer must still reach the body.
  store_invoice("inv-r", "rucadicional_id = 77, client_local_id = NULL, client_id = 501");
  cloud.script("POST", kAnnulPath, FakeReply::json(200, {{"success", true}}));
  const Json answer = ok("annul_sale_invoice", {{"saleLocalId", "inv-r"}, {"email", "a@b.ec"}});
  // The reply confirms without a message, so the command supplies its own sentence.
  EXPECT_EQ(answer["message"], "Factura anulada correctamente");
  const auto sent = annul_requests();
  ASSERT_EQ(sent.size(), 1u);
  const Json body = sent[0].json();
  EXPECT_EQ(body["ruc"], "0990011122001");
  EXPECT_EQ(body["sri_key"], "otra-clave");
  EXPECT_EQ(body["ruc_adicional_id"], 77);
  EXPECT_EQ(body["comprador"]["razon_social"], "Ferretería Ñandú & Hijos");
}

TEST_F(AnnulInvoiceTest, RefusalsBeforeTheRequestSendNothing) {
  struct Case {
    const char* label;
    std::string set;
    // Held as JSON so that a case can pass null as well as text.
    Json email;
    std::string sql;  // run before the call
    std::string error;
  };
  // The first case breaks two rules at once, a sale to the final consumer and a blank e-mail; its
  // answer shows which check comes first. The other cases spoil one thing each: the e-mail, a
  // column of the sale, the issuer, its password or the token.
  const Case cases[] = {
      {"rule first, then the e-mail", "client_local_id = NULL, client_id = 0", "  ", "",
       "Anulación no permitida: desde el 1 de enero de 2026, según la Resolución NAC-DGERCGC25-00000017, los "
       "comprobantes emitidos a consumidor final no pueden anularse de forma directa."},
      {"blank e-mail", "", "   ", "", "Se requiere un correo electrónico para anular la factura."},
      {"no e-mail", "", nullptr, "", "Se requiere un correo electrónico para anular la factura."},
      {"blank access key", "clave_acceso = '  '", "a@b.ec", "", "La venta no tiene clave de acceso SRI registrada."},
      {"no authorisation number", "numero_autorizacion = NULL", "a@b.ec", "",
       "La venta no tiene número de autorización SRI registrado."},
      {"blank authorisation date", "fecha_autorizacion = ' '", "a@b.ec", "",
       "La venta no tiene fecha de autorización SRI registrada."},
      {"additional RUC missing", "rucadicional_id = 78", "a@b.ec", "", "No se encontró el RUC adicional de esta venta."},
      {"company issuer missing", "", "a@b.ec", "DELETE FROM issuers_local",
       "No se encontró el emisor principal (RUC) de la empresa activa."},
      {"no portal password", "", "a@b.ec", "UPDATE issuers_local SET sri_password = NULL",
       "Configura la clave del portal SRI en Configuración → Empresa antes de anular."},
      {"blank portal password", "", "a@b.ec", "UPDATE issuers_local SET sri_password = '   '",
       "Configura la clave del portal SRI en Configuración → Empresa antes de anular."},
      {"no cloud token", "", "a@b.ec", "DELETE FROM app_meta WHERE key = 'cloud_access_token'",
       "No hay conexión con la nube. Esta acción requiere internet."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "ref-" + std::to_string(++n);
    // Each case gets a sale of its own, so columns changed for one do not reach the next.
    store_invoice(id, c.set);
    if (!c.sql.empty()) exec(c.sql);
    // Taken after the case's own SQL, so a difference can come from the call alone.
    const std::string before = annul_dump();
    EXPECT_EQ(refused("annul_sale_invoice", {{"saleLocalId", id}, {"email", c.email}}), c.error);
    EXPECT_EQ(annul_dump(), before);
    EXPECT_TRUE(annul_requests().empty());
    // Puts back what a case may have taken away: the issuer, its password or the cloud token. The
    // issuers are cleared first because in most cases the row is still there.
    exec("DELETE FROM issuers_local");
    add_issuer(kCompany, "sridata", "1790012345001", kPortalPassword);
    keep_token();
  }
}

// What the annulment reads to decide or to send is read honestly: a failed
// read refuses it with its context before anything reaches the cloud.
TEST_F(AnnulInvoiceTest, AReadThatFailsRefusesBeforeTheRequest) {
  // A case either makes one column unreadable or runs SQL that breaks a write; the fields of the
  // other way stay empty.
  struct Case {
    const char* label;
    std::string table;  // whose column cannot be read; none when empty
    std::string column;
    std::string sql;  // run before the call, undone by `undo`
    std::string undo;
    std::string error;
  };
  // Each sentence opens with what was being read, then gives the cause. The last case removes the
  // stored device id, so a new one has to be kept, and the trigger makes that fail with its own
  // text.
  const Case cases[] = {
      {"the session's company", "auth_session", "empresa_id", "", "",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"the session's user", "auth_session", "user_id", "", "",
       "Error leyendo la sesión: la base de datos no autorizó la operación."},
      {"the issuer", "issuers_local", "sri_password", "", "",
       "Error leyendo el emisor de la venta: la base de datos no autorizó la operación."},
      {"a device id that cannot be kept", "", "",
       "DELETE FROM app_meta WHERE key = 'device_id';"
       "CREATE TRIGGER no_device_id BEFORE INSERT ON app_meta WHEN NEW.key = 'device_id' "
       "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END",
       "DROP TRIGGER no_device_id;"
       "INSERT INTO app_meta VALUES ('device_id', 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'x')",
       "Error guardando el identificador del dispositivo: disco lleno"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = "unread-" + std::to_string(++n);
    store_invoice(id);
    if (!c.sql.empty()) exec(c.sql);
    const std::string before = annul_dump();
    // Set last, so that storing the sale and taking the dump still work. Reads are allowed again
    // right after the call, before the dump is compared and the next case begins.
    if (!c.table.empty()) fail_reads_of(c.table, c.column);
    const std::string answer = refused("annul_sale_invoice", {{"saleLocalId", id}, {"email", "a@b.ec"}});
    allow_reads();
    EXPECT_EQ(answer, c.error);
    EXPECT_EQ(annul_dump(), before);
    EXPECT_TRUE(annul_requests().empty());
    // Drops the trigger and restores the device id, so the case leaves nothing behind.
    if (!c.undo.empty()) exec(c.undo);
  }
}

TEST_F(AnnulInvoiceTest, CloudAnswersThatAreNoConfirmationChangeNothing) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::string error;
  };
  // Nothing but the JSON value true confirms: the text "true" and a web page sent with 200 do not.
  // Where the cloud gives a sentence, as error or as message, the refusal repeats it; otherwise a
  // fixed one is used.
  const Case cases[] = {
      {"success false with an error", FakeReply::json(200, {{"success", false}, {"error", "Clave incorrecta"}}),
       "Clave incorrecta"},
      {"success false with a message", FakeReply::json(200, {{"success", false}, {"message", "Ya anulada"}}),
       "Ya anulada"},
      {"success as text", FakeReply::json(200, {{"success", "true"}}),
       "La nube no confirmó la anulación de la factura."},
      {"not JSON", FakeReply::text(200, "<html>ok</html>", "text/html"),
       "La nube no confirmó la anulación de la factura."},
      {"403 not JSON", FakeReply::text(403, "prohibido", "text/plain"), "La nube de Merquelia rechazó la operación (HTTP 403)."},
      {"422 with a message", FakeReply::json(422, {{"message", "Comprobante inexistente"}}), "Comprobante inexistente"},
  };
  // One sale serves all the cases: since none of these answers may change it, it can still be
  // annulled at the end.
  store_invoice("inv-a");
  testing::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Limited to one use, so no reply is left over for the next case.
    cloud.script("POST", kAnnulPath, c.reply.times(1));
    const std::string before = annul_dump();
    EXPECT_EQ(refused("annul_sale_invoice", {{"saleLocalId", "inv-a"}, {"email", "a@b.ec"}}), c.error);
    EXPECT_EQ(annul_dump(), before);
  }
  // Each case reached the cloud exactly once: none was refused beforehand and none was sent again.
  EXPECT_EQ(annul_requests().size(), std::size(cases));
  for (const auto& line : log.messages()) EXPECT_EQ(line.find("clave SRI"), std::string::npos) << line;

  // A confirmation with a blank message still says something.
  cloud.script("POST", kAnnulPath, FakeReply::json(200, {{"success", true}, {"message", ""}}).times(1));
  EXPECT_EQ(ok("annul_sale_invoice", {{"saleLocalId", "inv-a"}, {"email", "a@b.ec"}})["message"],
            "Factura anulada correctamente");

  // From here on the cloud cannot be reached. inv-a is annulled by now, so a second invoice is
  // needed.
  exec("UPDATE app_meta SET value = '" + testing::FakeCloud::refused_base_url() + "' WHERE key = 'cloud_base_url'");
  store_invoice("inv-b");
  const std::string error = refused("annul_sale_invoice", {{"saleLocalId", "inv-b"}, {"email", "a@b.ec"}});
  // Just the opening is compared; the cause after the colon is left open.
  EXPECT_TRUE(error.starts_with("Sin conexión con la nube: ")) << error;
  EXPECT_EQ(error.find("clave SRI"), std::string::npos);
  // Without an answer there is no confirmation, so the sale keeps its state.
  EXPECT_EQ(text_of("SELECT sri_state FROM sales WHERE local_id = 'inv-b'"), "AUTORIZADO");
}

TEST_F(AnnulInvoiceTest, SaleDeletedWhileTheCloudWorksIsAConfirmationWithAWarning) {
  store_invoice("inv-d");
  outbox_row("e-d", "inv-d", "sale.sri_updated", "pending");
  // The reply is held back until release, which opens a gap between the request and the local
  // save.
  cloud.script("POST", kAnnulPath, FakeReply::json(200, {{"success", true}, {"message", "Anulada"}}).held());
  // Started apart from the test, which has to delete the sale while the call is waiting.
  auto pending = testing::start_call(app().dispatcher(), app().shell(), "annul_sale_invoice",
                                     Json{{"saleLocalId", "inv-d"}, {"email", "a@b.ec"}});
  // The deletion must come after the request. Before it, the call would meet a sale already gone,
  // which is another case.
  ASSERT_TRUE(cloud.wait_for_requests(1));
  exec("UPDATE sales SET deleted_at = '2025-03-05T15:00:00+00:00' WHERE local_id = 'inv-d'");
  // Taken after the deletion, so the final comparison shows what the call itself wrote: nothing,
  // with the outbox row e-d still pending.
  const std::string before = annul_dump();
  cloud.release();
  const auto answer = pending.get();
  // The annulment already stands at the cloud, so the command succeeds; the failed local save is
  // told through local_state_persisted and local_warning instead of a refusal.
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(json::parse(answer.json).value(),
            Json({{"message", "Anulada"},
                  {"local_state_persisted", false},
                  {"local_warning",
                   "La anulación fue confirmada externamente, pero no se pudo guardar el estado local: La factura ya "
                   "no pertenece a la empresa activa o no está disponible."}}));
  EXPECT_EQ(annul_dump(), before);
}

}  // namespace
}  // namespace mq
