// Which answers of the cloud an invoice takes: only those about itself. A
// repeat the SRI already holds (message 43 for the invoice's own key) keeps
// it in doubt until its status decides; an answer naming another number,
// the other environment, no readable key or an XML of another document
// leaves it where it was and shows in the queue's count.
#include <gtest/gtest.h>

#include <string>

#include "commands/fiscal/invoice/sign_invoice_fixture.hpp"
#include "core/json/writer.hpp"

namespace mq::testing {
namespace {

class AnswerIdentityTest : public SignInvoiceFixture {
 protected:
  // The key the fake SRI gives the document it keeps from `request`, with
  // another number or environment when asked.
  std::string key_for(const RecordedRequest& request, std::int64_t number_offset = 0,
                      std::optional<std::int64_t> environment = std::nullopt) {
    const json::Json body = request.json();
    // Numbers travel as JSON integers or as digit texts.
    const auto number = [&](const char* key) -> std::int64_t {
      const json::Json value = body.value(key, json::Json());
      if (value.is_number_integer()) return value.get<std::int64_t>();
      return value.is_string() ? std::stoll(value.get<std::string>()) : 0;
    };
    return FakeSri::access_key(body.value("fecha_emision", ""), "01", "0990000000001",
                               environment.value_or(number("ambiente")), "001", "001",
                               number("secuencial") + number_offset);
  }
  static FakeReply sri_reply(json::Json data) {
    return FakeReply::json(200, json::Json{{"success", true}, {"data", std::move(data)}});
  }
  // The SRI keeps what is signed; the cloud answers with `reply`, given the
  // document's own key and the request.
  void answer_signs_with(std::function<json::Json(const std::string&, const RecordedRequest&)> reply) {
    cloud.route("POST", "/invoice/sign", [this, reply](const RecordedRequest& request) {
      return sri_reply(reply(sri.hold(request.json()), request));
    });
  }
  json::Json status_check(const std::string& id) { return ok("check_invoice_status", {{"localUuid", id}}); }
  std::int64_t unmatched() { return ok("invoice_queue_count", json::Json::object())["unmatched"].get<std::int64_t>(); }
};

json::Json sri_message(const char* id, const char* text, const char* extra) {
  return json::Json{{"identificador", id}, {"informacionAdicional", extra}, {"mensaje", text}, {"tipo", "ERROR"}};
}

// A re-sent invoice answered DEVUELTA: message 43 for its own key only says the
// SRI holds it, and the status check settles it; for another key it is not
// this invoice's answer; any other refusal is the invoice's fate.
TEST_F(AnswerIdentityTest, ARegisteredKeyAnswerWaitsForTheStatus) {
  struct Case {
    const char* label;
    std::int64_t key_offset;  // 0: the invoice's own key
    json::Json message;
    std::string after_emission;  // state|doubt|key is own
    std::string after_status;
    std::string infofactura;
  };
  const Case cases[] = {
      {"43 for the own key", 0, sri_message("43", "CLAVE ACCESO REGISTRADA", "La clave ya fue registrada"),
       "AUTORIZADO|0|own", "AUTORIZADO|0|own", "AUTORIZADO"},
      {"43 as a plain string for the own key", 0, "CLAVE ACCESO REGISTRADA", "AUTORIZADO|0|own",
       "AUTORIZADO|0|own", "AUTORIZADO"},
      // Not this invoice's answer: it stays in doubt without a key, and the
      // recovery by its number waits for its day.
      {"43 for another key", 1, sri_message("43", "CLAVE ACCESO REGISTRADA", "La clave ya fue registrada"),
       "PENDIENTE|1|none", "PENDIENTE|1|none", "NULL"},
      {"another refusal", 0, sri_message("35", "ARCHIVO NO CUMPLE ESTRUCTURA XML", "Falta el campo x"),
       "DEVUELTA|0|own", "DEVUELTA|0|own", "35 ARCHIVO NO CUMPLE ESTRUCTURA XML: Falta el campo x (ERROR)"},
  };
  std::int64_t marked = 0;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("v{}", ++n);
    invoice_sale(id);
    std::string own;
    answer_signs_with([&](const std::string& held, const RecordedRequest& request) {
      own = held;
      return json::Json{{"clave_acceso", key_for(request, c.key_offset)},
                        {"estado_recepcion", "DEVUELTA"},
                        {"mensajes", json::Json::array({c.message})}};
    });
    const auto signed_answer = sign(id);
    ASSERT_TRUE(signed_answer.ok()) << signed_answer.error().message;
    const auto state = [&] {
      const std::string key = sale(id, "COALESCE(clave_acceso, '')");
      return sale(id, "sri_state || '|' || sri_transmit_uncertain") + "|" +
             (key == own ? "own" : key.empty() ? "none" : "other");
    };
    EXPECT_EQ(state(), c.after_emission);
    (void)invoice::check_invoice_status(RequestCtx::local(), database(), id);
    EXPECT_EQ(state(), c.after_status);
    EXPECT_EQ(sale(id, "infofactura"), c.infofactura);
    if (c.key_offset != 0) ++marked;
    EXPECT_EQ(unmatched(), marked);
  }
}

// An emission answer about another document is not the invoice's: it stays
// in doubt, marked for the queue, until the SRI's word on its own number.
TEST_F(AnswerIdentityTest, AnEmissionAnswerAboutAnotherDocumentIsNotTaken) {
  struct Case {
    const char* label;
    std::int64_t key_offset = 0;                // another number's key
    std::optional<std::int64_t> environment;    // another environment's key
    std::optional<std::string> literal;         // a key that is none
    bool foreign_xml = false;
  };
  const Case cases[] = {
      {.label = "another number's key", .key_offset = 1},
      {.label = "the other environment's key", .environment = 1},
      {.label = "no key at all", .literal = "ABC"},
      {.label = "the own key with another document's XML", .foreign_xml = true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("e{}", ++n);
    invoice_sale(id);
    std::string own;
    answer_signs_with([&](const std::string& held, const RecordedRequest& request) {
      own = held;
      const std::string key = c.literal ? *c.literal : key_for(request, c.key_offset, c.environment);
      const std::string xml_key = c.foreign_xml ? key_for(request, 1) : key;
      return json::Json{{"clave_acceso", key},
                        {"estado_autorizacion", "AUTORIZADO"},
                        {"numero_autorizacion", key},
                        {"xml_autorizado", "<autorizacion><comprobante><![CDATA[<factura><infoTributaria><claveAcceso>" +
                                               xml_key + "</claveAcceso></infoTributaria></factura>]]></comprobante>"
                                               "</autorizacion>"}};
    });
    const auto signed_answer = sign(id);
    ASSERT_TRUE(signed_answer.ok()) << signed_answer.error().message;
    const std::string columns = "sri_state || '|' || sri_transmit_uncertain || '|' || COALESCE(clave_acceso, '-') || "
                                "'|' || COALESCE(numero_autorizacion, '-')";
    EXPECT_EQ(sale(id, columns), "PENDIENTE|1|-|-");
    EXPECT_EQ(count("sale_documents", fmt::format("local_id = '{}'", id)), 0);
    EXPECT_EQ(unmatched(), n);
    // The answer that does not match is the cloud's last word on the invoice
    // until one that does; the SRI still holds the invoice under its own key.
    EXPECT_EQ(sri.documents().back().access_key, own);
  }
}

// A status answer for invoice 5 that names invoice 6, the other environment,
// an unreadable key or carries invoice 6's XML leaves invoice 5 received with
// its own key, and the queue counts it; an authorisation without its number
// or XML leaves it received, to be asked again.
TEST_F(AnswerIdentityTest, AStatusAnswerAboutAnotherDocumentLeavesTheInvoiceWhereItWas) {
  const auto keys = sri_access_keys({"10032026 01 0990000000001 2 001 001 5",
                                     "10032026 01 0990000000001 2 001 001 6",
                                     "10032026 01 0990000000001 1 001 001 5"});
  ASSERT_EQ(keys.size(), 3u);
  const std::string& own = keys[0];
  const auto xml_of = [](const std::string& key) {
    return "<autorizacion><comprobante>&lt;factura&gt;&lt;infoTributaria&gt;&lt;claveAcceso&gt;" + key +
           "&lt;/claveAcceso&gt;&lt;/infoTributaria&gt;&lt;/factura&gt;</comprobante></autorizacion>";
  };
  const auto authorised = [&](const std::string& key, const std::string& xml_key) {
    return json::Json{{"clave_acceso", key},
                      {"estado_autorizacion", "AUTORIZADO"},
                      {"fecha_autorizacion", "2026-03-10T10:00:00-05:00"},
                      {"numero_autorizacion", key},
                      {"xml_autorizado", xml_of(xml_key)}};
  };
  struct Case {
    const char* label;
    json::Json answer;
    std::string after;  // state|key|number
    std::int64_t unmatched;
  };
  const Case cases[] = {
      {"invoice 6's key", authorised(keys[1], keys[1]), "RECIBIDA|" + own + "|NULL", 1},
      {"the other environment's key", authorised(keys[2], keys[2]), "RECIBIDA|" + own + "|NULL", 2},
      {"an unreadable key", authorised("ABC", "ABC"), "RECIBIDA|" + own + "|NULL", 3},
      {"invoice 6's XML", authorised(own, keys[1]), "RECIBIDA|" + own + "|NULL", 4},
      {"a refusal of invoice 6", json::Json{{"clave_acceso", keys[1]}, {"estado_autorizacion", "NO AUTORIZADO"}},
       "RECIBIDA|" + own + "|NULL", 5},
      {"an authorisation without number or XML", json::Json{{"clave_acceso", own}, {"estado_autorizacion", "AUTORIZADO"}},
       "RECIBIDA|" + own + "|NULL", 5},
      {"its own authorisation", authorised(own, own), "AUTORIZADO|" + own + "|" + own, 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("s{}", ++n);
    add_sale(id, {.number = 5, .clave = own, .doc_name = "001-001-000000005"});
    exec(fmt::format("UPDATE sales SET sri_state = 'RECIBIDA', receipt_type = '01' WHERE local_id = '{}'", id));
    cloud.script("POST", "/invoice/status", sri_reply(c.answer).times(1));
    status_check(id);
    EXPECT_EQ(sale(id, "sri_state || '|' || clave_acceso || '|' || COALESCE(numero_autorizacion, 'NULL')"), c.after);
    EXPECT_EQ(unmatched(), c.unmatched);
  }
}

}  // namespace
}  // namespace mq::testing
