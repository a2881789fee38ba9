// The page's messages and the answers' envelope as they cross the bridge.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "shell/page_message.hpp"

namespace mq::shell {
namespace {

// Covers the text that crosses between the page and the program in both directions.
// decode_page_message() turns a message into an invocation whose arguments are parsed JSON or raw
// bytes, while read_page_call() can also leave the argument object as text. Both have to refuse a
// bad message in the same words, so their errors are compared with each other. answer_envelope()
// wraps a finished answer for the way back.
TEST(PageMessage, DecodesNameAndArguments) {
  auto inv = decode_page_message(R"({"cmd":"get_sales","args":{"page":2,"search":"ñ"}})");
  ASSERT_TRUE(inv.ok()) << inv.error().message;
  EXPECT_EQ(inv->name, "get_sales");
  ASSERT_TRUE(std::holds_alternative<json::Json>(inv->args));
  EXPECT_EQ(std::get<json::Json>(inv->args).dump(), R"({"page":2,"search":"ñ"})");

  // The name is kept as sent; absent arguments are an empty object.
  auto bare = decode_page_message(R"({"cmd":" Get_Edition "})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->name, " Get_Edition ");
  EXPECT_EQ(std::get<json::Json>(bare->args).dump(), "{}");

  // Arguments that are not an object reach the command, which refuses them.
  auto array = decode_page_message(R"({"cmd":"x","args":[1,2]})");
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(std::get<json::Json>(array->args).dump(), "[1,2]");
}

TEST(PageMessage, DecodesBytesPayloads) {
  auto inv = decode_page_message(R"({"cmd":"upload_logo","bytes":[0,127,255]})");
  ASSERT_TRUE(inv.ok()) << inv.error().message;
  // A bytes field changes the kind of the arguments from JSON to RawPayload. The values 0 and 255
  // are the two ends of the accepted range.
  ASSERT_TRUE(std::holds_alternative<command::RawPayload>(inv->args));
  EXPECT_EQ(std::get<command::RawPayload>(inv->args).bytes,
            (std::vector<std::uint8_t>{0, 127, 255}));
}

TEST(PageMessage, RefusesMalformedMessages) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A missing name and a name of the wrong type share one message, as do a number out of range and
  // a payload that is no list. 256 is one past the limit. A repeated field is refused even when
  // both values are equal, as with bytes. The lone brace is reported at column 2, just after its
  // single character.
  const Case cases[] = {
      {"[]", "Mensaje de la página no válido: se esperaba un objeto"},
      {R"({"args":{}})", "Mensaje de la página no válido: falta el nombre del comando"},
      {R"({"cmd":5})", "Mensaje de la página no válido: falta el nombre del comando"},
      {R"({"cmd":"x","bytes":[256]})",
       "Mensaje de la página no válido: los bytes deben ser una lista de números de 0 a 255"},
      {R"({"cmd":"x","bytes":"abc"})",
       "Mensaje de la página no válido: los bytes deben ser una lista de números de 0 a 255"},
      {R"({"cmd":"x","args":{},"cmd":"y"})", "Mensaje de la página no válido: el campo `cmd` está repetido"},
      {R"({"cmd":"x","args":{"a":1},"args":{"a":2}})",
       "Mensaje de la página no válido: el campo `args` está repetido"},
      {R"({"bytes":[1],"cmd":"x","bytes":[1]})", "Mensaje de la página no válido: el campo `bytes` está repetido"},
      {"{", "Mensaje de la página no válido: el texto recibido no es JSON válido (línea 1, columna 2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto inv = decode_page_message(c.text);
    ASSERT_FALSE(inv.ok());
    EXPECT_EQ(inv.error().message, c.error);
  }
  EXPECT_FALSE(decode_page_message("").ok());
  EXPECT_FALSE(decode_page_message("{").ok());
}

// A message the reader cannot read is answered with where and what, never
// with the bytes it read: a mistyped sign-in would answer with its PIN.
TEST(PageMessage, AParseErrorQuotesNoBytesOfTheMessage) {
  const char* const texts[] = {
      R"({"cmd":"auth_login_pin","args":{"pin":48213x}})",
      R"({"cmd":"support_unlock","args":{"password":"Clave-Secreta\u12"}})",
      R"({"cmd":"auth_login_pin","args":{"pin":"48213)",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto inv = decode_page_message(text);
    ASSERT_FALSE(inv.ok());
    // The comparison ends before the column number, which depends on the text.
    EXPECT_TRUE(inv.error().message.starts_with(
                    "Mensaje de la página no válido: el texto recibido no es JSON válido (línea 1, columna "))
        << inv.error().message;
    EXPECT_EQ(inv.error().message.find("48213"), std::string::npos) << inv.error().message;
    EXPECT_EQ(inv.error().message.find("Secreta"), std::string::npos) << inv.error().message;
  }
}

// A plain call keeps its arguments' text as sent, for the command to read;
// every other message is read as decode_page_message reads it.
TEST(PageMessage, APlainCallKeepsItsArgumentsAsText) {
  // The uneven spacing matters: parsing and dumping would give {"page":2 without the space, so the
  // comparison below shows that the text was passed through. The outer spaces and the unknown
  // field "note" are accepted.
  auto inv = read_page_call(R"( {"cmd":"get_sales", "args": {"page": 2, "search":"ñ"} ,"note":[1]} )");
  ASSERT_TRUE(inv.ok()) << inv.error().message;
  EXPECT_EQ(inv->name, "get_sales");
  ASSERT_TRUE(std::holds_alternative<command::ArgsText>(inv->args));
  EXPECT_EQ(std::get<command::ArgsText>(inv->args).text, R"({"page": 2, "search":"ñ"})");

  auto bare = read_page_call(R"({"cmd":" Get_Edition "})");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare->name, " Get_Edition ");
  // Without arguments there is no text to keep, so the result is a parsed empty object and not an
  // ArgsText. Whoever takes the invocation has to expect either kind.
  EXPECT_EQ(std::get<json::Json>(bare->args).dump(), "{}");

