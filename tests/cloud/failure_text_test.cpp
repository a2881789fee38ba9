#include "cloud/failure_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mq::cloud {
namespace {

TEST(CloudErrorMessage, PicksTheWordingByBodyThenStatus) {
  // Dots, not letters: a run of 40 letters would be masked as a token.
  const std::string long_text = std::string(299, '.') + "ñb";  // 301 characters, 302 bytes
  struct Case { const char* label; std::uint16_t status; std::string body; std::string expected; };
  const Case cases[] = {
      {"message wins", 500, R"({"message":"Empresa no encontrada","errors":{"a":["x"]}})", "Empresa no encontrada"},
      {"empty message", 500, R"({"message":""})", "La nube de Merquelia respondió con un error (HTTP 500)."},
      {"empty message, 4xx", 404, R"({"message":""})",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 404)."},
      {"blank message, 4xx", 422, R"({"message":" \n"})",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 422)."},
      {"blank field message", 422, R"({"errors":{"ruc":[""]}})",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 422)."},
      {"blank body, 4xx", 400, " \r\n", "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 400)."},
      {"message not a string", 500, R"({"message":5})", "La nube de Merquelia respondió con un error (HTTP 500)."},
      {"first field by name", 422, R"({"errors":{"ruc":["RUC inválido"],"email":["Correo inválido"]}})", "Correo inválido"},
      {"byte order, not case order", 422, R"({"errors":{"b":["minúscula"],"Z":["mayúscula"]}})", "mayúscula"},
      {"first field has an empty array", 422, R"({"errors":{"ruc":[]}})",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 422)."},
      {"first field's first item not a string", 422, R"({"errors":{"a":[1,"x"],"b":["y"]}})",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 422)."},
      {"errors empty", 400, R"({"errors":{}})",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 400)."},
      // Nothing a person can read: zero-width characters, a bare JSON value, a web page.
      {"zero-width message", 422, "{\"message\":\"\u200B\uFEFF\"}",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 422)."},
      {"zero-width escapes", 400, R"({"message":"\u200b\u2060\ufeff "})",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 400)."},
      {"zero-width field message", 422, "{\"errors\":{\"ruc\":[\"\xE2\x80\x8B\"]}}",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 422)."},
      {"zero-width plain body", 400, "\xEF\xBB\xBF\xE2\x80\x8B",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 400)."},
      {"empty object", 400, "{}", "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 400)."},
      {"empty array", 409, "[]", "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 409)."},
      {"4xx web page", 404, "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>",
       "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 404)."},
      {"403 empty", 403, "", "La nube de Merquelia rechazó la operación (HTTP 403)."},
      {"403 with a message", 403, R"({"message":"Sin permiso"})", "Sin permiso"},
      {"404 plain text", 404, "Not Found", "Not Found"},
      {"404 empty", 404, "", "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 404)."},
      {"long body cut by characters", 400, long_text, std::string(299, '.') + "ñ"},
      {"invalid UTF-8 shown replaced", 400, "a\xff", "a\xEF\xBF\xBD"},
      {"502 web page", 502, "<html><body>Bad Gateway</body></html>", "La nube de Merquelia respondió con un error (HTTP 502)."},
      {"JSON array", 500, R"(["message"])", "La nube de Merquelia respondió con un error (HTTP 500)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(cloud_error_message(c.status, c.body), c.expected);
  }
}

TEST(CloudErrorMessage, BodyExcerptShowsNoSecret) {
  // Bodies that echo the request: what is secret must not reach the page.
  std::string filler;
  for (int i = 0; i < 70; ++i) filler += "abc ";
  struct Case { const char* label; std::uint16_t status; std::string body; std::string secret; std::string kept; };
  const Case cases[] = {
      {"bearer token in plain text", 401, "Token rechazado: Bearer abcdefghij0123456789XYZ para la caja",
       "abcdefghij0123456789XYZ", "Token rechazado: Bearer"},
      {"password field in a plain body", 400, "credenciales rechazadas password=Hunter2-caja",
       "Hunter2-caja", "credenciales rechazadas password="},
      {"secret cut at 300 characters", 400, filler + " access_token=tok3n-secreto-largo", "tok3n", filler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string shown = cloud_error_message(c.status, c.body);
    EXPECT_EQ(shown.find(c.secret), std::string::npos) << shown;
    EXPECT_TRUE(shown.starts_with(c.kept)) << shown;
  }
}

TEST(DescribeHttpFailure, TellsEmptyAnswersAndWebPagesApart) {
  const std::string empty =
      "El servidor aceptó la solicitud pero no devolvió ninguna respuesta. Suele ser algo temporal: espera "
      "un momento y vuelve a intentar.";
  const std::string web_page =
      "El servidor no pudo completar la operación: uno de sus servicios (por ejemplo el envío de correo) no "
      "está respondiendo. La operación NO se completó. Espera unos minutos y vuelve a intentar; si sigue "
      "igual, avisa a soporte.";
  const std::string other =
      "El servidor respondió de una forma que la aplicación no pudo interpretar. La operación no se "
      "completó. Espera unos minutos y vuelve a intentar; si sigue igual, avisa a soporte.";
  struct Case { const char* label; std::string body; std::string expected; };
  const Case cases[] = {
      {"empty", "", empty},
      {"line breaks only", "\n\r\n\n", empty},
      {"no-break spaces only", "\xC2\xA0 \xC2\xA0", empty},
      {"blanks then upper-case doctype", "  \n<!DOCTYPE html><p>x</p>", web_page},
      {"xml document", "<?xml version=\"1.0\"?><a/>", web_page},
      {"html tag later in the text", "Error: <HTML>down</HTML>", web_page},
      {"two-letter word", "ok", other},
      {"truncated JSON", "{\"ok\":", other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(describe_http_failure(200, c.body), c.expected);
    ::testing::internal::GetCapturedStderr();
  }
}

TEST(DescribeHttpFailure, WritesOneDiagnosticLineWithTheStartOfTheBody) {
  std::string body = "<html>";
  for (int i = 0; i < 600; ++i) body += "é";  // characters are counted, not bytes
  std::string kept = "<html>";
  for (int i = 0; i < 494; ++i) kept += "é";
  ::testing::internal::CaptureStderr();
  (void)describe_http_failure(201, body);
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line, "[cloud] respuesta 201 no interpretable como JSON. Cuerpo (500 primeros chars): " + kept +
                      "\n");
}

TEST(DescribeHttpFailure, DiagnosticLineMasksSecrets) {
  ::testing::internal::CaptureStderr();
  (void)describe_http_failure(200, "Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl");
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(line.find("eyJhbGciOiJIUzI1NiJ9"), std::string::npos) << line;
  EXPECT_TRUE(line.starts_with("[cloud] respuesta 200 no interpretable como JSON."));
}

TEST(ReadCloudAnswer, GivesTheJsonOrTheWording) {
  auto ok = read_cloud_answer(HttpResponse{200, {}, R"({"id":7})"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["id"], 7);

  auto refused = read_cloud_answer(HttpResponse{422, {}, R"({"errors":{"pin":["PIN corto"]}})"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "PIN corto");

  // A JSON error body of a 3xx is still an error: only 2xx is success.
  auto moved = read_cloud_answer(HttpResponse{302, {}, ""});
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().message, "La nube de Merquelia rechazó la solicitud sin indicar el motivo (HTTP 302).");

  ::testing::internal::CaptureStderr();
  auto not_json = read_cloud_answer(HttpResponse{204, {}, ""});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(not_json.ok());
  EXPECT_EQ(not_json.error().message,
            "El servidor aceptó la solicitud pero no devolvió ninguna respuesta. Suele ser algo temporal: "
            "espera un momento y vuelve a intentar.");
}

}  // namespace
}  // namespace mq::cloud
