// What one acknowledgement sends and what its answer leaves stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/company/sales_channels/sales_channels.hpp"
#include "commands/sync/sales_channel_handoff/handoff_fixture.hpp"
#include "core/db/database.hpp"

namespace mq::testing {
namespace {

using Texts = std::vector<std::string>;

// Calls acknowledge_adoption_phases directly, with a hand-built AdoptionAck, and looks at both
// ends: the requests the fake cloud recorded and the channel_ rows left in app_meta. Those rows
// carry state from one call to the next, since a phase with a stored marker is not sent again
// unless its diagnostics are due. A test that wants a phase sent twice must delete the markers,
// set diagnostics_due or have the earlier attempt fail. Replies scripted for one use stand in for
// the fixture's default answer, an empty JSON object with status 200.
class AdoptionAckTest : public HandoffFixture {
 protected:
  // The frontier is deliberately out of alphabetical order and the warehouse id negative, so the
  // body check can show that both travel unchanged. An empty base_url means the fake cloud's own
  // address. diagnostics_due is left at its default, which the skipping test relies on.
  sales_channel_handoff::AdoptionAck ack(std::string base_url = "") {
    sales_channel_handoff::AdoptionAck out;
    out.request_id = "req-9";
    out.warehouse_id = -2;
    out.pending = change("req-9");
    out.device_id = kHandoffDevice;
    out.frontier = {"evt-b", "evt-a"};
    out.diagnostics = json::Json::parse(R"({"total":0,"truncated":false,"operations":[]})");
    out.fingerprint = "f1";
    out.base_url = base_url.empty() ? cloud.base_url() : base_url;
    out.token = kHandoffToken;
    return out;
  }
  // Turns the result into a text, "" for success, so a test can compare outcome and message in one
  // step.
  std::string acknowledge(const Texts& phases, const sales_channel_handoff::AdoptionAck& a) {
    auto done =
        sales_channel_handoff::acknowledge_adoption_phases(RequestCtx::local(), database(), session(), phases, a);
    return done.ok() ? "" : done.error().message;
  }
  // The pattern takes in diagnostics rows as well as phase markers, so a confirmed "prepared" adds
  // two rows and any other phase used here adds one. The size checks below count on that. The
  // sales_channels row does not start with channel_ and stays out.
  Texts stored_markers() {
    return dump("SELECT key || '=' || value || '@' || updated_at FROM app_meta WHERE key LIKE 'channel_%' "
                "ORDER BY key");
  }
};

TEST_F(AdoptionAckTest, TheRequestCarriesItsHeadersAndASortedCompactBody) {
  EXPECT_EQ(acknowledge({"prepared", "drained"}, ack()), "");
  const auto sent = cloud.requests("POST", "/sales-channel/ack");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/api/desktop-sync/v1/sales-channel/ack");
  EXPECT_EQ(sent[0].header("authorization"), std::string("Bearer ") + kHandoffToken);
  EXPECT_EQ(sent[0].header("x-device-id"), kHandoffDevice);
  EXPECT_EQ(sent[0].header("x-sales-channel-version"), "1");
  EXPECT_EQ(sent[0].header_count("x-sales-channel-version"), 1u);
  // The body is compared as text because key order and spacing are part of what is tested. Object
  // keys come out sorted, even inside diagnostics, which was written with "total" first; the
  // frontier array keeps its own order, evt-b before evt-a.
  EXPECT_EQ(sent[0].body,
            std::string(R"({"capability_version":1,"device_id":")") + kHandoffDevice +
                R"(","diagnostics":{"operations":[],"total":0,"truncated":false},"expected_revision":4,)"
                R"("frontier":["evt-b","evt-a"],"phase":"prepared","request_id":"req-9","warehouse_id":-2})");
  // Same request without the diagnostics member, which goes with "prepared" alone.
  EXPECT_EQ(sent[1].body, std::string(R"({"capability_version":1,"device_id":")") + kHandoffDevice +
                              R"(","expected_revision":4,"frontier":["evt-b","evt-a"],"phase":"drained",)"
                              R"("request_id":"req-9","warehouse_id":-2})");
  // The diagnostics row holds the fingerprint, not the diagnostics, and its time is what a later
  // run measures from.
  EXPECT_EQ(stored_markers(),
            (Texts{"channel_ack:req-9:drained=1@2026-02-10T09:00:00+00:00",
                   "channel_ack:req-9:prepared=1@2026-02-10T09:00:00+00:00",
                   "channel_diagnostics:req-9=f1@2026-02-10T09:00:00+00:00"}));
}

TEST_F(AdoptionAckTest, ConfirmedPhasesAreSkippedAndPreparedIsResentWhileDue) {
  EXPECT_EQ(acknowledge({"prepared"}, ack()), "");
  set_clock(5);
  auto again = ack();
  // A new fingerprint does not cause a resend by itself at this level: with diagnostics_due still
  // false, "prepared" is skipped and the one new request is "drained".
  again.fingerprint = "f2";
  EXPECT_EQ(acknowledge({"prepared", "drained"}, again), "");
  auto sent = cloud.requests("POST", "/sales-channel/ack");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].json()["phase"], "drained");
  EXPECT_FALSE(sent[1].json().contains("diagnostics"));

  // The flag overrides the marker for "prepared" but not for "drained", which stays confirmed, so
  // the total rises by one. The stored fingerprint and time then move to f2 and 09:00:06.
  again.diagnostics_due = true;
  set_clock(6);
  EXPECT_EQ(acknowledge({"prepared", "drained"}, again), "");
  sent = cloud.requests("POST", "/sales-channel/ack");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].json()["phase"], "prepared");
  EXPECT_EQ(dump("SELECT value || '@' || updated_at FROM app_meta WHERE key='channel_diagnostics:req-9'"),
            (Texts{"f2@2026-02-10T09:00:06+00:00"}));
}