  // A module's function takes parsed arguments; bytes are bytes.
  auto module = read_page_call(R"({"cmd":"plugin:dialog|open","args":{"multiple":true}})");
  ASSERT_TRUE(module.ok());
  // std::get throws if the arguments were left as text, so this line checks their kind as well as
  // their content.
  EXPECT_EQ(std::get<json::Json>(module->args).dump(), R"({"multiple":true})");
  auto bytes = read_page_call(R"({"cmd":"upload_logo","bytes":[0,255]})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(std::holds_alternative<command::RawPayload>(bytes->args));

  // Several entries place the error where a reader that merely skips over the arguments could miss
  // it: text after the closing brace, a lone surrogate, a raw control character, a broken number
  // inside the argument object.
  const char* const refused[] = {
      "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"x","bytes":[256]})",
      R"({"cmd":"x","args":{},"cmd":"y"})", R"({"cmd":"x","args":{"a":1},"args":{"a":2}})",
      "{", "", R"({"cmd":"x","args":{}} x)", R"({"cmd":"x","args":{"a":"\ud800"}})",
      "{\"cmd\":\"x\",\"args\":{\"a\":\"\x01\"}}", R"({"cmd":"auth_login_pin","args":{"pin":48213x}})",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    auto read = read_page_call(text);
    auto decoded = decode_page_message(text);
    ASSERT_FALSE(read.ok());
    ASSERT_FALSE(decoded.ok());
    // With equal messages the page cannot tell from a refusal which of the two readers handled its
    // call.
    EXPECT_EQ(read.error().message, decoded.error().message);
  }
}

TEST(PageMessage, EnvelopeCarriesTheAnswerTextUnchanged) {
  // The answer is inserted as text: b stays ahead of a, and 1.0 keeps its decimal.
  EXPECT_EQ(answer_envelope({true, R"({"b":1,"a":[1.0,null]})"}),
            R"({"ok":true,"value":{"b":1,"a":[1.0,null]}})");
  EXPECT_EQ(answer_envelope({true, "null"}), R"({"ok":true,"value":null})");
  // A refusal's value is JSON as well, so the message comes in with its quotes already on.
  EXPECT_EQ(answer_envelope({false, R"("Command x not allowed by ACL")"}),
            R"({"ok":false,"value":"Command x not allowed by ACL"})");
}

}  // namespace
}  // namespace mq::shell
