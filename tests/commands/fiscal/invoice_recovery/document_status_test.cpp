// Settling an invoice in doubt against the fake cloud's SRI: what is asked,
// what each answer does to the sale, and what a change while the cloud is
// asked prevents.
#include <gtest/gtest.h>

#include <thread>

#include "commands/fiscal/invoice_recovery/recovery_fixture.hpp"

namespace mq::testing {
namespace {

using namespace std::chrono_literals;

class DocumentStatusTest : public RecoveryFixture {};

constexpr const char* kWaitSentence = "Aún no podemos confirmarlo. Vuelve a consultar más tarde.";
constexpr const char* kCannotAsk = "No pudimos consultar al SRI ahora. Inténtalo más tarde.";

// Takes one doubtful sale per case through a recovery and checks which environments were asked, in
// what order, and what became of the sale. An identity saved before sending is asked about in
// environment 2 alone. One saved after a possible delivery is also asked about in 1, and a sale
// without an identity starts from the issuer's own setting.
TEST_F(DocumentStatusTest, OutcomesAgainstTheSri) {
  struct Case {
    const char* label;
    Saved saved;
    std::chrono::seconds attempt_age;
    std::optional<std::string> held_total;  // what the SRI holds under the number
    std::optional<int> cloud_status;        // a refused key-status request
    std::string status_or_error;
    std::vector<int> environments_asked;
  };
  // The first two cases lie on either side of the one-day limit: 86,370 seconds is too early,
  // 86,400 is enough. A different total under the same number leads to a new number when the saved
  // content is proven; without that proof the sale is kept and support is named.
  const Case cases[] = {
      {"not a day yet", Saved::AfterPossibleDelivery, 86400s - 30s, std::nullopt, std::nullopt, "WAIT", {2, 1}},
      {"exactly a day", Saved::AfterPossibleDelivery, 86400s, std::nullopt, std::nullopt, "ABSENT", {2, 1}},
      {"same content", Saved::BeforeSending, 3600s, "115.00", std::nullopt, "recovered", {2}},
      {"proven other total", Saved::BeforeSending, 3600s, "200.00", std::nullopt, "RENUMBERED", {2}},
      {"unproven other total", Saved::AfterPossibleDelivery, 3600s, "200.00", std::nullopt,
       "No pudimos completar la recuperación. Conservamos el comprobante. Contacta a soporte.", {2, 1}},
      {"no identity, other total", Saved::Never, 3600s, "200.00", std::nullopt,
       "No pudimos completar la recuperación. Conservamos el comprobante. Contacta a soporte.", {1, 2}},
      {"path unknown", Saved::BeforeSending, 3600s, std::nullopt, 404,
       "Esta versión de la nube aún no permite esta consulta.", {2}},
      {"method refused", Saved::AfterPossibleDelivery, 3600s, std::nullopt, 405,
       "Esta versión de la nube aún no permite esta consulta.", {2, 1}},
      {"forbidden", Saved::BeforeSending, 3600s, std::nullopt, 403, kCannotAsk, {2}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("v{}", ++n);
    const std::int64_t number = 40 + n;
    doubtful_sale(id, number, c.saved, before_now(c.attempt_age));
    // Setting the issuer to 1 makes the expected order {1, 2} differ from that of a saved
    // identity, which shows where the first environment came from.
    if (c.saved == Saved::Never) exec("UPDATE issuers_local SET invoice_environment = 1");
    std::string key;
    if (c.held_total) key = sri.hold(sent_payload(number, *c.held_total));
    // The refusal is scripted once per expected request, so a case that asks two environments gets
    // the same status both times.
    if (c.cloud_status) cloud.script("POST", "/invoice/key-status", FakeReply::status(*c.cloud_status).times(static_cast<int>(c.environments_asked.size())));
    // The fake cloud keeps the requests of earlier cases, so this count marks where the current
    // case begins.
    const auto asked_before = cloud.requests("POST", "/invoice/key-status").size();
    // Taken after the setup and before the recovery, so any difference later is the recovery's own
    // doing. The issuer table is not part of it, which lets the environment be restored before the
    // comparison.
    const std::string before = dump({"sales", "app_meta", "fiscal_response_receipts"});

    auto result = recover(id);

    const auto asked = cloud.requests("POST", "/invoice/key-status");
    std::vector<int> environments;
    for (std::size_t i = asked_before; i < asked.size(); ++i) {
      environments.push_back(asked[i].json()["ambiente"].get<int>());
      // A saved identity sends the number as nine-digit text, for example "000000043" for the
      // third case; without one the sale's plain number is sent.
      EXPECT_EQ(asked[i].json()["secuencial"], c.saved == Saved::Never ? json::Json(number)
                                                                        : json::Json(fmt::format("{:09}", number)));
    }
    EXPECT_EQ(environments, c.environments_asked);
    // Later cases use the same issuer row and expect environment 2.
    if (c.saved == Saved::Never) exec("UPDATE issuers_local SET invoice_environment = 2");
    const std::string status = c.status_or_error;
    if (status == "WAIT") {
      ASSERT_TRUE(result.ok()) << result.error().message;
      // The attempt is 86,370 seconds old, which leaves 30 seconds; the message rounds that up to
      // one minute.
      EXPECT_EQ(result->dump(), json::Json({{"recovery_message", std::string(kWaitSentence) + " Faltan 1 minutos."},
                                            {"recovery_status", "WAIT"},
                                            {"retry_after_seconds", 30}})
                                    .dump());
      EXPECT_EQ(dump({"sales", "app_meta", "fiscal_response_receipts"}), before);
    } else if (status == "ABSENT") {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ((*result)["recovery_status"], "ABSENT");
      EXPECT_EQ((*result)["recovery_message"], "Ya puedes volver a intentarlo o eliminarlo.");
      // An absent document keeps its number and its reservation. What goes is the doubt, the
      // attempt count and the durable attempt marker, so the sale can be sent again under the same
      // number.
      EXPECT_EQ(column("sales", id, "sri_secuencial"), std::to_string(number));
      EXPECT_EQ(column("sales", id, "sri_secuencial_reserved"), "1");
      EXPECT_EQ(column("sales", id, "sri_transmit_uncertain"), "0");
      EXPECT_EQ(column("sales", id, "sri_attempts"), "0");
      EXPECT_EQ(meta(fmt::format("fiscal_invoice_attempt:{}:{}", kCompany, id)), "<absent>");
    } else if (status == "recovered") {
      ASSERT_TRUE(result.ok()) << result.error().message;
      // The key must be the one the fake SRI holds, which shows that the existing authorisation
      // was adopted.
      EXPECT_EQ((*result)["clave_acceso"], key);
      EXPECT_EQ((*result)["recovered_prior_key"], true);
      EXPECT_EQ((*result)["sri_state"], "AUTORIZADO");
      EXPECT_EQ(column("sales", id, "clave_acceso"), key);
      EXPECT_EQ(column("sales", id, "sri_secuencial"), std::to_string(number));
      EXPECT_EQ(column("sales", id, "sri_state"), "AUTORIZADO");
    } else if (status == "RENUMBERED") {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result->dump(), json::Json({{"recovery_message", "Otra computadora ya usó ese número. Usamos uno nuevo."},
                                            {"recovery_status", "RENUMBERED"}})
                                    .dump());
      EXPECT_NE(column("sales", id, "sri_secuencial"), std::to_string(number));
      // The number given up is kept in a log in app_meta, as a number and not as padded text.
      const auto log = json::parse(meta(fmt::format("fiscal_number_retired:{}:sales:{}", kCompany, id))).value();
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0]["secuencial"], number);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, status);
      EXPECT_EQ(dump({"sales", "app_meta", "fiscal_response_receipts"}), before);
    }
  }
  expect_recovery_requests_well_formed();
}