TEST_F(AdoptionAckTest, BaseAddressesWithTrailingSlashesGiveOneSlash) {
  for (const std::string tail : {"/", "//"}) {
    SCOPED_TRACE(tail);
    // Without this the second pass would find "drained" confirmed and send nothing, and the check
    // would look at the first pass's request again.
    run_sql("DELETE FROM app_meta WHERE key LIKE 'channel_%'");
    EXPECT_EQ(acknowledge({"drained"}, ack(cloud.base_url() + tail)), "");
    EXPECT_EQ(cloud.requests().back().target, "/api/desktop-sync/v1/sales-channel/ack");
  }
}

TEST_F(AdoptionAckTest, AChangeWithoutExpectedRevisionSendsNull) {
  auto a = ack();
  // Contains and is_null are both checked below: the member has to be present with a null value,
  // not left out.
  a.pending.erase("expected_revision");
  EXPECT_EQ(acknowledge({"drained"}, a), "");
  const auto body = cloud.requests("POST", "/sales-channel/ack").at(0).json();
  ASSERT_TRUE(body.contains("expected_revision"));
  EXPECT_TRUE(body["expected_revision"].is_null());
}

TEST_F(AdoptionAckTest, TheAnswerIsStoredWithTheMarkersOrNothingIs) {
  store_channels(channels(json::Json::array({entry(5, nullptr)})));
  const auto stored_config = [&] { return dump("SELECT value FROM app_meta WHERE key='sales_channels'"); };
  // The stored configuration has revision 3 from the fixture; the answers below carry 2 and then 9
  // to fall on either side of it.
  const Texts before = stored_config();

  json::Json older = json::Json::object();
  older["sales_channels"] = channels(json::Json::array());
  older["sales_channels"]["revision"] = 2;
  cloud.script("POST", "/sales-channel/ack", FakeReply::json(200, older).times(1));
  // An older revision is no error: the call succeeds and the marker is written, while the
  // configuration stays as it was.
  EXPECT_EQ(acknowledge({"drained"}, ack()), "");
  EXPECT_EQ(stored_config(), before) << "an older configuration is not taken";
  EXPECT_EQ(stored_markers().size(), 1u);

  json::Json newer = json::Json::object();
  newer["sales_channels"] = channels(json::Json::array());
  newer["sales_channels"]["revision"] = 9;
  cloud.script("POST", "/sales-channel/ack", FakeReply::json(200, newer).times(1));
  EXPECT_EQ(acknowledge({"installed"}, ack()), "");
  EXPECT_NE(stored_config(), before);
  // One marker for "drained" and one for "installed"; neither phase writes a diagnostics row.
  EXPECT_EQ(stored_markers().size(), 2u);

  json::Json null_channels = json::Json::object();
  // A null sales_channels is rejected, whereas an answer without the member is fine, as the
  // default empty object shows.
  null_channels["sales_channels"] = nullptr;
  cloud.script("POST", "/sales-channel/ack", FakeReply::json(200, null_channels).times(1));
  EXPECT_EQ(acknowledge({"prepared"}, ack()), "Configuración de canales inválida.");
  // Success would have made this 4, since "prepared" writes its marker and the diagnostics row.
  EXPECT_EQ(stored_markers().size(), 2u) << "neither the marker nor the diagnostics";
}

TEST_F(AdoptionAckTest, ARefusalEndsTheCallWithTheCloudsReasonAndWritesNoMarker) {
  struct Case {
    const char* label;
    FakeReply reply;
    // Left empty when some error is required but its wording is not fixed.
    std::string error;
  };
  // The cloud's message is used when it is a text with something visible in it. A number, an HTML
  // page or a text of zero-width characters and a blank falls back to the standard sentence, and
  // the HTTP status is appended either way.
  const Case cases[] = {
      {"409 with a message", FakeReply::json(409, json::Json::parse(R"({"message":"Revisión vencida"})")),
       "Revisión vencida (HTTP 409, conflicto)"},
      {"500 with HTML", FakeReply::text(500, "<html>caído</html>", "text/html"),
       "No se pudo confirmar el cambio. Se reintentará al conectar. (HTTP 500, error interno del servidor)"},
      {"message not text", FakeReply::json(422, json::Json::parse(R"({"message":7})")),
       "No se pudo confirmar el cambio. Se reintentará al conectar. (HTTP 422, datos no aceptados)"},
      {"message of zero-width characters", FakeReply::json(409, json::Json::parse("{\"message\":\"\u200b\ufeff \"}")),
       "No se pudo confirmar el cambio. Se reintentará al conectar. (HTTP 409, conflicto)"},
      {"2xx that is not JSON", FakeReply::text(200, "ok"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cloud.script("POST", "/sales-channel/ack", c.reply.times(1));
    // Two phases are asked for each time. As no case leaves a marker, the next one starts again at
    // "prepared" without any clean-up.
    const std::string error = acknowledge({"prepared", "drained"}, ack());
    if (c.error.empty()) {
      EXPECT_NE(error, "");
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(stored_markers().empty());
  }
  // Five calls with two phases each give five requests, not ten, so "drained" was never tried
  // after "prepared" failed.
  EXPECT_EQ(cloud.requests("POST", "/sales-channel/ack").size(), std::size(cases))
      << "a failure ends the remaining phases";
  // Here no answer arrives at all, unlike the cases above, and still nothing is stored.
  const std::string unreachable = acknowledge({"drained"}, ack(FakeCloud::refused_base_url()));
  EXPECT_NE(unreachable, "");
  EXPECT_TRUE(stored_markers().empty());
}

}  // namespace
}  // namespace mq::testing
