// A number the cloud refused as taken, and the proof that the document the
// SRI holds under a number is this one.
#include <gtest/gtest.h>

#include "commands/fiscal/invoice_recovery/recovery_fixture.hpp"

namespace mq::testing {
namespace {

namespace recovery = invoice_recovery;
using fiscal_receipts::FiscalTable;

// Covers two questions about a number the cloud calls taken: whether to adopt the document,
// renumber the sale or leave it alone, and whether a candidate access key belongs to this very
// document. refused_sale stores a sale with its identity, conflict builds the cloud's refusal, and
// settle passes both to the recovery. Most tests compare table dumps from before and after,
// because an undecided outcome must leave the stored data as it was. PriorAccessKeyTest reuses
// these helpers for the second question.
class SeriesSequenceTest : public RecoveryFixture {
 protected:
  // A numbered sale the cloud refused at once: no doubt, no trace.
  void refused_sale(const std::string& id, std::int64_t number) {
    // Unlike doubtful_sale, the row is certain and no attempt marker is written.
    queue_sale(id, {.number = number, .uncertain = 0, .date = "2025-03-01"});
    exec(fmt::format("UPDATE sales SET client_local_id = 'cli-a', grand_total = 115, infofactura = NULL "
                     "WHERE local_id = '{}'", id));
    auto g = database().lock();
    // The refusal came at once, so the payload saved here is the only one that was ever sent for
    // the number.
    ASSERT_TRUE(recovery::save_recovery_identity(RequestCtx::local(), g.conn(), FiscalTable::Sales, id,
                                                 sent_payload(number), recovery::EarlierSend::CannotHaveReached)
                    .ok());
  }
  static json::Json conflict(std::int64_t number, json::Json max_claimed) {
    // The number is a JSON integer here, while the payload carries it as padded text: 42 against
    // "000000042". The highest claim is free JSON so that a test can send a wrong type.
    return json::Json{{"code", "SEQUENTIAL_CONFLICT"},
                      {"data", {{"establecimiento", "001"}, {"max_claimed_secuencial", std::move(max_claimed)},
                                {"pto_emision", "001"}, {"secuencial", number}}}};
  }
  Result<recovery::SeriesRecovery> settle(const std::string& id, std::int64_t number, const json::Json& answer) {
    // The answer goes in as raw text, as it would come from the cloud, and the snapshot is loaded
    // from what refused_sale saved.
    return recovery::recover_series_sequence(RequestCtx::local(), database(), FiscalTable::Sales, id,
                                             sent_payload(number), answer.dump(), snapshot_of(id));
  }
};

TEST_F(SeriesSequenceTest, ConflictsThatAreNotThisDocumentsAskNothing) {
  refused_sale("v1", 42);
  struct Case {
    const char* label;
    std::string sync_mode;
    json::Json answer;
  };
  // Each variant differs from a matching conflict in one detail, so that detail alone explains why
  // it is turned down.
  json::Json lower_case = conflict(42, 50);
  lower_case["code"] = "sequential_conflict";
  json::Json padded = conflict(42, 50);
  padded["code"] = "SEQUENTIAL_CONFLICT ";
  json::Json text_number = conflict(42, 50);
  text_number["data"]["secuencial"] = "42";
  json::Json other_point = conflict(42, 50);
  other_point["data"]["pto_emision"] = "002";
  // The code is compared exactly, with neither case nor blanks forgiven, and number and emission
  // point must be those of the sale. The first case is a matching conflict that only the sync mode
  // rules out.
  const Case cases[] = {
      {"cloud mode", "cloud", conflict(42, 50)}, {"lower-case code", "", lower_case},
      {"trailing blank", "", padded},           {"number as text", "", text_number},
      {"other emission point", "", other_point}, {"other number", "", conflict(41, 50)},
  };
  const std::string before = dump({"sales", "app_meta"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_meta("sync_mode", c.sync_mode);
    auto settled = settle("v1", 42, c.answer);
    ASSERT_TRUE(settled.ok()) << settled.error().message;
    EXPECT_EQ(settled->outcome, recovery::SeriesRecoveryOutcome::NotApplicable);
  }
  // The loop added this row after the first dump was taken; it has to go before the two are
  // compared.
  exec("DELETE FROM app_meta WHERE key = 'sync_mode'");
  EXPECT_EQ(dump({"sales", "app_meta"}), before);
  // These conflicts are settled from local data alone, without asking the cloud.
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(SeriesSequenceTest, AbsentNumberLiftsTheCounterAboveTheHighestClaim) {
  struct Case {
    const char* label;
    json::Json max_claimed;
    bool renumbered;
  };
  // The counter moves to one above the claim: 50 gives 51, and 42 gives 43. A claim of 41 lies
  // below the refused number and so contradicts the refusal. 999999999 has no successor that fits
  // in nine digits. A missing claim or one sent as text is not interpreted.
  const Case cases[] = {
      {"claimed above", 50, true},        {"claimed equal", 42, true},    {"claimed below", 41, false},
      {"ten digits", 999999999, false},   {"missing", nullptr, false},    {"as text", "120", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Earlier cases leave a raised counter and a retirement log behind; each case has to start
    // without them.
    exec("DELETE FROM app_meta WHERE key LIKE 'fe_next_secuencial:%' OR key LIKE 'fiscal_number_retired:%'");
    const std::string id = fmt::format("v{}", ++n);
    refused_sale(id, 42);
    json::Json answer = conflict(42, c.max_claimed);
    // conflict would send an explicit null, whereas this case needs the field to be absent.
    if (c.max_claimed.is_null()) answer["data"].erase("max_claimed_secuencial");
    // Taken after the sale is stored, so only changes made by the recovery itself can show up.
    const std::string before = dump({"sales", "app_meta"});
    auto settled = settle(id, 42, answer);
    ASSERT_TRUE(settled.ok()) << settled.error().message;
    if (!c.renumbered) {
      EXPECT_EQ(settled->outcome, recovery::SeriesRecoveryOutcome::NotApplicable);
      EXPECT_EQ(dump({"sales", "app_meta"}), before);
      continue;
    }
    EXPECT_EQ(settled->outcome, recovery::SeriesRecoveryOutcome::Renumbered);
    EXPECT_EQ(meta("fe_next_secuencial:sridata:1:2:001:001"), std::to_string(c.max_claimed.get<std::int64_t>() + 1));
    // The sale gives up 42, and the log below keeps the reason. The new number is not assigned
    // here; only the counter moves.
    EXPECT_EQ(column("sales", id, "sri_secuencial"), "NULL");
    const auto log = json::parse(meta(fmt::format("fiscal_number_retired:{}:sales:{}", kCompany, id))).value();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["reason"], "SEQUENTIAL_CONFLICT");
  }
  // This also proves that the SRI was asked, as the check fails when no recovery request was made.
  expect_recovery_requests_well_formed();
}

TEST_F(SeriesSequenceTest, TheSriHoldingThisDocumentIsAdopted) {
  refused_sale("v1", 42);
  // The fake SRI now holds exactly what the sale sent, so the conflict was caused by the document
  // itself. It is adopted under 42, although the cloud's claim of 50 would otherwise lead to
  // renumbering.
  const std::string key = sri.hold(sent_payload(42));
  auto settled = settle("v1", 42, conflict(42, 50));
  ASSERT_TRUE(settled.ok()) << settled.error().message;
  EXPECT_EQ(settled->outcome, recovery::SeriesRecoveryOutcome::Recovered);
  EXPECT_EQ(settled->answer["sri_state"], "AUTORIZADO");
  EXPECT_EQ(column("sales", "v1", "clave_acceso"), key);
  EXPECT_EQ(column("sales", "v1", "sri_secuencial"), "42");

  // Without any status the SRI's answer is unknown: nothing changes.
  refused_sale("v2", 43);
  // The reply has a key but no status, so it says neither that the document is held nor that it is
  // absent. Renumbering on such an answer could issue the same sale twice.
  sri.override_key_status(43, 2, {{"clave_acceso", key}});
  const std::string before = dump({"sales", "app_meta", "fiscal_response_receipts"});
  auto unknown = settle("v2", 43, conflict(43, 50));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "No pudimos confirmarlo con el SRI. Inténtalo de nuevo en un momento.");
  EXPECT_EQ(dump({"sales", "app_meta", "fiscal_response_receipts"}), before);
}

// Starts from a candidate access key instead of a conflict. The key is first checked locally, then
// the authorised XML is fetched by it and compared with the saved identity.
class PriorAccessKeyTest : public SeriesSequenceTest {
 protected:
  // Adds the document type and the device to the sent payload; the device id goes out again in the
  // status request.
  json::Json identity_of(std::int64_t number) {
    json::Json identity = sent_payload(number);
    identity["comprobante_type"] = "01";
    identity["device_id"] = "dev-here";
    return identity;
  }
  Result<recovery::PriorKeyResult> prior(const std::string& id, std::int64_t number, const std::string& key) {
    return recovery::recover_prior_access_key(RequestCtx::local(), database(), FiscalTable::Sales, id,
                                              cloud.base_url(), "a.b", identity_of(number),
                                              json::Json{{"clave_acceso", key}});
  }
};

TEST_F(PriorAccessKeyTest, ABadCandidateKeyFailsBeforeAnyRequest) {
  refused_sale("v1", 42);
  const std::string key = sri.hold(sent_payload(42));
  std::string wrong_digit = key;
  // Index 48 is the last of the key's 49 digits, the check digit. Adding one modulo 10 always
  // changes it (9 becomes 0) and leaves the rest of the key intact.
  wrong_digit[48] = static_cast<char>('0' + (key[48] - '0' + 1) % 10);
  // A well-formed key with a correct check digit, but for number 43, so only the comparison with
  // the sale's number can reject it.
  const std::string other_number = FakeSri::access_key("01/03/2025", "01", "0990000000001", 2, "001", "001", 43);
  for (const std::string& bad : {key.substr(0, 48), wrong_digit, other_number}) {
    SCOPED_TRACE(bad);
    auto found = prior("v1", 42, bad);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message, "No pudimos consultar al SRI ahora. Inténtalo más tarde.");
  }
  // Each bad key was turned down before anything was sent.
  EXPECT_TRUE(cloud.requests().empty());
  // The fake's keys carry the check digit an independent generator computes.
  EXPECT_EQ(sri_access_keys({"01032025 01 0990000000001 2 001 001 42"}).at(0), key);
}

TEST_F(PriorAccessKeyTest, TheAuthorisedXmlMustProveTheDocument) {
  using Mutation = std::function<std::string(std::string)>;
  auto replace = [](std::string from, std::string to) -> Mutation {
    // Captures both texts by value because the returned function outlives this call. Only the
    // first match is replaced, and an XML without the text passes through unchanged.
    return [from, to](std::string xml) {
      const auto at = xml.find(from);
      if (at != std::string::npos) xml.replace(at, from.size(), to);
      return xml;
    };
  };
  struct Case {
    const char* label;
    Mutation mutation;
    bool content_proven;
    recovery::PriorKeyFinding finding;
  };
  // Amounts are compared as numbers, so 115 matches 115.00, and blanks inside the number are
  // ignored. A total of 116.00 means another document only if the saved content is proven;
  // otherwise the difference may come from the saved side, and the result stays inconclusive. A
  // different issuer, a missing discount or unreadable XML also decides nothing.
  const Case cases[] = {
      {"as sent", nullptr, true, recovery::PriorKeyFinding::Recovered},
      {"total written with cents", replace("<importeTotal>115.00<", "<importeTotal>115<"), true,
       recovery::PriorKeyFinding::Recovered},
      {"spaced number", replace("<secuencial>000000042<", "<secuencial> 000 000 042 <"), true,
       recovery::PriorKeyFinding::Recovered},
      {"other total, proven", replace("<importeTotal>115.00<", "<importeTotal>116.00<"), true,
       recovery::PriorKeyFinding::OtherDocument},
      {"other total, unproven", replace("<importeTotal>115.00<", "<importeTotal>116.00<"), false,
       recovery::PriorKeyFinding::Inconclusive},
      {"other line count", replace("<detalle>", "<otro>"), true, recovery::PriorKeyFinding::Inconclusive},
      {"other issuer", replace("<ruc>0990000000001<", "<ruc>0990000000002<"), true,
       recovery::PriorKeyFinding::Inconclusive},
      {"no discount", replace("<totalDescuento>0.00</totalDescuento>", ""), true,
       recovery::PriorKeyFinding::Inconclusive},
      {"not XML", [](std::string) { return std::string("<factura>"); }, true,
       recovery::PriorKeyFinding::Inconclusive},
  };
  refused_sale("v1", 42);
  const std::string key = sri.hold(sent_payload(42));
  const std::string stored_key = recovery::recovery_identity_key(kCompany, FiscalTable::Sales, "v1");
  const std::string proven = meta(stored_key);
  json::Json unproven = json::parse(proven).value();
  // Clears just this flag, so the two cases with the other total differ in nothing else.
  unproven["content_proven"] = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sri.mutate_xml(c.mutation);
    // Written anew for each case, so an unproven identity does not carry over into the next one.
    set_meta(stored_key, c.content_proven ? proven : unproven.dump());
    const std::string before = dump({"sales", "app_meta", "fiscal_response_receipts"});
    auto found = prior("v1", 42, key);
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(found->finding, c.finding);
    if (c.finding == recovery::PriorKeyFinding::Recovered) {
      EXPECT_EQ(found->answer["clave_acceso"], key);
      EXPECT_EQ(found->answer["recovered_prior_key"], true);
    }
    // Holds for a recovered document too: the call only reports its finding and answer, and
    // storing them is left to the caller.
    EXPECT_EQ(dump({"sales", "app_meta", "fiscal_response_receipts"}), before);
  }
  const auto asked = cloud.requests("POST", "/invoice/status");
  ASSERT_FALSE(asked.empty());
  // The exact body shows that the lookup sends nothing but the environment, the key and the
  // device, and none of the invoice's content.
  EXPECT_EQ(asked[0].body, json::Json({{"ambiente", 2}, {"clave_acceso", key}, {"device_id", "dev-here"}}).dump());
  expect_recovery_requests_well_formed();
}

}  // namespace
}  // namespace mq::testing
