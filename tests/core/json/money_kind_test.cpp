// Amounts of money as a field kind: each road (a parsed value, the text
// itself, the page's per-key arguments, the LAN record) rounds an amount once
// to cents by the money rule or refuses it with the same words, and both
// output forms write the rounded amount as the double of its cents.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/worker_pool.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/json/decode.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/money/money.hpp"
#include "support/app_fixture.hpp"

namespace mq::json {
namespace {

using money::Money;

// The cents as text, or the decoder's message.
std::string value_road(std::string_view text) {
  // The request reader is used so that an integer beyond 64 bits reaches the decoder with its
  // digits intact and the refusal can quote them. A text that is not JSON gets its own prefix,
  // which keeps it apart from a decoder's message.
  auto parsed = parse_request(text);
  if (!parsed.ok()) return "parse: " + parsed.error().message;
  auto decoded = decode<Money>(*parsed);
  if (!decoded.ok()) {
    // Checked inside the helper, so each refusal that passes through it is also tested for its
    // kind.
    EXPECT_EQ(decoded.error().kind, ErrorKind::InvalidArgs);
    return decoded.error().message;
  }
  return std::to_string(decoded->cents);
}

std::string text_road(std::string_view text) {
  // Decodes straight from the text with no Json value in between; its errors end with a position,
  // which the caller has to strip.
  auto decoded = decode_text<Money>(text);
  if (!decoded.ok()) return decoded.error().message;
  return std::to_string(decoded->cents);
}

TEST(MoneyKind, AnAmountIsRoundedOnceToCentsOrRefused) {
  struct Case {
    const char* text;
    const char* outcome;  // cents, or the message of the value road
  };
  // The double nearest 1.005 is a little below it, about 1.00499999999999989, so rounding the
  // exact value would give 100 cents; by the digits 1.005 it is a half and gives 101. Halves go
  // away from zero: -0.005 becomes -1. The limit applies to the rounded amount: 999999999.994
  // becomes 99999999999 cents and passes, while 999999999.995 would round to 1000000000.00 and is
  // refused.
  const Case cases[] = {
      // Halves by their shortest decimal form, although the doubles lie below.
      {"0.005", "1"},
      {"0.015", "2"},
      {"1.005", "101"},
      {"2.675", "268"},
      {"30.175", "3018"},
      {"-0.005", "-1"},
      {"-2.675", "-268"},
      {"0.0049", "0"},
      {"5e-324", "0"},
      {"1e-9", "0"},
      {"-0.0", "0"},
      {"9999999.995", "1000000000"},
      {"10", "1000"},
      {"10.0", "1000"},
      {"-3", "-300"},
      {"0", "0"},
      // Every amount is bounded, either way, so that sums of realistic rows fit.
      {"999999999.99", "99999999999"},
      {"-999999999.99", "-99999999999"},
      {"999999999", "99999999900"},
      {"999999999.994", "99999999999"},
      {"999999999.995", "el importe 999999999.995 supera el máximo de 999999999.99"},
      {"1000000000", "el importe 1000000000 supera el máximo de 999999999.99"},
      {"-1000000000", "el importe -1000000000 supera el máximo de 999999999.99"},
      {"5e16", "el importe 5e16 supera el máximo de 999999999.99"},
      {"92233720368547759", "el importe 92233720368547759 supera el máximo de 999999999.99"},
      {"18446744073709551615", "el importe 18446744073709551615 supera el máximo de 999999999.99"},
      {"99999999999999999999", "el importe 99999999999999999999 supera el máximo de 999999999.99"},
      {"1e300", "el importe 1e300 supera el máximo de 999999999.99"},
      {"-1e300", "el importe -1e300 supera el máximo de 999999999.99"},
      // Other kinds are refused as the plain number kind refuses them.
      {"\"10\"", "invalid type: string \"10\", expected f64"},
      {"null", "invalid type: null, expected f64"},
      {"true", "invalid type: boolean `true`, expected f64"},
      {"[1]", "invalid type: sequence, expected f64"},
      {"{}", "invalid type: map, expected f64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_road(c.text), c.outcome);
    // The text road gives the same cents, or the same words and a position.
    const std::string from_text = text_road(c.text);
    // Cents have no space and the messages do, so a space tells a refusal from an amount. A new
    // message without one would be compared as cents.
    if (std::string_view(c.outcome).find(' ') == std::string_view::npos) {
      EXPECT_EQ(from_text, c.outcome);
    } else {
      // Cuts the position off before comparing. If it were absent, find would return npos, substr
      // would keep the whole text and the next check would fail.
      EXPECT_EQ(from_text.substr(0, from_text.find(" at line ")), c.outcome);
      EXPECT_NE(from_text.find(" at line 1 column "), std::string::npos) << from_text;
    }
  }
}

TEST(MoneyKind, AValueThatIsNotFiniteIsRefused) {
  for (const double amount : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(amount);
    // Built from the double directly, because JSON text has no form for NaN or the infinities.
    const auto decoded = decode<Money>(Json(amount));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().kind, ErrorKind::InvalidArgs);
    // The message shows null for NaN and both infinities, the same form write_number gives them.
    EXPECT_EQ(decoded.error().message, "invalid value: floating point `null`, expected an amount of money");
  }
}

// An amount, an optional amount, a list of amounts and a unit price, which
// is no amount and keeps its decimals.
struct Payment {
  Money amount;
  std::optional<Money> change;
  std::vector<Money> splits;
  double unit_price = 0;
  // Compares unit_price exactly, so the tests notice if a price such as 2.675 is ever rounded to
  // 2.68.
  bool operator==(const Payment&) const = default;
};
constexpr auto json_record(const Payment*) {
  // The order of the fields is also the order of the array form: [2.675,null,[0.015]] fills
  // amount, change and splits, and unitPrice falls back to 0.0. Reordering them changes both what
  // an array means and the order of the written keys.
  return record_fields<Payment>("Payment", field("amount", &Payment::amount), field("change", &Payment::change),
                                field("splits", &Payment::splits, Presence::Defaulted),
                                field("unitPrice", &Payment::unit_price).or_default(0.0));
}

TEST(MoneyKind, RecordsHoldAmountsOptionalAmountsAndListsOfThem) {
  struct Case {
    const char* text;
    std::optional<Payment> payment;
    const char* error;  // of the value road
  };
  // A row holds either the expected payment or an error. In the first one 30.175 becomes 3018
  // cents, 0.005 becomes 1 and 1.005 becomes 101, while unitPrice stays 2.675. A missing change
  // and a null one both read as no amount, but amount accepts neither.
  const Case cases[] = {
      {R"({"amount":30.175,"change":0.005,"splits":[1.005,2],"unitPrice":2.675})",
       Payment{{3018}, Money{1}, {{101}, {200}}, 2.675}, nullptr},
      {R"({"amount":10})", Payment{{1000}, std::nullopt, {}, 0}, nullptr},
      {R"({"amount":10,"change":null})", Payment{{1000}, std::nullopt, {}, 0}, nullptr},
      {R"([2.675,null,[0.015]])", Payment{{268}, std::nullopt, {{2}}, 0}, nullptr},
      {R"({"change":1})", std::nullopt, "missing field `amount`"},
      {R"({"amount":null})", std::nullopt, "invalid type: null, expected f64"},
      {R"({"amount":1,"change":1e300})", std::nullopt,
       "el importe 1e300 supera el máximo de 999999999.99"},
      {R"({"amount":1,"splits":[1,"2"]})", std::nullopt, "invalid type: string \"2\", expected f64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // value() relies on the text being valid JSON, so a refusal in this table comes from the
    // decoder and not from the reader.
    const auto from_value = decode<Payment>(parse_request(c.text).value());
    const auto from_text = decode_text<Payment>(c.text);
    if (c.payment) {
      ASSERT_TRUE(from_value.ok()) << from_value.error().message;
      ASSERT_TRUE(from_text.ok()) << from_text.error().message;
      EXPECT_EQ(*from_value, *c.payment);
      EXPECT_EQ(*from_text, *c.payment);
    } else {
      ASSERT_FALSE(from_value.ok());
      ASSERT_FALSE(from_text.ok());
      EXPECT_EQ(from_value.error().message, c.error);
      // The text road appends a position to the same words, so the beginning is compared.
      EXPECT_EQ(from_text.error().message.rfind(c.error, 0), 0u) << from_text.error().message;
    }
  }
}

TEST(MoneyKind, BothOutputFormsWriteTheDoubleOfTheCents) {
  // The inner braces are cents: {-1} is minus one cent, written as -0.01, and {0} is written as
  // 0.0.
  const Payment payment{{3018}, Money{1000}, {{-1}, {0}}, 2.675};
  EXPECT_EQ(encode_text(payment), R"({"amount":30.18,"change":10.0,"splits":[-0.01,0.0],"unitPrice":2.675})");
  // encode builds a Json value that write_value then prints, while encode_text writes the text
  // directly. Both must yield the same bytes, down to the .0 of a whole amount.
  EXPECT_EQ(write_value(encode(payment)), R"({"amount":30.18,"change":10.0,"splits":[-0.01,0.0],"unitPrice":2.675})");
  // What a record that held the rounded double wrote before, it writes now.
  for (const std::int64_t cents : {std::int64_t{1}, std::int64_t{268}, std::int64_t{-1000000000},
                                   std::int64_t{123456789012345}}) {
    SCOPED_TRACE(cents);
    // The expected text is computed through from_cents and write_number, so this compares the
    // amount kind with a plain double of the same value; 268 cents must read as 2.68.
    EXPECT_EQ(encode_text(Money{cents}), write_number(money::from_cents(cents)));
    EXPECT_EQ(write_value(encode(Money{cents})), write_number(money::from_cents(cents)));
  }
  EXPECT_EQ(encode_text(std::optional<Money>{}), "null");
  const auto none = Payment{{5}, std::nullopt, {}, 0};
  // This table declares no rule for leaving fields out, so an absent change is written as null and
  // an empty list as [].
  EXPECT_EQ(write_value(encode(none)), R"({"amount":0.05,"change":null,"splits":[],"unitPrice":0.0})");
  // Read back, an encoded amount is the same cents.
  EXPECT_EQ(decode_text<Payment>(encode_text(payment)).value(), payment);
}

// Returns the cents it was given, as in "3018/none", so that a test sees the rounding already done
// when the function is entered.
std::string take_payment(Money amount, std::optional<Money> change) {
  return std::to_string(amount.cents) + "/" + (change ? std::to_string(change->cents) : "none");
}

TEST(MoneyKind, PageArgumentsAndTheLanRecordRoundAlike) {
  command::CommandTable table;
  // The names pair with the parameters by position, amount first and change second.
  table.add(CMD("take_payment", Sync, take_payment, "amount", "change"));
  command::Dispatcher dispatcher(table);
  command::StateRegistry states;
  async::WorkerPool pool(1);
  const command::Shell shell{states, pool};
  const RequestCtx ctx = RequestCtx::lan({});
  const auto page_road = [&](const char* args) {
    const auto answer = mq::testing::call_through(dispatcher, shell, "take_payment", parse_request(args).value());
    // The answer's JSON is a string both for a result and for an error, so one get serves both and
    // the ok prefix tells them apart.
    return (answer.ok ? "ok " : "") + Json::parse(answer.json).get<std::string>();
  };
  const auto lan_call = [&](const Json& args, auto&& step) {
    return step(command::LanCall{"take_payment", args, ctx, "terminal", false, shell});
  };
  const auto lan_road = [&](const char* args) {
    const Json parsed = parse_request(args).value();
    // Takes the function and its argument names as template arguments; the names must stand in the
    // same order as in the table entry for the two roads to agree.
    const auto answer = lan_call(parsed, command::lan_record_step<&take_payment, "amount", "change">);
    return answer.ok() ? "ok " + answer->get<std::string>() : answer.error().message;
  };
  struct Row {
    const char* args;
    const char* page;
    const char* lan;
  };
  // Both roads put the argument and the command in front of the reason. An amount over the limit
  // keeps the decoder's own words, while a wrong type or a missing argument is reworded in
  // Spanish: "5" would otherwise read as invalid type: string.
  const Row rows[] = {
      {R"({"amount":30.175})", "ok 3018/none", "ok 3018/none"},
      {R"({"amount":2.675,"change":0.005})", "ok 268/1", "ok 268/1"},
      {R"({"amount":5e-324,"change":null})", "ok 0/none", "ok 0/none"},
      {R"({"amount":7})", "ok 700/none", "ok 700/none"},
      {R"({"amount":1e300})",
       "Dato inválido en «amount» del comando take_payment: el importe 1e300 supera el máximo de 999999999.99",
       "Dato inválido en «amount» del comando take_payment: el importe 1e300 supera el máximo de 999999999.99"},
      {R"({"amount":"5"})",
       "Dato inválido en «amount» del comando take_payment: se esperaba un número y llegó un texto",
       "Dato inválido en «amount» del comando take_payment: se esperaba un número y llegó un texto"},
      {R"({"change":1})",
       "Dato inválido en «amount» del comando take_payment: es obligatorio y no llegó",
       "Dato inválido en «amount» del comando take_payment: es obligatorio y no llegó"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args);
    EXPECT_EQ(page_road(row.args), row.page);
    EXPECT_EQ(lan_road(row.args), row.lan);
  }

  // A LAN row that reads its amount by hand takes the same kind.
  const auto by_hand = [&](const char* args) {
    const Json parsed = parse_request(args).value();
    // Reads change and nothing else, so the arguments below may lack the required amount.
    const auto change = lan_call(parsed, [](const command::LanCall& call) { return command::lan_money_arg(call, "change"); });
    if (!change.ok()) return change.error().message;
    // There are two layers: the result says whether the argument was acceptable, and the optional
    // inside it whether an amount came at all. A null and a missing key both succeed with no
    // amount.
    return change.value() ? std::to_string(change.value()->cents) : std::string("none");
  };
  EXPECT_EQ(by_hand(R"({"change":0.015})"), "2");
  EXPECT_EQ(by_hand(R"({"change":null})"), "none");
  EXPECT_EQ(by_hand(R"({})"), "none");
  // The argument is looked up by key, so an array holds no change and 0.015 is not taken by
  // position, unlike the array form of a record.
  EXPECT_EQ(by_hand(R"([0.015])"), "none");
  EXPECT_EQ(by_hand(R"({"change":"1"})"), "Dato inválido en «change» del comando take_payment: se esperaba un número y llegó un texto");
  EXPECT_EQ(by_hand(R"({"change":-1e300})"),
            "Dato inválido en «change» del comando take_payment: el importe -1e300 supera el máximo de 999999999.99");
  // Waits for the worker thread to finish before the test's locals go out of scope.
  pool.join();
}

}  // namespace
}  // namespace mq::json
