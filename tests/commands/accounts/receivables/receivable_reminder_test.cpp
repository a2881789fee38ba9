// A payment reminder by WhatsApp through the fake cloud: the request's body
// and address, the refusals before any request, and the cloud's answers in
// the user's words.
#include <gtest/gtest.h>

#include <string>

#include "commands/fiscal/sale_documents/sale_documents_fixture.hpp"

namespace mq::testing {
namespace {

// Scripts a reply on the fake cloud, calls send_receivable_reminder_whatsapp, and checks the text
// given back and the request the cloud received. SetUp stores a sale with a remote id, one without
// and a deleted one. Requests are counted on this path, which shows that the later refusals sent
// nothing. The token is dropped last, because the calls before it need the connection.
constexpr const char* kReminderPath = "/desktop-sync/v1/sales/send-whatsapp";

class ReceivableReminderTest : public SaleDocumentsFixture {
 protected:
  void SetUp() override {
    SaleDocumentsFixture::SetUp();
    // A fatal failure in the base set-up does not stop this function by itself, and the sales need
    // what it prepares.
    if (HasFatalFailure()) return;
    store_sale({.local_id = "v-1", .remote_id = 901});
    // Without a remote id the reminder still goes out, with a null sale_id.
    store_sale({.local_id = "v-new"});
    store_sale({.local_id = "v-gone", .deleted_at = "2025-03-02T00:00:00+00:00"});
  }
  // The spaces around the default number and text let the body check show that both are trimmed.
  static json::Json reminder(const char* sale, const char* number = " 0991234567 ", const char* text = " Pague ") {
    return json::Json{{"saleLocalId", sale}, {"number", number}, {"message", text}};
  }
};

TEST_F(ReceivableReminderTest, TheRequestTheCloudGets) {
  cloud.script("POST", kReminderPath, FakeReply::status(204).times(1));
  EXPECT_EQ(ok("send_receivable_reminder_whatsapp", reminder("v-1")), "Recordatorio enviado por WhatsApp con éxito.");
  // A success with no body or with HTML gives the fixed text; a message in a JSON body, as in the
  // next reply, takes its place.
  cloud.script("POST", kReminderPath, FakeReply::text(200, "<html>ok</html>", "text/html").times(1));
  EXPECT_EQ(ok("send_receivable_reminder_whatsapp", reminder("v-new")), "Recordatorio enviado por WhatsApp con éxito.");
  cloud.script("POST", kReminderPath, FakeReply::json(200, {{"message", "En cola"}}).times(1));
  EXPECT_EQ(ok("send_receivable_reminder_whatsapp", reminder("v-1")), "En cola");

  // The stored address ends in "/": no doubled slash, so the scripted path
  // took every request.
  const auto sent = cloud.requests("POST", kReminderPath);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(sent[0].header("accept"), "application/json");
  // The number goes out under both number and phone, and the text under both message and sms.
  EXPECT_EQ(sent[0].json().dump(),
            json::Json({{"device_id", kDeviceId},
                        {"message", "Pague"},
                        {"number", "0991234567"},
                        {"phone", "0991234567"},
                        {"sale_id", 901},
                        {"sms", "Pague"}})
                .dump());
  EXPECT_TRUE(sent[1].json().at("sale_id").is_null());
}

TEST_F(ReceivableReminderTest, RefusalsBeforeAndAfterTheCloud) {
  constexpr const char* kNotLinked =
      "El WhatsApp de la empresa no está conectado. Vincúlalo (escanea el QR) en la configuración de WhatsApp de la "
      "nube e inténtalo de nuevo.";
  struct Case {
    const char* label;
    FakeReply reply;
    std::string error;
  };
  // The disconnected session is turned into advice on linking, an error member is passed on
  // unchanged, and HTML or a bare null gives the general text.
  const Case cases[] = {
      {"not linked", FakeReply::json(400, {{"message", "session disconnected"}}), kNotLinked},
      {"error member", FakeReply::json(422, {{"error", "Número inválido"}}), "Número inválido"},
      {"html", FakeReply::text(502, "<html>bad gateway</html>", "text/html"), "La nube rechazó el envío de WhatsApp"},
      {"null body", FakeReply::text(500, "null", "application/json"), "La nube rechazó el envío de WhatsApp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("POST", kReminderPath, c.reply.times(1));
    EXPECT_EQ(refused("send_receivable_reminder_whatsapp", reminder("v-1")), c.error);
  }
  // Counted after the scripted replies; the calls below must not add to it.
  const std::size_t sent = cloud.requests("POST", kReminderPath).size();
  // Number and message are both blank, so this shows that the number is checked first.
  EXPECT_EQ(refused("send_receivable_reminder_whatsapp", reminder("v-1", "  ", "")), "Ingrese un número de teléfono.");
  EXPECT_EQ(refused("send_receivable_reminder_whatsapp", reminder("v-1", "099", " \t")),
            "Ingrese un mensaje para el recordatorio.");
  EXPECT_EQ(refused("send_receivable_reminder_whatsapp", reminder("v-gone")), "Venta no encontrada");
  EXPECT_EQ(refused("send_receivable_reminder_whatsapp", reminder("nada")), "Venta no encontrada");
  drop_token();
  EXPECT_EQ(refused("send_receivable_reminder_whatsapp", reminder("v-1")),
            "No hay conexión con la nube. Esta acción requiere internet.");
  EXPECT_EQ(cloud.requests("POST", kReminderPath).size(), sent);
}

}  // namespace
}  // namespace mq::testing
