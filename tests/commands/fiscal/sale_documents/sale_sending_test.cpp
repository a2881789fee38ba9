// A sale sent by e-mail and by WhatsApp through the fake cloud: the
// addresses and number as they arrive, the answers and statuses, the error
// wording, and the RIDE that travels in the WhatsApp body.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"
#include "core/text/base64.hpp"

namespace mq {
namespace {

using json::Json;
using testing::FakeReply;

// This path carries the sync prefix while email_path() does not; both are relative to the fake
// cloud's "/api" root.
constexpr const char* kWhatsappPath = "/desktop-sync/v1/sales/send-whatsapp";

class SaleSendingTest : public testing::SaleDocumentsFixture {
 protected:
  std::string email_path() const { return document_path("/sales/send/email"); }
};

TEST_F(SaleSendingTest, EmailSendsTheTrimmedAddressesInOrder) {
  store_invoice("inv-1");
  cloud.script("POST", email_path(), FakeReply::json(200, {{"success", true}, {"message", "Enviado a 3"}}));
  EXPECT_EQ(ok("send_sale_email", {{"saleLocalId", "inv-1"}, {"emails", {" a@b.ec ", "", "  ", "c@d.ec", "a@b.ec"}}}),
            "Enviado a 3");
  const auto sent = cloud.requests("POST", email_path());
  ASSERT_EQ(sent.size(), 1u);
  // The cloud gets the sale's remote id, 8801, and not "inv-1".
  EXPECT_EQ(sent[0].json(), Json({{"emails", {"a@b.ec", "c@d.ec", "a@b.ec"}}, {"id", 8801}}));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer a.b.c");
  EXPECT_EQ(sent[0].header("accept"), "application/json");
}

TEST_F(SaleSendingTest, EmailAnswersAndRefusals) {
  store_invoice("inv-1");
  // The extra assignment moves the sale to company 2, which is not the signed-in one, so it is
  // reported as not found rather than as foreign.
  store_invoice("inv-other", "empresa_id = 2");
  store_invoice("inv-unsynced", "remote_id = NULL");
  struct Case {
    const char* label;
    std::string sale;
    Json emails;
    // Empty when the command must refuse before it reaches the cloud; the request count then has
    // to stay where it was.
    std::optional<FakeReply> reply;
    bool answered;  // true: the text below is the answer, false: the refusal
    std::string text;
  };
  // The message is used only if it is text: in the 422 case it is the number 5, so the error field
  // is taken and the status added, giving "Correo inválido (422)". Only a boolean false in success
  // refuses; the text "false" passes. An empty message is returned as it is, while a missing one
  // or a body that is not JSON gives the standard sentence.
  const Case cases[] = {
      {"only blanks", "inv-1", {" ", ""}, std::nullopt, false, "Ingrese al menos un correo destinatario."},
      {"another company's sale", "inv-other", Json::array({"a@b.ec"}), std::nullopt, false, "Venta no encontrada"},
      {"not synchronised", "inv-unsynced", Json::array({"a@b.ec"}), std::nullopt, false,
       "La venta aún no está sincronizada con la nube."},
      {"502 web page", "inv-1", Json::array({"a@b.ec"}), FakeReply::text(502, "<html>Bad gateway</html>", "text/html"), false,
       "La nube rechazó la solicitud (502)"},
      {"422 error text", "inv-1", Json::array({"a@b.ec"}), FakeReply::json(422, {{"message", 5}, {"error", "Correo inválido"}}),
       false, "Correo inválido (422)"},
      {"success false bare", "inv-1", Json::array({"a@b.ec"}), FakeReply::json(200, {{"success", false}}), false,
       "No se pudo completar la acción"},
      {"success false as text", "inv-1", Json::array({"a@b.ec"}), FakeReply::json(200, {{"success", "false"}}), true,
       "Correo enviado correctamente"},
      {"not JSON", "inv-1", Json::array({"a@b.ec"}), FakeReply::text(200, "listo"), true, "Correo enviado correctamente"},
      {"empty message", "inv-1", Json::array({"a@b.ec"}), FakeReply::json(200, {{"message", ""}}), true, ""},
  };
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.reply) {
      // Each reply is good for one request, so it cannot answer a later case.
      cloud.script("POST", email_path(), c.reply->times(1));
      ++expected_requests;
    }
    const Json args{{"saleLocalId", c.sale}, {"emails", c.emails}};
    if (c.answered) {
      EXPECT_EQ(ok("send_sale_email", args), c.text);
    } else {
      EXPECT_EQ(refused("send_sale_email", args), c.text);
    }
    // The fake cloud keeps its requests across cases, so the count is a running total: one more
    // for a case with a reply, unchanged for one without.
    EXPECT_EQ(cloud.requests("POST", email_path()).size(), expected_requests);
  }
  drop_token();
  EXPECT_EQ(refused("send_sale_email", {{"saleLocalId", "inv-1"}, {"emails", Json::array({"a@b.ec"})}}),
            "No hay conexión con la nube. Esta acción requiere internet.");
  // The token is already gone here, so this also shows the order of the checks: with both missing,
  // the absent company is what gets reported.
  sign_out();
  EXPECT_EQ(refused("send_sale_email", {{"saleLocalId", "inv-1"}, {"emails", Json::array({"a@b.ec"})}}),
            "No hay una empresa activa para procesar la anulación.");
  EXPECT_EQ(cloud.requests("POST", email_path()).size(), expected_requests);
}

