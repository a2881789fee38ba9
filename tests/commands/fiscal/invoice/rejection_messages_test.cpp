/*
 * Calls the emission's text functions with literal inputs and compares whole results, with no
 * database or cloud set up. One test hands answer bodies to the classifier and expects one of
 * three Spanish sentences or none. Another compares error payloads character by character, and the
 * last checks how two flags are merged into an error text. The tests share only the constants
 * above them, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/fiscal/invoice/emission.hpp"
#include "core/json/json.hpp"

namespace mq::invoice {
namespace {

// Expected when the SRI returned the document and the body names code 45 or a registered
// sequential. It warns against sending again, unlike the two sentences below, which ask to check
// the state or to wait.
constexpr const char* kNumberUsed =
    "El número ya está usado en el SRI por otro comprobante. No la reenvíes: revisa en el SRI o contacta a soporte.";
constexpr const char* kAlreadyRegistered = "El SRI ya la tiene registrada. Consulta el estado.";
constexpr const char* kAttemptRunning = "Esta factura se está enviando. Espera un momento.";
// Used twice: as the exact output for DATE_TOO_OLD and as the input that the annotation test
// extends. Keys are sorted and unspaced because the comparison is on text, not on parsed JSON.
constexpr const char* kTooOldPayload =
    R"({"error_code":"DATE_TOO_OLD","message":"La fecha de emisión es muy antigua. El SRI solo acepta hasta 90 días. Revisa la fecha antes de enviar."})";

// Many rows are near misses that fix where a match ends. "Error 43: clave" matches, while "Error
// 043: clave" and "Errorá43: clave" do not, because 43 has to start a word.
TEST(InvoiceRejectionMessages, RefusedAnswerBodies) {
  struct Case {
    const char* label;
    const char* body;  // nullptr: the body was not JSON
    // Empty means the classifier has no sentence of its own for this body.
    std::optional<std::string> message;
  };
  // Padding is not treated alike by all rules: " recibida " still matches for a registered key,
  // but " devuelta " does not match for code 45. Precedence is fixed too: a body with both the
  // running-attempt code and a returned registered sequential yields kNumberUsed.
  const Case cases[] = {
      {"returned, registered sequential inside an SRI message object",
       R"({"estado_recepcion":"DEVUELTA","mensajes":[{"mensaje":"ERROR SECUENCIAL REGISTRADO"}]})", kNumberUsed},
      {"returned, code 45 alone", R"({"sri_state":"devuelta","code":"45"})", kNumberUsed},
      {"returned, 45 and a colon in a message", R"({"estado_recepcion":"DEVUELTA","message":"Error 45 : x"})",
       kNumberUsed},
      {"received, registered sequential blocks the key rule",
       R"({"estado_recepcion":"RECIBIDA","message":"ERROR 45: SECUENCIAL REGISTRADO"})", std::nullopt},
      {"in process, key in processing", R"({"estado_recepcion":"EN PROCESO","message":"CLAVE DE ACCESO EN PROCESAMIENTO"})",
       kAlreadyRegistered},
      {"authorised is no longer in process",
       R"({"estado_recepcion":"EN PROCESO","estado_autorizacion":"AUTORIZADO","message":"CLAVE DE ACCESO EN PROCESAMIENTO"})",
       std::nullopt},
      {"pending with code 43", R"({"estado_recepcion":"PENDIENTE","code":"43"})", kAlreadyRegistered},
      {"pending, Error 43 and a colon", R"({"estado_recepcion":"PENDIENTE","message":"Error 43: clave"})",
       kAlreadyRegistered},
      {"043 and a colon is not code 43", R"({"estado_recepcion":"PENDIENTE","message":"Error 043: clave"})",
       std::nullopt},
      {"a letter before 43 is no word start", R"({"estado_recepcion":"PENDIENTE","message":"Errorá43: clave"})",
       std::nullopt},
      {"43 closing a JSON string is not code 43", R"({"estado_recepcion":"PENDIENTE","infofactura":"43"})",
       std::nullopt},
      {"registered key, padded lower-case state", R"({"estado_recepcion":" recibida ","infofactura":"Clave  acceso registrada"})",
       kAlreadyRegistered},
      {"receipt in process, non-breaking space", "{\"estado_recepcion\":\"RECIBIDA\",\"message\":\"comprobante\xC2\xA0" "en proceso\"}",
       kAlreadyRegistered},
      {"attempt still running", R"({"code":"INVOICE_ATTEMPT_IN_PROGRESS"})", kAttemptRunning},
      {"returned with registered sequential beats the attempt code",
       R"({"code":"INVOICE_ATTEMPT_IN_PROGRESS","estado_recepcion":"DEVUELTA","message":"el secuencial ya registrado"})",
       kNumberUsed},
      {"padded devuelta is not returned for code 45", R"({"estado_recepcion":" devuelta ","code":"45"})", std::nullopt},
      {"a number state falls back to sri_state", R"({"estado_recepcion":5,"sri_state":"DEVUELTA","code":"45"})",
       kNumberUsed},
      {"line break splits the words", R"({"estado_recepcion":"DEVUELTA","message":"SECUENCIAL\nREGISTRADO"})",
       std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"not JSON", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A nullptr body becomes a null Json, which is a different input from the "{}" row; the
    // classifier must accept both and give no message.
    const json::Json body = c.body ? json::parse(c.body).value() : json::Json();
    EXPECT_EQ(classify_sri_rejection(body), c.message);
  }
}

// These payloads travel as the error's message text, so a changed key order, space or accent fails
// here.
TEST(InvoiceRejectionMessages, PayloadTexts) {
  EXPECT_EQ(invoice_transmit_uncertain_payload("abc"),
            R"({"error_code":"INVOICE_TRANSMIT_UNCERTAIN","message":"abc","uncertain":true})");
  // Quotes inside the message must come out escaped, or the payload would no longer parse as JSON.
  EXPECT_EQ(invoice_transmit_uncertain_payload(R"(di "no")"),
            R"({"error_code":"INVOICE_TRANSMIT_UNCERTAIN","message":"di \"no\"","uncertain":true})");
  EXPECT_EQ(fiscal_env_unknown_payload(),
            R"({"error_code":"FISCAL_ENV_UNKNOWN","message":"No se conoce el ambiente del envío anterior. Conservamos la nota de crédito. Consulta su estado o contacta a soporte.","uncertain":true})");

  struct Case {
    const char* code;
    const char* payload;
  };
  // The last row shows that codes match by exact case: "date_too_old" keeps its own spelling in
  // error_code but gets the same sentence as INVALID_INVOICE_DATE.
  const Case dates[] = {
      {"DATE_TOO_OLD", kTooOldPayload},
      {"DATE_IN_FUTURE",
       R"({"error_code":"DATE_IN_FUTURE","message":"La fecha de emisión está en el futuro. Revisa la fecha antes de enviar al SRI."})"},
      {"INVALID_INVOICE_DATE",
       R"({"error_code":"INVALID_INVOICE_DATE","message":"La fecha guardada no es válida. Revisa el comprobante antes de emitir; su número y clave se conservaron."})"},
      {"date_too_old",
       R"({"error_code":"date_too_old","message":"La fecha guardada no es válida. Revisa el comprobante antes de emitir; su número y clave se conservaron."})"},
  };
  // The code is streamed into the failure text, since this loop sets no trace to name the row.
  for (const auto& c : dates) EXPECT_EQ(date_error_payload(c.code), c.payload) << c.code;
}

// Flags are added only when the whole text is a JSON object. Sentences, a JSON string and an
// object with trailing text must come back unchanged.
TEST(InvoiceRejectionMessages, DateAnnotation) {
  struct Case {
    const char* label;
    std::string text;
    // Expected in the output as date_frozen; the next field is expected as has_key.
    bool frozen;
    bool key;
    std::string annotated;
  };
  // A code joined to its sentence by "::" is not JSON, so it passes through untouched.
  const std::string frozen_sentence =
      "INVALID_INVOICE_DATE::Elige una fecha válida en formato YYYY-MM-DD o ISO.";
  // The spaced row shows that flags already present are overwritten: has_key goes from true to
  // false, date_frozen from false to true, "b" survives, and the outer whitespace is dropped.
  const Case cases[] = {
      {"date payload", kTooOldPayload, true, false,
       R"({"date_frozen":true,"error_code":"DATE_TOO_OLD","has_key":false,"message":"La fecha de emisión es muy antigua. El SRI solo acepta hasta 90 días. Revisa la fecha antes de enviar."})"},
      {"spaced object, flags replaced", " {\"has_key\": true, \"b\": 1, \"date_frozen\": false}\n", true, false,
       R"({"b":1,"date_frozen":true,"has_key":false})"},
      {"plain sentence", "Venta no encontrada.", true, true, "Venta no encontrada."},
      {"code and sentence", frozen_sentence, true, true, frozen_sentence},
      {"JSON string", R"("x")", true, true, R"("x")"},
      {"object with trailing text", R"({"a":1} x)", true, true, R"({"a":1} x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(annotate_date_error(c.text, c.frozen, c.key), c.annotated);
  }
}

}  // namespace
}  // namespace mq::invoice
