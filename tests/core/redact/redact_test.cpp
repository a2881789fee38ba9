#include "core/redact/redact.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/secret_shapes.hpp"

namespace mq::redact {
namespace {

struct Case {
  const char* label;
  std::string in;
  std::string out;
};

void check_all(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->label);
    EXPECT_EQ(redact_text(c->in), c->out);
  }
}

#define CHECK_ALL(cases) check_all(std::begin(cases), std::end(cases))

TEST(RedactText, EmptyAndCleanTextsStayAsTheyAre) {
  const Case cases[] = {
      {"empty", "", ""},
      {"plain sentence", "No se pudo guardar la venta 42.", "No se pudo guardar la venta 42."},
      {"invalid UTF-8 kept", "abc\xFF\xFE def", "abc\xFF\xFE def"},
      {"NUL bytes kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, BearerTokens) {
  const Case cases[] = {
      // The whole header's value, as in every export.
      {"header with 20 characters", "Authorization: Bearer abcdefghij0123456789", "Authorization: ***"},
      {"header in any case", "authorization: bEaReR abcdefghij0123456789", "authorization: ***"},
      {"exactly 16", "bearer abcdefghijklmnop", "Bearer ***"},
      {"15 too", "bearer abcdefghijklmno", "Bearer ***"},
      {"a short token too", "Bearer abc123", "Bearer ***"},
      {"no space stays", "Bearerabcdefghij0123456789", "Bearerabcdefghij0123456789"},
      {"token punctuation", "Bearer eyJhbGciOi.J9-x_y+z/w= resto", "Bearer *** resto"},
      {"several spaces and tab", "Bearer \t  abcdefghij0123456789!", "Bearer ***!"},
      {"no-break space counts as space", "Bearer\xC2\xA0" "abcdefghij0123456789",
       "Bearer ***"},
      {"Unicode letters are token characters", "Bearer ñññññññññññññññññ", "Bearer ***"},
      {"two tokens", "Bearer abcdefghijklmnop\nBearer qrstuvwxyzabcdef x",
       "Bearer ***\nBearer *** x"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, SecretKeysAndValues) {
  const Case cases[] = {
      {"JSON password", R"({"password": "hunter2", "user": "ana"})",
       R"({"password": ***, "user": "ana"})"},
      {"JSON without blanks", R"({"firma":"abc"})", R"({"firma":***})"},
      {"query string takes what follows &",
       "GET /cb?access_token=abc123&state=xyz&page=2 HTTP/1.1",
       "GET /cb?access_token=*** HTTP/1.1"},
      {"pin with blanks and comma", "pin = 1234, usuario", "pin = ***, usuario"},
      {"end of a longer name", "user_pin: 9876", "user_pin: ***"},
      {"case kept in the key", "PASSWORD=x", "PASSWORD=***"},
      {"refresh token", "refresh_token=r1.r2;next", "refresh_token=***;next"},
      {"api key", "apikey=k1 api_key=k2", "apikey=*** api_key=***"},
      {"contraseña", "Contraseña: secreto", "Contraseña: ***"},
      {"CONTRASEÑA folds the ñ", "CONTRASEÑA=secreto", "CONTRASEÑA=***"},
      {"contrasena", "contrasena=secreto", "contrasena=***"},
      {"clave", "clave=abc}", "clave=***}"},
      {"p12", "p12: pass", "p12: ***"},
      {"secret and signature", "secret=a signature=b", "secret=*** signature=***"},
      {"value stops at a double quote", R"(token=abc"def)", "token=***def"},
      {"value stops at Unicode space", "token=abc\xE3\x80\x80" "def",
       "token=***\xE3\x80\x80" "def"},
      {"no separator stays", "pin 1234", "pin 1234"},
      {"empty value stays", R"({"password": ""})", R"({"password": ""})"},
      {"missing value stays", "password: , otro", "password: , otro"},
      {"a second separator is part of the value", "pin:=1234", "pin:***"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, LongBase64Runs) {
  const std::string forty(40, 'a');
  const Case cases[] = {
      {"40 letters", forty, "***"},
      {"39 letters stay", std::string(39, 'a'), std::string(39, 'a')},
      {"inside a longer word", "ñ" + forty + "ñ", "ñ***ñ"},
      {"base64 alphabet", "base " + std::string(20, 'A') + "+/" + std::string(18, '9') + "==;",
       "base ***;"},
      {"39 then a space then 39", std::string(39, 'b') + " " + std::string(39, 'b'),
       std::string(39, 'b') + " " + std::string(39, 'b')},
  };
  CHECK_ALL(cases);
}

// Secrets outside the named shapes: URL-encoded pairs, base64 shorter than
// the long-run rule, and Basic credentials, as a snapshot meets them.
TEST(RedactText, EncodedShortAndBasicSecrets) {
  const Case cases[] = {
      {"URL-encoded assignment", "body=user%3Dana%26password%3Dhun%21ter2%26x%3D1",
       "body=user%3Dana%26password%3D***"},
      {"URL-encoded JSON member", "q=%7B%22pin%22%3A%221234%22%2C%22n%22%3A1%7D",
       "q=%7B%22pin%22%3A%22***%22%2C%22n%22%3A1%7D"},
      {"URL-encoded with encoded blanks", "token%20%3D%20abc123XYZ&y=2", "token%20%3D%20***&y=2"},
      {"padded short base64", "valor dXN1YXJpbzpjbGF2ZQ== fin", "valor *** fin"},
      {"eight padded characters", "valor aG9sYQ==.", "valor ***."},
      {"unpadded short base64", "cadena c2VjcmV0UGFzczEyMw guardada", "cadena *** guardada"},
      {"Authorization Basic", "Authorization: Basic dXNlcjpwYXNz", "Authorization: ***"},
      {"basic in prose stays", "un plan basic de la nube", "un plan basic de la nube"},
      {"a key and a figure stay", "empresa=9 total=12.50", "empresa=9 total=12.50"},
      {"words and numbers stay", "Documentos Facturacion2024 1234567", "Documentos Facturacion2024 1234567"},
      {"hexadecimal hash stays", "d41d8cd98f00b204e9800998ecf8427e", "d41d8cd98f00b204e9800998ecf8427e"},
      {"path folders judged alone", "/home/Usuario1/Documentos/a.db", "/home/Usuario1/Documentos/a.db"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, EmailUsers) {
  const Case cases[] = {
      {"address in a sentence", "Enviado a maria.lopez+ventas@correo.com.ec hoy",
       "Enviado a ***@correo.com.ec hoy"},
      {"Unicode user", "josé_núñez@dominio.ec", "***@dominio.ec"},
      {"inside JSON", R"({"email":"ana@correo.ec"})", R"({"email":"***@correo.ec"})"},
      {"domain without dot stays", "ana@localhost", "ana@localhost"},
      {"at sign alone stays", "a @ b.c", "a @ b.c"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, DigitRuns) {
  const Case cases[] = {
      {"10 digits", "cédula 1712345678.", "cédula 17*******78."},
      {"13 digits", "RUC 1790012345001", "RUC 17*******01"},
      {"11 digits", "12345678901", "12*******01"},
      {"9 digits stay", "tel 099123456", "tel 099123456"},
      {"14 digits stay", "12345678901234", "12345678901234"},
      {"two runs one space apart", "0991234567 0987654321", "09*******67 09*******21"},
      {"between punctuation", "(593)0991234567-x", "(593)09*******67-x"},
      {"in JSON", R"({"cedula":"1712345678"})", R"({"cedula":"17*******78"})"},
      {"letter before", "ñ1234567890", "ñ1234567890"},
      {"letter after", "1234567890ñ", "1234567890ñ"},
      {"ASCII letter before", "x1234567890", "x1234567890"},
      {"underscore before", "_1234567890", "_1234567890"},
      {"combining mark after", "1234567890\xCC\x81", "1234567890\xCC\x81"},
      {"circled letter before", "\xE2\x92\xB6" "1234567890", "\xE2\x92\xB6" "1234567890"},
      {"dash and dot are boundaries", "-1234567890.", "-12*******90."},
      {"Arabic-Indic digits",
       "\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6\xD9\xA7\xD9\xA8\xD9\xA9\xD9\xA0",
       "\xD9\xA1\xD9\xA2*******\xD9\xA9\xD9\xA0"},
      {"Unicode space is a boundary", "\xC2\xA0" "1234567890" "\xE3\x80\x80",
       "\xC2\xA0" "12*******90" "\xE3\x80\x80"},
      {"invalid byte is a boundary", "\xFF" "1234567890", "\xFF" "12*******90"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, WindowsUserFolders) {
  const Case cases[] = {
      {"AppData path", R"(C:\Users\usuario\AppData\Roaming)", R"(C:\Users\***\AppData\Roaming)"},
      {"lower case", R"(d:\users\usuario)", R"(d:\users\***)"},
      {"stops at a slash", R"(C:\Users\ana/Documents)", R"(C:\Users\***/Documents)"},
      {"spaces and accents in the name",
       R"(Error al abrir C:\Users\José Núñez\Desktop\venta.pdf: acceso denegado)",
       R"(Error al abrir C:\Users\***\Desktop\venta.pdf: acceso denegado)"},
      {"up to the end of the text, line breaks included", "C:\\Users\\ana\nsiguiente",
       "C:\\Users\\***"},
      {"forward slashes stay", "C:/Users/ana/x", "C:/Users/ana/x"},
      {"no drive stays", R"(\Users\ana\x)", R"(\Users\ana\x)"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, EachRuleSeesTheOutputOfTheOneBefore) {
  const Case cases[] = {
      // The bearer rule takes "token=..." as token text before the key rule
      // could keep "token=".
      {"bearer before keys", "Bearer token=abcdefghijklmnopqrst", "Bearer ***"},
      // The e-mail rule masks the whole user before the digit rule could keep
      // the outer digits.
      {"e-mail before digits", "0991234567@correo.ec", "***@correo.ec"},
      {"key value before base64",
       "password=" + std::string(50, 'Z') + " " + std::string(40, 'Q'), "password=*** ***"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, MixedTexts) {
  const Case cases[] = {
      {"JSON request body",
       R"({"usuario":"ana@correo.ec","password":"s3cr3t","cedula":"1712345678","nota":"ok"})",
       R"({"usuario":"***@correo.ec","password":***,"cedula":"17*******78","nota":"ok"})"},
      // The header's value runs to the end of its line.
      {"log line with path and header",
       "POST /sync fallo en C:\\Users\\Pedro\\AppData\\Local\\x.db\nAuthorization: Bearer abcdefghij0123456789 x",
       "POST /sync fallo en C:\\Users\\***\\AppData\\Local\\x.db\nAuthorization: ***"},
      {"query string", "GET /api?user=ana&api_key=AbC123&page=2 HTTP/1.1",
       "GET /api?user=ana&api_key=*** HTTP/1.1"},
  };
  CHECK_ALL(cases);
}

// Log lines: credentials go, everything else stays as written.
TEST(RedactCredentials, MasksCredentialsOnly) {
  const Case cases[] = {
      {"empty", "", ""},
      {"header with a short token", "Authorization: Bearer abc", "Authorization: ***"},
      {"header of another scheme, up to the comma", "authorization: Basic dXNlcjpwdw==, x-id: 7",
       "authorization: ***, x-id: 7"},
      {"header as a JSON member", R"({"Authorization":"Bearer a\"b c","x":1})", R"({"Authorization":***,"x":1})"},
      {"bare bearer token of any length", "token Bearer xyz rechazado", "token Bearer *** rechazado"},
      {"bearer inside a word stays", "cupbearer abc", "cupbearer abc"},
      {"JSON password with blanks and escapes", R"({"password":"dos \"palabras\" aquí","user":"ana"})",
       R"({"password":***,"user":"ana"})"},
      {"JSON key ending in pin", R"({"user_pin" : "12 34"})", R"({"user_pin" : ***})"},
      {"JSON number value", R"({"pin":1234,"n":2})", R"({"pin":***,"n":2})"},
      {"key and value after an equals sign", "GET /cb?access_token=abc&page=2 x_pin = 12",
       "GET /cb?access_token=***&page=2 x_pin = ***"},
      {"a secret word before a colon in prose stays",
       "get_local_signature: no se pudo leer el .p12 local: WrongPassword; clave: vencida",
       "get_local_signature: no se pudo leer el .p12 local: WrongPassword; clave: vencida"},
      {"escaped JSON inside a text", R"(cuerpo="{\"password\":\"a b\",\"pin\":1234,\"n\":1}")",
       R"(cuerpo="{\"password\":***,\"pin\":***,\"n\":1}")"},
      {"escaped header", R"({\"Authorization\":\"Bearer x\"})", R"({\"Authorization\":***})"},
      {"other keys stay", R"({"tokens_used":3,"opinion":"buena"})", R"({"tokens_used":3,"opinion":"buena"})"},
      {"personal data and long runs stay",
       "ana@correo.ec 1712345678 " + std::string(45, 'a') + R"( C:\Users\ana\x)",
       "ana@correo.ec 1712345678 " + std::string(45, 'a') + R"( C:\Users\ana\x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(redact_credentials(c.in), c.out);
  }
}

// A text is only run through the rules that can match it; the test for that
// must not lose a match the rule itself makes: key words in any letter case,
// and the two letters (?i) also matches outside ASCII (K as U+212A, s as
// U+017F).
TEST(RedactCredentials, KeyWordsInAnyLetterCase) {
  const Case cases[] = {
      {"header in capitals", "AUTHORIZATION: Basic dXNlcjpwdw==", "AUTHORIZATION: ***"},
      {"bearer in capitals", "token BEARER xyz", "token Bearer ***"},
      {"Kelvin sign in a key before an equals sign", "api_\u212Aey=abc", "api_\u212Aey=***"},
      {"long s in a JSON key", R"({"pa)" "\u017F\u017F" R"(word":"x"})", R"({"pa)" "\u017F\u017F" R"(word":***})"},
      {"escaped JSON key in capitals", R"({\"TOKEN\":\"abc\"})", R"({\"TOKEN\":***})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(redact_credentials(c.in), c.out);
  }
}

TEST(RedactText, KeyWordsInAnyLetterCase) {
  const Case cases[] = {
      {"bearer in capitals", "BEARER abcdefghij0123456789", "Bearer ***"},
      {"long s in a key", "pa\u017F\u017Fword: abc", "pa\u017F\u017Fword: ***"},
      {"user folder in capitals", R"(D:\USERS\ana\x)", R"(D:\USERS\***\x)"},
  };
  CHECK_ALL(cases);
}

TEST(RedactText, LongInputIsHandled) {
  // Backtracking engines overflow their stack on runs like these.
  const std::string run(300'000, 'a');
  EXPECT_EQ(redact_text(run), "***");
  std::string digits;
  for (int i = 0; i < 20'000; ++i) digits += "1234567890 ";
  const std::string masked = redact_text(digits);
  EXPECT_EQ(masked.size(), 20'000u * 12);
  EXPECT_EQ(masked.substr(0, 24), "12*******90 12*******90 ");
}

// A key is a secret's name exactly when redact_text masks its value in
// "key=value": both follow the same words, at the end of the key.
TEST(RedactKeyNames, SecretNamesEndInASecretWord) {
  struct KeyCase {
    const char* key;
    bool secret;
  };
  const KeyCase cases[] = {
      {"token", true},           {"cloud_access_token", true}, {"X_TOKEN", true},      {"sri_password", true},
      {"api_key", true},         {"apikey", true},             {"lan_pin", true},      {"Contraseña", true},
      {"CONTRASEÑA", true},      {"clave", true},              {"firma", true},        {"p12", true},
      {"signature", true},       {"refresh_token", true},      {"pa\u017F\u017Fword", true},
      {"pin_length", false},     {"tokens", false},            {"token_count", false}, {"cloud_base_url", false},
      {"backup_keep_days", false}, {"device_id", false},       {"", false},            {"lan_pin\u3000", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_secret_key_name(c.key), c.secret);
    const std::string masked = redact_text(std::string(c.key) + "=valor1");
    EXPECT_EQ(masked.find("valor1") == std::string::npos, c.secret) << masked;
  }
}

}  // namespace
}  // namespace mq::redact

namespace mq::redact {
namespace {

TEST(RedactShapes, EachShapeAloneAndNestedInTheOthersIsMasked) {
  for (const auto& planted : testing::nested_secret_texts("Hunter2Canary")) {
    SCOPED_TRACE(planted.label);
    EXPECT_EQ(redact_text(planted.text).find("Hunter2"), std::string::npos) << redact_text(planted.text);
    EXPECT_EQ(redact_credentials(planted.text).find("Hunter2"), std::string::npos)
        << redact_credentials(planted.text);
    EXPECT_EQ(redact_text(planted.text).find("Hunter2"), std::string::npos) << redact_text(planted.text);
  }
  // A list or an object is masked whole, as a text is, what follows kept.
  EXPECT_EQ(redact_credentials(R"({"password": ["a", {"b": "]"}], "x": 1})"), R"({"password": ***, "x": 1})");
  EXPECT_EQ(redact_credentials(R"({\"pin\":{\"v\":\"1\"},\"x\":1})"), R"({\"pin\":***,\"x\":1})");
  // The credential header reads the same in every export.
  EXPECT_EQ(redact_text("Authorization: Token abc"), redact_credentials("Authorization: Token abc"));
  // What is around them stays.
  EXPECT_EQ(redact_text("X-Api-Key: abc\nX-Id: 7"), "X-Api-Key: ***\nX-Id: 7");
  EXPECT_EQ(redact_text("<usuario>ana</usuario><password>x</password>"), "<usuario>ana</usuario><password>***</password>");
  EXPECT_EQ(redact_text("password%253Dabc%2522%252C"), "password%253D***%2522%252C");
  EXPECT_EQ(redact_credentials("<spinner>girando</spinner>"), "<spinner>girando</spinner>");
}

}  // namespace
}  // namespace mq::redact
