// A decoded argument that does not read is refused, on the page road and on
// the terminal's, with one Spanish sentence naming the field and the problem.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/command/binding.hpp"
#include "core/json/json.hpp"
#include "support/app_fixture.hpp"
#include "support/lan_row_call.hpp"

namespace mq::testing {
namespace {

using json::Json;

// Runs the same command and arguments through two helpers, one for each road, and holds both
// answers to a single expected text, so a change of wording on one road alone fails. The second
// test leaves the roads out: it builds Error values by hand and passes them to
// command::argument_refusal, which turns a message, a field path and a root name into the
// sentence. That reaches problems the first table has no case for, such as a repeated key or an
// unknown field.
class ArgumentRefusal : public AppFixture {
 protected:
  std::string by_page(const char* cmd, const Json& args) { return page_answer_text(call(cmd, args)); }
  std::string by_lan(const char* cmd, const Json& args) {
    return run_lan_row_compared(app(), cmd, args,
                                {.device_id = "term-a", .permissions = {"*"}, .user_id = 1, .empresa_id = 1});
  }
};

// Starts from a complete cash movement and changes one key, so a case has a single cause of
// refusal. A discarded value means "leave the key out", which null could not express because null
// is itself a value that can arrive. For example, movement("amount", "12.50") keeps movement_type
// and description and sends the amount as text.
Json movement(const char* key, Json value) {
  Json request = {{"movement_type", "income"}, {"amount", 5}, {"description", "vuelto"}};
  if (value.is_discarded()) {
    request.erase(key);
  } else {
    request[key] = std::move(value);
  }
  return Json{{"request", request}};
}

TEST_F(ArgumentRefusal, NamesTheFieldAndTheProblemAlikeOnBothRoads) {
  const Json absent(Json::value_t::discarded);
  struct Case {
    const char* cmd;
    Json args;
    const char* sentence;
  };
  // 1e308 is a finite double, so it gets the maximum's sentence, while infinity and NaN get the
  // one for non-finite numbers. 9223372036854775808 is one more than the largest signed 64-bit
  // integer; it is whole, so the refusal states the range. List positions in a path count from
  // zero, as in payments[0].
  const Case cases[] = {
      {"create_cash_movement", movement("amount", 1e308),
       "Dato inválido en «request.amount» del comando create_cash_movement: el importe 1e308 supera el máximo "
       "de 999999999.99"},
      {"create_cash_movement", movement("amount", -std::numeric_limits<double>::infinity()),
       "Dato inválido en «request.amount» del comando create_cash_movement: se esperaba un importe y llegó un "
       "número no finito"},
      {"create_cash_movement", movement("amount", std::numeric_limits<double>::quiet_NaN()),
       "Dato inválido en «request.amount» del comando create_cash_movement: se esperaba un importe y llegó un "
       "número no finito"},
      {"create_cash_movement", movement("amount", "12.50"),
       "Dato inválido en «request.amount» del comando create_cash_movement: se esperaba un número y llegó un texto"},
      {"create_cash_movement", movement("description", true),
       "Dato inválido en «request.description» del comando create_cash_movement: se esperaba un texto y llegó un valor lógico"},
      {"create_cash_movement", movement("movement_type", absent),
       "Dato inválido en «request.movement_type» del comando create_cash_movement: es obligatorio y no llegó"},
      {"create_cash_movement", Json{{"request", 7}},
       "Dato inválido en «request» del comando create_cash_movement: se esperaba un objeto y llegó un número"},
      {"create_sale",
       Json{{"request", {{"details", Json::array()}, {"payments", {{{"amount", "12.50"}}}}}}},
       "Dato inválido en «request.payments[0].amount» del comando create_sale: se esperaba un número y llegó un texto"},
      // A PIN is named by its kind, never repeated.
      {"change_user_pin", Json{{"id", 1}, {"pin", 4321}},
       "Dato inválido en «pin» del comando change_user_pin: se esperaba un texto y llegó un número"},
      {"change_user_pin", Json{{"id", 9223372036854775808ULL}, {"pin", "1234"}},
       "Dato inválido en «id» del comando change_user_pin: se esperaba un número entero de "
       "-9223372036854775808 a 9223372036854775807 y llegó un número"},
  };
  for (const auto& c : cases) {
    // dump() writes infinity and NaN as null, so those two cases show the same trace when they
    // fail.
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    // The prefix makes the comparison check that the call was refused as well as what the sentence
    // says.
    const std::string expected = std::string("error: ") + c.sentence;
    EXPECT_EQ(by_page(c.cmd, c.args), expected);
    EXPECT_EQ(by_lan(c.cmd, c.args), expected);
  }
}

TEST(ArgumentRefusalSentence, NamesEveryProblemInSpanishAndHidesSecrets) {
  // The field is set apart from the message, as a path relative to the root name that
  // argument_refusal receives.
  const auto with_field = [](const char* message, const char* field) {
    Error error{message, ErrorKind::InvalidArgs};
    error.field = field;
    return error;
  };
  struct Case {
    Error failure;
    const char* sentence;
  };
  // With root "request", the field "lines[1].units" is joined by a dot, "[0]" is attached without
  // one, and an empty field leaves the root alone. The unknown-field message comes in English and
  // leaves in Spanish with its accepted names requoted. Under api_key the amount 1e300 is dropped
  // but the limit stays, since the limit reveals nothing of what was sent.
  const Case cases[] = {
      {with_field("se esperaba un número entero de 0 a 255 y llegó un número", "lines[1].units"),
       "Dato inválido en «request.lines[1].units» del comando c: se esperaba un número entero de 0 a 255 y llegó un número"},
      {with_field("se esperaba una lista de 2 elementos y llegó una lista", "[0]"),
       "Dato inválido en «request[0]» del comando c: se esperaba una lista de 2 elementos y llegó una lista"},
      {with_field("se esperaba una lista de 3 elementos y llegó una de 1", "lines"),
       "Dato inválido en «request.lines» del comando c: se esperaba una lista de 3 elementos y llegó una de 1"},
      {with_field("la lista trae 4 elementos, más de los esperados", ""),
       "Dato inválido en «request» del comando c: la lista trae 4 elementos, más de los esperados"},
      {with_field("llegó repetido", "name"),
       "Dato inválido en «request.name» del comando c: llegó repetido"},
      {with_field("unknown field `kind`, expected one of `id`, `name`", "kind"),
       "Dato inválido en «request.kind» del comando c: no es un dato conocido; se aceptan «id», «name»"},
      {with_field("se esperaba un valor lógico (true o false) y llegó un valor nulo", "active"),
       "Dato inválido en «request.active» del comando c: se esperaba un valor lógico (true o false) y llegó un "
       "valor nulo"},
      // A key of the path that names a secret hides the value under it.
      {with_field("se esperaba un número entero y llegó un texto", "cuenta.password"),
       "Dato inválido en «request.cuenta.password» del comando c: se esperaba un número entero y llegó un texto"},
      {with_field("el importe 1e300 supera el máximo de 999999999.99", "api_key"),
       "Dato inválido en «request.api_key» del comando c: el importe supera el máximo de 999999999.99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.message);
    EXPECT_EQ(command::argument_refusal("c", "request", c.failure), c.sentence);
  }
  // With neither a root nor a field there is no path to quote, so the sentence speaks of the
  // arguments as a whole.
  EXPECT_EQ(command::argument_refusal("c", "", Error{"se esperaba un objeto y llegó un valor nulo"}),
            "Dato inválido en los argumentos del comando c: se esperaba un objeto y llegó un valor nulo");
}

}  // namespace
}  // namespace mq::testing