// Two records can hold the time of the last attempt: the sale's own column and a marker in
// app_meta. The wait runs from the later of them, and an unreadable one prevents release however
// old the other is.
TEST_F(DocumentStatusTest, WaitCountsFromTheLaterReadableAttempt) {
  struct Case {
    const char* label;
    std::optional<std::string> last_attempt;
    std::optional<std::string> durable_attempt;
    json::Json retry_after;
    std::string message;
  };
  // With no time at all there is nothing to count from, so the delay is null. In the second case
  // the readable time is 30 hours old, so the delay is 0, yet the answer remains WAIT. In the
  // third, 86,400 - 3,600 leaves 82,800 seconds, or 1,380 minutes.
  const Case cases[] = {
      {"no attempt time", std::nullopt, std::nullopt, nullptr, kWaitSentence},
      {"unreadable last attempt blocks the day", "ayer", before_now(30h), 0, kWaitSentence},
      {"an hour ago", before_now(1h), before_now(2h), 82800, std::string(kWaitSentence) + " Faltan 1380 minutos."},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string id = fmt::format("w{}", ++n);
    doubtful_sale(id, 60 + n, Saved::AfterPossibleDelivery, std::nullopt);
    // Written directly so that the column can hold text that is not a time, and so that it can
    // differ from the durable marker.
    exec(fmt::format("UPDATE sales SET sri_last_attempt_at = {} WHERE local_id = '{}'", sql_of(c.last_attempt), id));
    if (c.durable_attempt) set_meta(fmt::format("fiscal_invoice_attempt:{}:{}", kCompany, id), *c.durable_attempt);
    auto result = recover(id);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ((*result)["recovery_status"], "WAIT");
    EXPECT_EQ((*result)["retry_after_seconds"], c.retry_after);
    EXPECT_EQ((*result)["recovery_message"], c.message);
  }
}

