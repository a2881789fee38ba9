// The page's realtime channel: its context from the cloud's status answer,
// the private-channel authorisation, the readiness notice and the print
// acknowledgement, against the fake cloud.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "commands/restaurant/print_station/station_fixture.hpp"
#include "support/failing_statement.hpp"
#include "support/python_json.hpp"

namespace mq::testing {
namespace {

// Reads the context through ok(), so a case that uses settings() also shows that the command
// succeeded.
class RealtimeContextTest : public StationFixture {
 protected:
  // Joins the five channel settings with dump(), which keeps the quotes on text and writes null
  // for a null. A numeric port shows as 6001 and a textual one as "6001", so one string comparison
  // checks type as well as value.
  std::string settings() {
    const json::Json c = ok("get_realtime_context");
    return fmt::format("{} {} {} {} {}", c["reverb_key"].dump(), c["reverb_kitchen_key"].dump(),
                       c["reverb_host"].dump(), c["reverb_port"].dump(), c["reverb_scheme"].dump());
  }
};

TEST_F(RealtimeContextTest, TheContextCarriesTheStationAndTheChannelSettings) {
  // The added slash must come back unchanged in base_url, although the request to /status still
  // has to reach its script.
  set_base_url(cloud.base_url() + "/");
  // The values go into SQL as written, so text carries its own quotes. The row's device is
  // 'dev-z', yet the context below expects kDeviceId: the device comes from this desktop, not from
  // the station row.
  set_current_station("1", "4", "'dev-z'", "'EST-4'");
  cloud.script("GET", "/status",
               FakeReply::json(200, {{"reverb", {{"key", "k1"}, {"kitchen_key", "k2"}, {"host", "ws.example"},
                                                 {"port", 6001}, {"scheme", "https"}}}}));
  // The answer is compared as text, which fixes the order of the keys and keeps 6001 a number.
  EXPECT_EQ(call("get_realtime_context").json,
            fmt::format(R"({{"token":"{}","base_url":"{}/","device_id":"{}","codigo_estacion":"EST-4",)"
                        R"("empresa_id":1,"warehouse_id":4,"reverb_key":"k1","reverb_kitchen_key":"k2",)"
                        R"("reverb_host":"ws.example","reverb_port":6001,"reverb_scheme":"https"}})",
                        kCloudToken, cloud.base_url(), kDeviceId));
  ASSERT_EQ(cloud.requests().size(), 1u);
  EXPECT_EQ(cloud.requests()[0].header("authorization"), std::string("Bearer ") + kCloudToken);

  // Another company's station is not this session's.
  set_current_station("2", "4", "'dev-z'", "'EST-4'");
  // The row now belongs to company 2 while the session is company 1's. Station code and warehouse
  // turn null, but empresa_id stays 1 because it is the session's and not the row's.
  const json::Json other = ok("get_realtime_context");
  EXPECT_EQ(other["codigo_estacion"], nullptr);
  EXPECT_EQ(other["warehouse_id"], nullptr);
  EXPECT_EQ(other["empresa_id"], 1);
}

// The station and company decide the channels the page joins: a read that
// fails is an error, not a context without a station.
TEST_F(RealtimeContextTest, AnUnreadableStationIsAnError) {
  set_current_station("1", "4", "'dev-z'", "'EST-4'");
  cloud.script("GET", "/status", FakeReply::json(200, {{"ok", true}}));
  // Only the reads of this one column fail, until allow_reads() lifts the refusal.
  fail_reads_of("client_printer_config_local", "codigo_estacion");
  const std::string answer = refused("get_realtime_context");
  allow_reads();
  EXPECT_EQ(answer,
            "Error leyendo la estación de impresión: la base de datos no autorizó la operación.");
  // No request went out: the station is read before the cloud is asked, so a database fault ends
  // the command early.
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(RealtimeContextTest, UnusableStatusAnswersLeaveTheSettingsNull) {
  struct Case { const char* label; FakeReply reply; const char* settings; };
  // Each field is judged on its own. In the first case 6001.0 is not an integer, so the port alone
  // becomes null while key, host and scheme are kept. An answer that is unusable as a whole gives
  // five nulls.
  const Case cases[] = {
      {"port with a fraction",
       FakeReply::text(200, R"({"reverb":{"key":"k","kitchen_key":"kk","host":"h","port":6001.0,"scheme":"wss"}})",
                       "application/json"),
       R"("k" "kk" "h" null "wss")"},
      {"port as text", FakeReply::json(200, {{"reverb", {{"key", "k"}, {"host", "h"}, {"port", "6001"}}}}),
       R"("k" null "h" null null)"},
      {"no reverb", FakeReply::json(200, {{"ok", true}}), "null null null null null"},
      {"reverb null", FakeReply::json(200, {{"reverb", nullptr}}), "null null null null null"},
      {"401", FakeReply::json(401, {{"message", "Unauthenticated."}}), "null null null null null"},
      {"no JSON", FakeReply::text(200, "<html>"), "null null null null null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // With times(1) each reply is used up by its own case, so the next case does not meet the
    // previous one's answer.
    cloud.script("GET", "/status", c.reply.times(1));
    EXPECT_EQ(settings(), c.settings);
  }
}

TEST_F(RealtimeContextTest, NoTokenOrNoCloudIsAnError) {
  // A cloud that cannot be reached is an error, unlike a 401 or an unreadable body, which only
  // leave the settings null. Just the start of the sentence is compared, by rfind(..., 0) == 0, as
  // the rest depends on the connection fault.
  set_base_url(FakeCloud::refused_base_url());
  EXPECT_EQ(refused("get_realtime_context").rfind("Error de conexión: ", 0), 0u);
  EXPECT_EQ(refused("authorize_realtime_channel", {{"socketId", "1.2"}, {"channelName", "c"}, {"kitchen", false}})
                .rfind("Error de conexión: ", 0),
            0u);
  // The address still refuses connections here, so getting the session's sentence instead of the
  // connection's shows that the token is checked first.
  forget_cloud_token();
  EXPECT_EQ(refused("get_realtime_context"), "Sin sesión en la nube");
  EXPECT_EQ(refused("authorize_realtime_channel", {{"socketId", "1.2"}, {"channelName", "c"}, {"kitchen", true}}),
            "Sin sesión en la nube");
}

TEST_F(RealtimeContextTest, TheChannelAuthorisationIsForwardedAsAForm) {
  // channel_data holds JSON inside a string, with escaped quotes. The page must receive this text
  // exactly as the cloud wrote it.
  const std::string answer = R"({"auth":"key:sig","channel_data":"{\"user_id\":7}"})";
  cloud.script("POST", "/broadcasting/reverb-kitchen-auth", FakeReply::text(200, answer, "application/json"));
  cloud.script("POST", "/broadcasting/reverb-auth", FakeReply::text(200, answer, "application/json"));
  // Each special character here has a meaning in a form or needs encoding. Sent raw, the & would
  // end channel_name at "private-bodega.3" and start a second field x, and the + would be read as
  // a space.
  const std::string channel = "private-bodega.3&x=y ñ+%";
  // The flag alone picks the path: true goes to the kitchen authorisation, false to the ordinary
  // one.
  for (const bool kitchen : {true, false}) {
    SCOPED_TRACE(kitchen);
    EXPECT_EQ(call("authorize_realtime_channel", {{"socketId", "123.456"}, {"channelName", channel}, {"kitchen", kitchen}})
                  .json,
              answer);
    const RecordedRequest sent = cloud.requests().back();
    EXPECT_EQ(sent.path, kitchen ? "/broadcasting/reverb-kitchen-auth" : "/broadcasting/reverb-auth");
    EXPECT_EQ(sent.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(sent.header("accept"), "application/json");
    const auto scratch = home().path() / "form.txt";
    // The stream is a temporary, closed at the end of this statement, so the body is on disk
    // before Python opens it. The second round truncates the file and writes it anew.
    std::ofstream(scratch, std::ios::binary) << sent.body;
    // Python decodes the form independently of the code under test. strict_parsing makes a
    // malformed field an error, and parse_qsl keeps the fields as an ordered list, so a repeated
    // or extra one would show.
    EXPECT_EQ(command_output("/usr/bin/python3 -c 'import json,sys,urllib.parse; sys.stdout.write(json.dumps("
                             "urllib.parse.parse_qsl(open(sys.argv[1]).read(), strict_parsing=True), "
                             "ensure_ascii=False))' '" +
                             scratch.string() + "'"),
              R"([["socket_id", "123.456"], ["channel_name", "private-bodega.3&x=y ñ+%"]])");
  }
}

TEST_F(RealtimeContextTest, RefusedAuthorisationsNameTheChannel) {
  // The three replies are used in the order scripted: 403, 500, then a 200 that is not JSON. The
  // long body of the 403 must not reach the message, which the exact comparison below checks.
  cloud.script("POST", "/broadcasting/reverb-auth", FakeReply::text(403, std::string(500, 'x')).times(1));
  cloud.script("POST", "/broadcasting/reverb-auth", FakeReply::status(500).times(1));
  cloud.script("POST", "/broadcasting/reverb-auth", FakeReply::text(200, "<html>").times(1));
  const json::Json args{{"socketId", "1.2"}, {"channelName", "private-x"}, {"kitchen", false}};
  EXPECT_EQ(refused("authorize_realtime_channel", args), "La nube rechazó la suscripción a private-x (403)");
  EXPECT_EQ(refused("authorize_realtime_channel", args), "La nube rechazó la suscripción a private-x (500)");
  EXPECT_EQ(refused("authorize_realtime_channel", args).rfind("Respuesta de autorización ilegible: ", 0), 0u);
  // Without "kitchen" the arguments are refused as invalid; the flag does not fall back to false.
  EXPECT_EQ(refused("authorize_realtime_channel", {{"socketId", "1.2"}, {"channelName", "c"}}).rfind("Dato inválido", 0),
            0u);
}

TEST_F(RealtimeContextTest, ReadinessIsToldForTheCurrentStationsWarehouse) {
  // A profile of warehouse 3 alone sends nothing: readiness depends on the current station in
  // client_printer_config_local, not on the profiles.
  add_profile(3, kDeviceId);
  EXPECT_TRUE(ok("confirm_reverb_ready").is_null());
  EXPECT_TRUE(cloud.requests().empty());

  // Company 2's row still counts here, while get_realtime_context would hide it from company 1's
  // session.
  set_current_station("2", "4", "'dev-z'");  // of any company
  cloud.script("POST", "/station/realtime-ready", FakeReply::status(204).times(1));
  cloud.script("POST", "/station/realtime-ready", FakeReply::status(500).times(1));
  EXPECT_TRUE(ok("confirm_reverb_ready").is_null());
  ASSERT_EQ(cloud.requests().size(), 1u);
  // The warehouse is the current station's 4, not the profile's 3, and the device is this
  // desktop's, not the row's 'dev-z'.
  EXPECT_EQ(cloud.requests()[0].body,
            fmt::format(R"({{"client_version":"0.3.124","device_id":"{}","transport":"reverb","warehouse_id":4}})",
                        kDeviceId));
  EXPECT_EQ(refused("confirm_reverb_ready"), "La nube rechazó la confirmación de Reverb (500)");
  set_base_url(FakeCloud::refused_base_url());
  EXPECT_EQ(refused("confirm_reverb_ready").rfind("No se pudo confirmar Reverb: ", 0), 0u);
  forget_cloud_token();
  // Without a token there is nobody to confirm to, so the answer is null rather than an error. The
  // address still refuses connections, so an attempt to send would have failed as it did just
  // above.
  EXPECT_TRUE(ok("confirm_reverb_ready").is_null());
}

// The printer's warehouse that cannot be read is the database's error, not
// "no warehouse": the page would take the station as confirmed.
TEST_F(RealtimeContextTest, AnUnreadableWarehouseRefusesTheReadiness) {
  set_current_station("2", "4", "'dev-z'");
  std::string sentence;
  {
    // The block limits the failure to this one call.
    FailingStatement failing(database(), "SELECT warehouse_id FROM client_printer_config_local WHERE id = 1");
    sentence = refused("confirm_reverb_ready");
  }
  EXPECT_EQ(sentence, std::string("Error leyendo la bodega de la impresora: ") + db::kWriteFaultMessage);
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(RealtimeContextTest, PrintAcknowledgementsAreSentOnceAndNeverFail) {
  cloud.script("POST", "/station/print-ack", FakeReply::status(200).times(1));
  cloud.script("POST", "/station/print-ack", FakeReply::status(500).times(1));
  // An event id of spaces only is dropped without a request and still answers null.
  EXPECT_TRUE(ok("ack_print_job", {{"eventId", "   "}, {"status", "printed"}}).is_null());
  EXPECT_TRUE(cloud.requests().empty());
  EXPECT_TRUE(ok("ack_print_job", {{"eventId", " ev-1 "}, {"status", "printed"}}).is_null());
  // This acknowledgement meets the scripted 500 and still succeeds.
  EXPECT_TRUE(ok("ack_print_job", {{"eventId", "ev-2"}, {"status", "failed"}, {"printerName", "Cocina"},
                                   {"error", "sin papel"}})
                  .is_null());
  const auto sent = cloud.requests("POST", "/station/print-ack");
  // Two requests for two acknowledgements: the one answered 500 is not sent again.
  ASSERT_EQ(sent.size(), 2u);
  // The id goes out with its spaces, since only a blank one is filtered. The printer name and
  // error left out of the call are sent as null, not omitted.
  EXPECT_EQ(sent[0].body, R"({"error":null,"event_id":" ev-1 ","printer_name":null,"status":"printed"})");
  EXPECT_EQ(sent[1].body, R"({"error":"sin papel","event_id":"ev-2","printer_name":"Cocina","status":"failed"})");
  set_base_url(FakeCloud::refused_base_url());
  EXPECT_TRUE(ok("ack_print_job", {{"eventId", "ev-3"}, {"status", "printed"}}).is_null());
}

}  // namespace
}  // namespace mq::testing