TEST_F(SaleSendingTest, WhatsappBodyCarriesTheStoredRide) {
  const std::string pdf_b64 = text::base64_encode(std::string_view("%PDF-1.4 ride"));
  // This RIDE is stored as a data URL with blanks around it, the next one as bare base64; both
  // must leave as the same bare base64.
  store_invoice("inv-url", "empresa_id = 2");  // no company condition
  exec("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('inv-url', ' data:application/pdf;base64," +
       pdf_b64 + " ')");
  // The access key stays in this sale, yet the file name falls back to "Comprobante-venta.pdf":
  // the name is built from the document name and the authorisation number, joined by a hyphen.
  store_invoice("inv-bare", "remote_id = NULL, doc_name = NULL, numero_autorizacion = NULL");
  exec("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('inv-bare', '" + pdf_b64 + "')");
  store_invoice("inv-none");
  store_invoice("inv-blank");
  exec("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('inv-blank', '  ')");
  // One reply without a limit serves all four cases. Unlike the e-mail command, this one does not
  // treat success false as a refusal.
  cloud.script("POST", kWhatsappPath, FakeReply::json(200, {{"success", false}}));

  struct Case {
    const char* sale;
    Json message;
    Json pdf;
    Json sale_id;
    std::string file_name;
  };
  const Case cases[] = {
      {"inv-url", "Hola\n", pdf_b64, 8801, "001-002-000000123-0103202501179001234500120010020000001231234567811.pdf"},
      {"inv-bare", nullptr, pdf_b64, nullptr, "Comprobante-venta.pdf"},
      {"inv-none", "x", nullptr, 8801, "001-002-000000123-0103202501179001234500120010020000001231234567811.pdf"},
      {"inv-blank", "x", nullptr, 8801, "001-002-000000123-0103202501179001234500120010020000001231234567811.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sale);
    Json args{{"saleLocalId", c.sale}, {"number", "  0991234567 "}};
    // A null message stands for leaving the argument out; the body must still carry message and
    // sms, both null.
    if (!c.message.is_null()) args["message"] = c.message;
    EXPECT_EQ(ok("send_sale_whatsapp", args), "Comprobante enviado por WhatsApp correctamente");
    const auto sent = cloud.requests("POST", kWhatsappPath);
    ASSERT_FALSE(sent.empty());
    // All cases post to the same path, so the last request is the one this case made.
    const Json body = sent.back().json();
    EXPECT_EQ(sent.back().header("authorization"), "Bearer a.b.c");
    EXPECT_EQ(body["phone"], "0991234567");
    EXPECT_EQ(body["number"], "0991234567");
    EXPECT_EQ(body["message"], c.message);
    EXPECT_EQ(body["sms"], c.message);
    EXPECT_EQ(body["pdf_base64"], c.pdf);
    EXPECT_EQ(body["sale_id"], c.sale_id);
    EXPECT_EQ(body["file_name"], c.file_name);
    EXPECT_EQ(body["grand_total"], 10.0);
    // This is not the authorisation time, which would be 14:15 in UTC (09:15 at -05:00).
    EXPECT_EQ(body["date"], "2025-03-01T14:00:00+00:00");
    EXPECT_EQ(body["device_id"], kDeviceId);
    // Ten fields are checked by name above; the size also catches a key that is added or lost.
    EXPECT_EQ(body.size(), 12u);
  }
  // A missing or blank RIDE is sent as null and not drawn by the engine, which would have opened a
  // window.
  EXPECT_EQ(windows->opened(), 0);
}

TEST_F(SaleSendingTest, WhatsappWeightFormatRideReplacesTheStoredOne) {
  store_invoice("inv-w");
  exec("INSERT INTO sale_documents (local_id, ride_pdf) VALUES ('inv-w', 'c3RvcmVk')");
  // With this setting on, the engine draws a new RIDE for the message even though one is stored.
  weight_format_on();
  cloud.script("POST", kWhatsappPath, FakeReply::status(204));
  EXPECT_EQ(ok("send_sale_whatsapp", {{"saleLocalId", "inv-w"}, {"number", "099"}}),
            "Comprobante enviado por WhatsApp correctamente");
  EXPECT_EQ(cloud.requests("POST", kWhatsappPath).back().json()["pdf_base64"],
            text::base64_encode(std::string_view(kEnginePdf)));
  // The newly drawn RIDE is only sent; the stored one must stay as it was, as the fallback below
  // relies on it.
  EXPECT_EQ(stored_ride("inv-w"), "c3RvcmVk");

  // When the engine fails, the message still goes out, with the stored RIDE. The new windows must
  // be handed to the engine, which would otherwise keep using the ones that succeed.
  windows = std::make_shared<testing::ScriptedPdfWindows>(testing::EngineScript::Fails);
  engine->use_windows(windows);
  EXPECT_EQ(ok("send_sale_whatsapp", {{"saleLocalId", "inv-w"}, {"number", "099"}}),
            "Comprobante enviado por WhatsApp correctamente");
  EXPECT_EQ(cloud.requests("POST", kWhatsappPath).back().json()["pdf_base64"], "c3RvcmVk");
}

TEST_F(SaleSendingTest, WhatsappRefusalsInTheUsersWords) {
  store_invoice("inv-1");
  constexpr const char* kNotLinked =
      "El WhatsApp de la empresa no está conectado. Vincúlalo (escanea el QR) en la configuración de WhatsApp de la "
      "nube e inténtalo de nuevo.";
  constexpr const char* kNoSetup = "No hay una configuración de WhatsApp para esta empresa. Configúrala en la nube.";
  struct Case {
    const char* label;
    FakeReply reply;
    std::string error;
  };
  // The text decides, not the status: 404 leads to both sentences. Matching ignores case, accented
  // capitals included. "instance not found: disconnected" fits both groups, and the not-linked one
  // is tried first. Other text is passed on unchanged, without the status that the e-mail command
  // adds.
  const Case cases[] = {
      {"not logged in capitals", FakeReply::json(400, {{"error", "Session NOT LOGGED in"}}), kNotLinked},
      {"first row wins", FakeReply::json(404, {{"message", "instance not found: disconnected"}}), kNotLinked},
      {"no session", FakeReply::json(500, {{"message", "no session"}}), kNotLinked},
      {"not found", FakeReply::json(404, {{"message", "Instance Not Found"}}), kNoSetup},
      {"configuration missing", FakeReply::json(422, {{"message", "CONFIGURACIÓN DE WHATSAPP NO ENCONTRADA"}}),
       kNoSetup},
      {"any other text kept", FakeReply::json(500, {{"message", "Número Inválido"}}), "Número Inválido"},
      {"empty body", FakeReply::status(503), "La nube rechazó el envío de WhatsApp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("POST", kWhatsappPath, c.reply.times(1));
    EXPECT_EQ(refused("send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "099"}}), c.error);
  }
  cloud.script("POST", kWhatsappPath, FakeReply::json(200, {{"message", ""}}).times(1));
  EXPECT_EQ(ok("send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "099"}}), "");
  cloud.script("POST", kWhatsappPath, FakeReply::text(200, "enviado").times(1));
  EXPECT_EQ(ok("send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "099"}}),
            "Comprobante enviado por WhatsApp correctamente");
  // Taken after the last message that goes out; the three refusals below must not raise it.
  const std::size_t sent = cloud.requests("POST", kWhatsappPath).size();

  EXPECT_EQ(refused("send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "  "}}), "Ingrese un número de teléfono.");
  EXPECT_EQ(refused("send_sale_whatsapp", {{"saleLocalId", "nada"}, {"number", "099"}}), "Venta no encontrada");
  // The token is dropped last, so the two refusals above cannot be due to its absence.
  drop_token();
  EXPECT_EQ(refused("send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "099"}}),
            "No hay conexión con la nube. Esta acción requiere internet.");
  EXPECT_EQ(cloud.requests("POST", kWhatsappPath).size(), sent);
}

// The message goes out with this desktop's stored id or not at all: an id
// made up for it would never be this device's again.
TEST_F(SaleSendingTest, WhatsappWithoutADeviceIdSendsNothing) {
  store_invoice("inv-1");
  exec("DELETE FROM app_meta WHERE key = 'device_id'");
  // The trigger stops only inserts of this key, so the deleted id cannot be stored anew. Its text
  // "x" ends up at the tail of the refusal.
  exec("CREATE TRIGGER no_device BEFORE INSERT ON app_meta WHEN NEW.key = 'device_id' BEGIN "
       "SELECT RAISE(ABORT, 'x'); END");
  cloud.script("POST", kWhatsappPath, FakeReply::text(200, "enviado"));
  EXPECT_EQ(refused("send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "099"}}),
            "Error guardando el identificador del dispositivo: x");
  EXPECT_EQ(cloud.requests("POST", kWhatsappPath).size(), 0u);
  // Removed before the next part, so that the failing read of the sale is what gets tested there.
  exec("DROP TRIGGER no_device");
  // A sale that cannot be read is not "not found".
  fail_reads_of("sales", "local_id");
  // The answer is kept in a variable so that reads are allowed again before anything is checked.
  const std::string unreadable = refused("send_sale_whatsapp", {{"saleLocalId", "inv-1"}, {"number", "099"}});
  allow_reads();
  EXPECT_NE(unreadable.find("la base de datos no autorizó la operación."), std::string::npos) << unreadable;
  EXPECT_EQ(cloud.requests("POST", kWhatsappPath).size(), 0u);
}

}  // namespace
}  // namespace mq