TEST_F(DocumentStatusTest, DocumentsThatCannotBeAsked) {
  struct Case {
    const char* label;
    std::string change;
    std::string error;
  };
  // The first case clears both the flag and the marker, leaving no doubt to settle. In the third,
  // the sale moves to 46 while its saved identity still says 45.
  const Case cases[] = {
      {"settled, no marker", "UPDATE sales SET sri_transmit_uncertain = 0; DELETE FROM app_meta WHERE key LIKE "
                             "'fiscal_invoice_attempt:%'",
       "Esta venta aún no tiene clave de acceso. Emítela primero con 'Facturar'."},
      {"two-byte establishment", "UPDATE sales SET establecimiento_code = '01'", kCannotAsk},
      {"identity of another number", "UPDATE sales SET sri_secuencial = 46", kCannotAsk},
      {"no token", "DELETE FROM app_meta WHERE key = 'cloud_access_token'", kCannotAsk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    exec("DELETE FROM sales WHERE local_id = 'x1'");
    doubtful_sale("x1", 45, Saved::BeforeSending, before_now(1h));
    exec(c.change);
    const std::string before = dump({"sales", "app_meta", "fiscal_response_receipts"});
    auto result = recover("x1");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(dump({"sales", "app_meta", "fiscal_response_receipts"}), before);
    // Puts back the token that the last case deletes; for the others it changes nothing that
    // matters.
    set_meta("cloud_access_token", "a.b");
  }
  // Checked once after the loop, so it covers the four cases together: each was refused before a
  // request went out.
  EXPECT_TRUE(cloud.requests("POST", "/invoice/key-status").empty());
}

TEST_F(DocumentStatusTest, BuyerEditedWhileTheSriIsAskedWritesNothing) {
  // At 48 hours the attempt is past the one-day limit, so age cannot be the reason for the refusal
  // below.
  doubtful_sale("v1", 45, Saved::BeforeSending, before_now(48h));
  cloud.script("POST", "/invoice/key-status", FakeReply::json(200, {{"success", true}, {"data", {{"status", "ABSENT"}}}})
                                                  .held());
  // The thread fills this in, so it must not be read before the join.
  std::optional<Result<json::Json>> result;
  std::thread recovery([&] { result.emplace(recover("v1")); });
  // The request has arrived but its reply is held back. The edit therefore falls between the
  // recovery's first reading of the sale and the answer.
  ASSERT_TRUE(cloud.wait_for_requests(1));
  exec("UPDATE sales SET client_local_id = 'cli-b' WHERE local_id = 'v1'");
  // Taken after the edit, so equality at the end proves two things: the recovery wrote nothing and
  // the new buyer was kept.
  const std::string edited = dump({"sales", "app_meta", "fiscal_response_receipts"});
  // Must come before the join, because the other thread is still waiting for the held reply.
  cloud.release();
  recovery.join();
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().message, kCannotAsk);
  EXPECT_EQ(dump({"sales", "app_meta", "fiscal_response_receipts"}), edited);
}

}  // namespace
}  // namespace mq::testing
