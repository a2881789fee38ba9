/*
 * Feeds literal answer texts and state words to the functions that interpret a fiscal answer and
 * compares what they return; no database is involved. An answer is parsed and checked as a whole
 * for one of two kinds, emission or status, which ask for different evidence. The other tests take
 * the pieces apart: two state texts reduced to one word, annulment wording, the line of messages,
 * and the environment read from an access key. The tables are looped over, with the label or input
 * printed so that a failing row can be told from its neighbours.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "core/json/json.hpp"

namespace mq::fiscal_receipts {
namespace {

constexpr const char* kAnswerNotJson = "Respuesta fiscal JSON inválida; no se confirmó su estado local.";
constexpr const char* kAnswerNoData = "Respuesta fiscal sin datos; no se confirmó su estado local.";
constexpr const char* kAnswerNoState = "Respuesta fiscal sin estado válido; no se confirmó su estado local.";
constexpr const char* kAnswerNoEvidence = "Respuesta sin evidencia fiscal reconocida; el envío sigue sin confirmar.";

TEST(FiscalAnswerReading, ParseAcceptsOrRefusesEachAnswer) {
  struct Case {
    const char* label;
    const char* text;
    std::string emission_error;  // "" accepted
    std::string status_error;
  };
  // A status answer needs a usable estado_autorizacion, while an emission can rest on
  // estado_recepcion: RECIBIDA alone is refused for the first and accepted for the second. OTRO
  // goes the other way, since a status lets an unknown word through and an emission does not. When
  // two typed fields are wrong, the order of the text does not decide which is named: clave_acceso
  // stands before estado_recepcion in the answer, yet the error names estado_recepcion.
  const Case cases[] = {
      {"not JSON", R"({"data":)", kAnswerNotJson, kAnswerNotJson},
      {"no data", R"({"ok":true})", kAnswerNoData, kAnswerNoData},
      {"data an array", R"({"data":[]})", kAnswerNoData, kAnswerNoData},
      {"answer an array", R"([1])", kAnswerNoData, kAnswerNoData},
      {"lower-case authorised with blanks", R"({"data":{"estado_autorizacion":"  autorizado "}})", "", ""},
      {"unknown authorisation word", R"({"data":{"estado_autorizacion":"OTRO"}})", kAnswerNoEvidence, ""},
      {"reception only", R"({"data":{"estado_recepcion":"RECIBIDA"}})", "", kAnswerNoState},
      {"blank authorisation", R"({"data":{"estado_autorizacion":"   "}})", kAnswerNoState, kAnswerNoState},
      {"blank authorisation, usable reception", R"({"data":{"estado_autorizacion":" ","estado_recepcion":"DEVUELTA"}})",
       "", kAnswerNoState},
      {"authorisation not a string", R"({"data":{"estado_autorizacion":5,"estado_recepcion":"RECIBIDA"}})",
       "Respuesta fiscal con campo estado_autorizacion inválido; no se confirmó su estado local.", kAnswerNoState},
      {"access key a number", R"({"data":{"estado_autorizacion":"AUTORIZADO","clave_acceso":123}})",
       "Respuesta fiscal con campo clave_acceso inválido; no se confirmó su estado local.",
       "Respuesta fiscal con campo clave_acceso inválido; no se confirmó su estado local."},
      {"reception named before the key",
       R"({"data":{"estado_autorizacion":"AUTORIZADO","clave_acceso":1,"estado_recepcion":{}}})",
       "Respuesta fiscal con campo estado_recepcion inválido; no se confirmó su estado local.",
       "Respuesta fiscal con campo estado_recepcion inválido; no se confirmó su estado local."},
      {"last typed key", R"({"data":{"estado_autorizacion":"PPR","pto_emision":true}})",
       "Respuesta fiscal con campo pto_emision inválido; no se confirmó su estado local.",
       "Respuesta fiscal con campo pto_emision inválido; no se confirmó su estado local."},
      {"typed keys null", R"({"data":{"estado_autorizacion":"AUTORIZADO","clave_acceso":null,"xml_autorizado":null}})",
       "", ""},
      {"untyped keys of any type", R"({"data":{"estado_autorizacion":"EN PROCESO","secuencial":[],"extra":1}})", "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto kind : {FiscalAnswerKind::Emission, FiscalAnswerKind::Status}) {
      const std::string& expected = kind == FiscalAnswerKind::Emission ? c.emission_error : c.status_error;
      auto parsed = parse_fiscal_response(c.text, kind);
      if (expected.empty()) {
        // Has to be fatal, because the next line dereferences the result, which holds no value
        // after a refusal.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        // Parsing checks the states but does not rewrite them: "  autorizado " must come back with
        // its blanks and its lower case.
        EXPECT_EQ(*parsed, json::parse(c.text).value()) << "the whole answer comes back, extra members kept";
      } else {
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, expected);
      }
    }
  }
}

TEST(FiscalAnswerReading, StateWords) {
  struct Case {
    const char* recepcion;
    // nullopt is an answer without the field, "" one that carries it empty; beside DEVUELTA both
    // leave the decision to the reception.
    std::optional<std::string> autorizacion;
    const char* state;
  };
  // A recognised authorisation outranks the reception: DEVUELTA with NO AUTORIZADO gives NO
  // AUTORIZADO, but DEVUELTA with OTRO stays DEVUELTA. The same word can mean different things in
  // the two fields, as EN PROCESO gives PENDIENTE when it is the reception and EN PROCESO when it
  // is the authorisation. If neither is recognised the result is PENDIENTE, which is also where
  // the near miss AUTORIZADA ends.
  const Case cases[] = {
      {"", "autorizado", "AUTORIZADO"},
      {"", " AUTORIZADO", "AUTORIZADO"},  // padded: still the authorisation it says
      {"", "\tAUTORIZADO ", "AUTORIZADO"},
      {"DEVUELTA", "NO AUTORIZADO", "NO AUTORIZADO"},
      {"DEVUELTA", "", "DEVUELTA"},
      {"DEVUELTA", std::nullopt, "DEVUELTA"},
      {"DEVUELTA", "OTRO", "DEVUELTA"},
      {"RECIBIDO", std::nullopt, "RECIBIDA"},
      {" recibida ", std::nullopt, "RECIBIDA"},
      {"EN PROCESO", std::nullopt, "PENDIENTE"},
      {"", "PPR", "EN PROCESO"},
      {"", "PROCESANDOSE", "EN PROCESO"},
      {"", "procesando", "EN PROCESO"},
      {"RECIBIDA", "EN PROCESO", "EN PROCESO"},
      {"", std::nullopt, "PENDIENTE"},
      {"", "AUTORIZADA", "PENDIENTE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recepcion) + " / " + c.autorizacion.value_or("<none>"));
    // The view points into the string held by the table, so it stays valid for the call below.
    const auto authorisation =
        c.autorizacion ? std::optional<std::string_view>(*c.autorizacion) : std::optional<std::string_view>();
    EXPECT_EQ(normalize_sri_state(c.recepcion, authorisation), c.state);
  }

  struct Annulled {
    const char* text;
    bool annulled;
  };
  // Outer blanks and case are forgiven, inner wording is not: "ANULADA NC" counts, while the same
  // words with two blanks between them, or "ANULADO NC" without the slash, do not.
  const Annulled annulled[] = {{" anulada ", true},        {"ANULADO", true},   {"ANULADA NC", true},
                               {"ANULADO N/C", true},      {"PENDIENTE DE ANULAR", true},
                               {"ANULADA  NC", false},     {"ANULADO NC", false}, {"AUTORIZADO", false}, {"", false}};
  for (const auto& a : annulled) EXPECT_EQ(is_annulled_sri_state(a.text), a.annulled) << a.text;

  // The classifier takes the inner object directly, without the "data" wrapper that parsing
  // expects.
  EXPECT_TRUE(classify_fiscal_response(json::parse(R"({"estado_autorizacion":"no autorizado"})").value()));
  // An unknown authorisation word does not settle the matter alone; the reception is still
  // consulted, so DEVUELTA here makes the answer evidence and OTRA on the next line does not.
  EXPECT_TRUE(classify_fiscal_response(json::parse(R"({"estado_autorizacion":"X","estado_recepcion":"DEVUELTA"})").value()));
  EXPECT_FALSE(classify_fiscal_response(json::parse(R"({"estado_autorizacion":"X","estado_recepcion":"OTRA"})").value()));
  EXPECT_FALSE(classify_fiscal_response(json::parse(R"({"estado_autorizacion":1})").value()));
}

TEST(FiscalAnswerReading, MessagesLine) {
  struct Case {
    const char* label;
    const char* data;
    const char* line;
  };
  // The sources are tried in the order mensajes, mensaje, infofactura, then the fallback. A
  // mensajes that is a list ends the search even when all its entries are blank, but one of
  // another type is passed over. Entries are joined untrimmed, so "uno" and " dos " with " · "
  // between them show two blanks before "dos".
  const Case cases[] = {
      {"mensajes array, number skipped, blanks kept", R"({"mensajes":["uno",5," dos "]})", "uno ·  dos "},
      {"blank mensajes hide mensaje", R"({"mensajes":[""," "],"mensaje":"no"})", "fallback"},
      {"mensaje", R"({"mensajes":"no es lista","mensaje":"clave usada"})", "clave usada"},
      {"blank mensaje, infofactura", R"({"mensaje":"  ","infofactura":"info"})", "info"},
      {"nothing", R"({"infofactura":5})", "fallback"},
      {"not an object", R"([1])", "fallback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(join_sri_messages(json::parse(c.data).value(), "fallback"), c.line);
  }
}

TEST(FiscalAnswerReading, AccessKeyEnvironment) {
  // 23 digits, one environment digit and 25 more make the 49 of an access key, which puts the
  // environment at the 24th character.
  const std::string digits23(23, '7');
  const std::string tail25(25, '3');
  struct Case {
    const char* label;
    std::string key;
    std::optional<int> environment;
  };
  // Length is judged after trimming. The 48 and 50 character keys both carry a valid 1 in 24th
  // place, so their refusal comes from the length alone; the key with 3 there has the right length
  // and fails on the digit.
  const Case cases[] = {
      {"test", digits23 + "1" + tail25, 1},
      {"production", digits23 + "2" + tail25, 2},
      {"blanks around are trimmed", " \t" + digits23 + "2" + tail25 + " ", 2},
      {"48 characters", digits23 + "1" + tail25.substr(1), std::nullopt},
      {"50 characters", digits23 + "1" + tail25 + "0", std::nullopt},
      {"24th character 3", digits23 + "3" + tail25, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(access_key_environment(c.key), c.environment);
  }
}

}  // namespace
}  // namespace mq::fiscal_receipts
