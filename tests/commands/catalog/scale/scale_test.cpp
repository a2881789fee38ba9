/*
 * Runs the scale commands through the application and checks their answers, the stored settings
 * row and the events sent to the page. The port is either a pseudo-terminal, into which the test
 * writes what a scale would send, or a scripted fake that records how it was opened. A connect
 * starts a reader that reports weights and its own end through the station's event sink. The
 * fixture gathers those events under a mutex, and tests wait for a number of them before comparing
 * the whole list, so that order is checked as well.
 */
#include "commands/catalog/scale/scale.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/db/database.hpp"
#include "core/db/write_faults.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/db_test_support.hpp"
#include "startup/app.hpp"
#include "support/app_fixture.hpp"
#include "support/fake_serial_ports.hpp"
#include "support/pty_pair.hpp"
#include "support/table_dump.hpp"

namespace mq::scale {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The event list is filled through the station's sink while the test reads it, so it is touched
// only under m_events_mutex.
class ScaleTest : public mq::testing::AppFixture {
 protected:
  // The base set-up comes first because station() looks the station up in the running app. The
  // sink is in place before a test can connect, so the first event is recorded too.
  void SetUp() override {
    AppFixture::SetUp();
    // Each event is kept as one text, its name, a space and the payload's JSON, so that a whole
    // run can be compared as a list of strings.
    station().set_event_sink([this](std::string_view name, const mq::json::Json& payload) {
      std::lock_guard lock(m_events_mutex);
      m_events.push_back(std::string(name) + " " + payload.dump());
      m_events_changed.notify_all();
    });
    // Readers end only when a test ends them, unless a test says otherwise.
    station().for_test_set_timing(60s, 200ms);
  }
  // The disconnect comes while the app is still up, because a reader left over would go on calling
  // a sink that refers to this fixture. Its answer is ignored: many tests have nothing connected
  // at this point.
  void TearDown() override {
    (void)call("disconnect_scale");
    // The clock is shared by the program, so a time fixed by one test would otherwise carry over
    // into the next.
    time::for_test_set_now(std::nullopt);
    AppFixture::TearDown();
  }

  ScaleStation& station() { return *app().states.find<ScaleStation>(); }
  ScaleState& state() { return *app().states.find<ScaleState>(); }

  // Answers a copy, so the caller compares without holding the lock and a reader can go on adding.
  std::vector<std::string> events() {
    std::lock_guard lock(m_events_mutex);
    return m_events;
  }
  // The guard only keeps a broken reader from hanging the run.
  void wait_for_events(std::size_t count) {
    // Waits for at least this many events; later ones may already be there. A timeout ends only
    // this helper, and the caller's comparison of the list then fails too.
    std::unique_lock lock(m_events_mutex);
    ASSERT_TRUE(m_events_changed.wait_for(lock, 20s, [&] { return m_events.size() >= count; }))
        << "events so far: " << m_events.size();
  }

  // A rejected command carries its message as a JSON string. An unexpected success is reported and
  // answered with an empty text, so that parsing it as a string cannot throw.
  std::string rejection(const command::Answer& a) {
    EXPECT_FALSE(a.ok) << a.json;
    return a.ok ? std::string() : json::parse(a.json).get<std::string>();
  }
  json value(const command::Answer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? json::parse(a.json) : json();
  }
  std::string one(const std::string& sql) {
    auto guard = database().lock();
    return mq::testing::value(guard.conn(), sql);
  }
  void exec(const std::string& sql) {
    auto guard = database().lock();
    ASSERT_TRUE(guard.conn().exec(sql).ok()) << sql;
  }
  // A snapshot of the settings table, taken before and after a refused command to show that
  // nothing was written.
  std::vector<std::string> dump() { return mq::testing::table_dump(database(), {"scale_settings_local"}); }

  // The port commands take camelCase names, while the stored settings use snake_case, so a saved
  // settings object cannot be passed here as it is.
  static json port_args(const std::string& port, std::int64_t baud = 9600, std::int64_t data_bits = 8,
                        std::int64_t stop_bits = 1, const std::string& parity = "none") {
    return {{"port", port}, {"baudRate", baud}, {"dataBits", data_bits}, {"stopBits", stop_bits}, {"parity", parity}};
  }
  // Built with ordered_json because the events are compared as text: plain json would sort the
  // keys and put "stable" before "unit". The result looks like scale:weight
  // {"grams":1250,"unit":"kg","stable":false}.
  static std::string weight(std::int64_t grams, const char* unit, bool stable) {
    return "scale:weight " + nlohmann::ordered_json{{"grams", grams}, {"unit", unit}, {"stable", stable}}.dump();
  }
  // Dumping the text as JSON adds the quotes and escapes that the recorded payload has.
  static std::string disconnected(const std::string& why) { return "scale:disconnected " + json(why).dump(); }
  static std::string connected(const std::string& port) { return "scale:connected " + json(port).dump(); }

 private:
  std::mutex m_events_mutex;
  std::condition_variable m_events_changed;
  std::vector<std::string> m_events;
};

TEST_F(ScaleTest, SettingsAreReadAndStoredAsThePageSendsThem) {
  auto defaults = value(call("get_scale_settings"));
  EXPECT_TRUE(defaults["updated_at"].is_string());
  // The stamp depends on when the test runs, so its type is checked and it is taken out before the
  // comparison.
  defaults.erase("updated_at");
  EXPECT_EQ(defaults, json({{"port", nullptr},
                            {"baud_rate", 9600},
                            {"data_bits", 8},
                            {"stop_bits", 1},
                            {"parity", "none"},
                            {"protocol", "nci"},
                            {"transmission_mode", "continuous"},
                            {"enabled", false},
                            {"last_connected_at", nullptr}}));

  // Every value differs from its default, so a field that the save left out would show up. "Even"
  // comes back with its capital: the word is stored as sent and not normalised.
  json saved = {{"port", "/dev/ttyUSB0"}, {"baud_rate", 19200},  {"data_bits", 7},
                {"stop_bits", 2},         {"parity", "Even"},    {"protocol", "dibal"},
                {"transmission_mode", "demand"}, {"enabled", true}, {"last_connected_at", "2020-01-01 00:00:00"},
                {"updated_at", "2020-01-01 00:00:00"}};
  ASSERT_TRUE(call("save_scale_settings", {{"settings", saved}}).ok);
  auto read = value(call("get_scale_settings"));
  EXPECT_EQ(read["last_connected_at"], nullptr);           // not written by a save
  EXPECT_NE(read["updated_at"], "2020-01-01 00:00:00");    // stamped by the database
  saved.erase("last_connected_at");
  saved.erase("updated_at");
  read.erase("last_connected_at");
  read.erase("updated_at");
  EXPECT_EQ(read, saved);

  // The port may be missing from the settings and is then stored as NULL. The save before this one
  // had stored a name, so the NULL shows that the old port was overwritten.
  saved.erase("port");
  saved["updated_at"] = "";
  ASSERT_TRUE(call("save_scale_settings", {{"settings", saved}}).ok);
  EXPECT_EQ(one("SELECT port IS NULL FROM scale_settings_local"), "1");
}

// Goes through the ways a save or a read can fail. The row is damaged and finally deleted on the
// way, so the order of the steps matters.
TEST_F(ScaleTest, SettingsFailuresNameTheTable) {
  const auto before = dump();
  json lacking = value(call("get_scale_settings"));
  // updated_at has to arrive with the settings even though the stored stamp does not come from it.
  lacking.erase("updated_at");
  EXPECT_EQ(rejection(call("save_scale_settings", {{"settings", lacking}})),
            "Dato inválido en «settings.updated_at» del comando save_scale_settings: es obligatorio y no llegó");
  // The trigger refuses every UPDATE of the table with the text 'x', which then ends the command's
  // message. It has to be dropped before the steps below change the row themselves.
  exec("CREATE TRIGGER refuse_scale BEFORE UPDATE ON scale_settings_local BEGIN SELECT RAISE(ABORT, 'x'); END");
  lacking["updated_at"] = "";
  EXPECT_EQ(rejection(call("save_scale_settings", {{"settings", lacking}})),
            "No se pudo guardar scale_settings_local: x");
  EXPECT_EQ(dump(), before);
  exec("DROP TRIGGER refuse_scale");

  // SQLite keeps a text that is no number even in a numeric column, so the UPDATE succeeds and the
  // failure appears only when the row is read.
  exec("UPDATE scale_settings_local SET baud_rate = 'rápido'");
  // rfind with position 0 tests for a prefix; the rest of the message is left open.
  EXPECT_EQ(rejection(call("get_scale_settings")).rfind("No se pudo leer scale_settings_local: ", 0), 0u);
  exec("DELETE FROM scale_settings_local");
  EXPECT_EQ(rejection(call("get_scale_settings")), "Configuración de la balanza no encontrada");
  // A save without the row stores nothing and still answers null.
  EXPECT_EQ(call("save_scale_settings", {{"settings", lacking}}).json, "null");
  EXPECT_EQ(one("SELECT COUNT(*) FROM scale_settings_local"), "0");
}

TEST_F(ScaleTest, PortListAndOpenSettingsGoThroughThePlatform) {
  auto fake = std::make_unique<mq::testing::FakeSerialPorts>();
  // The station takes ownership of the fake, so the test keeps a reference for scripting and
  // asking it. The reference holds only as long as the station keeps that object.
  auto& ports = *fake;
  station().for_test_use(std::move(fake));
  ports.script_list(std::vector<std::string>{"/dev/ttyUSB0", "/dev/serial/by-id/usb-Scale"});
  EXPECT_EQ(value(call("list_scale_ports")), json({"/dev/ttyUSB0", "/dev/serial/by-id/usb-Scale"}));
  ports.script_list(Error{"acceso denegado"});
  EXPECT_EQ(rejection(call("list_scale_ports")), "No se pudieron listar los puertos: acceso denegado");

  ASSERT_TRUE(call("test_scale_connection", port_args("/dev/ttyUSB0", 4800, 6, 2, "ODD")).ok);
  ASSERT_TRUE(call("connect_scale", port_args("/dev/ttyUSB0", 4800, 6, 0, "ODD")).ok);
  // The fake lists its openings in order: the port test first, the connection second.
  const auto opened = ports.opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].settings.data_bits, 8);  // the test opens 6 data bits as 8
  EXPECT_EQ(opened[0].settings.stop_bits, 2);
  EXPECT_EQ(opened[1].settings.data_bits, 6);
  EXPECT_EQ(opened[1].settings.stop_bits, 1);
  for (const auto& o : opened) {
    EXPECT_EQ(o.name, "/dev/ttyUSB0");
    EXPECT_EQ(o.settings.baud_rate, 4800u);
    EXPECT_EQ(o.settings.parity, platform::SerialParity::Odd);
  }
}

// Each case fails at a different point of the opening. The connect is rejected with the message,
// while the port test succeeds as a command and gives the same message in its "error" field.
TEST_F(ScaleTest, FailedConnectChangesNothing) {
  // A real terminal device is needed for the last case: it opens as a terminal, so the speed is
  // what gets refused.
  mq::testing::PtyPair pty;
  const auto before = dump();
  struct Case {
    const char* label;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"missing device", port_args("/nonexistent/ttyS0"),
       "No se pudo abrir /nonexistent/ttyS0: el archivo o la carpeta no existe."},
      {"not a terminal", port_args("/dev/null"),
       "No se pudo abrir /dev/null: no admite ajustes de terminal: el dispositivo no es del tipo esperado."},
      {"unsupported speed", port_args(pty.port(), 14400), "No se pudo abrir " + pty.port() + ": velocidad no admitida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(rejection(call("connect_scale", c.args)), c.error);
    const auto diagnostics = value(call("test_scale_connection", c.args));
    EXPECT_EQ(diagnostics, json({{"bytes_received", 0}, {"frames_parsed", 0}, {"last_weight_grams", nullptr},
                                 {"error", c.error}}));
  }
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(events().empty());
  // The connection's state is shared with the station, so it is read under its own mutex.
  std::lock_guard lock(state().mutex);
  EXPECT_FALSE(state().port);
  EXPECT_FALSE(state().running);
}

TEST_F(ScaleTest, PortTestCountsBytesAndReadings) {
  station().for_test_set_timing(20ms, 200ms);
  mq::testing::PtyPair pty;
  // The invalid byte arrives as U+FFFD: three bytes counted.
  pty.send("ST,GS  1.250 kg\x03\n 2.5lb\r\nS00\r\x03 kg\x03\xFF 3.0");
  // The bytes are 16 for the first frame, 14 for the second, 4 for " kg" with its ETX, and 3 + 4
  // for the replaced byte and " 3.0", which makes 41. Only the first two frames hold a weight; the
  // last of them is 2.5 lb, or 1134 g.
  const auto diagnostics = value(call("test_scale_connection", port_args(pty.port())));
  EXPECT_EQ(diagnostics, json({{"bytes_received", 41}, {"frames_parsed", 2}, {"last_weight_grams", 1134},
                               {"error", nullptr}}));
  // The test closed its port and never touched the connection.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(value(call("get_scale_settings"))["last_connected_at"], nullptr);
}

TEST_F(ScaleTest, ReaderSendsEachFrameAsItArrives) {
  mq::testing::PtyPair pty;
  ASSERT_EQ(call("connect_scale", port_args(pty.port())).json, "null");
  EXPECT_NE(value(call("get_scale_settings"))["last_connected_at"], nullptr);
  // The first weight is split in the middle of its number: only a reader that joins both parts
  // reports 1250 g. The second part also brings a whole frame and the start of another.
  pty.send("\x02 1.2");
  pty.send("50 kg\x03\x02 0.5 kg\x03\x02 ST");
  // The connection and the two weights. Waiting here has them reported before the overlong line is
  // sent.
  wait_for_events(3);
  // A line that never ends a frame is dropped once it passes 4096 bytes: kept,
  // its pound mark would swallow the next reading.
  pty.send("lb" + std::string(5000, 'x'));
  // Some of the x's may still stand before this number, which does no harm. A kept "lb" would be
  // taken as the unit ahead of "kg", and with no number before it the frame would give no reading.
  pty.send("2 kg\x03");
  wait_for_events(4);
  ASSERT_EQ(call("disconnect_scale").json, "null");
  // The reader's end is listed before the user's disconnect: the command tells of the disconnect
  // only after the reader has finished.
  EXPECT_EQ(events(), (std::vector<std::string>{connected(pty.port()), weight(1250, "kg", false),
                                                weight(500, "kg", false), weight(2000, "kg", false),
                                                disconnected("Lector terminado"),
                                                disconnected("Desconectado por usuario")}));
  std::lock_guard lock(state().mutex);
  EXPECT_FALSE(state().port);
  EXPECT_FALSE(state().running);
}

// Both times are the program's clock, as every other stamp: a clock set for
// a test (or a check that runs a command twice) sets them too.
TEST_F(ScaleTest, TheStoredTimesAreTheProgramsClock) {
  // With the clock standing still, both stamps must be the same second, written with a space and
  // without a zone.
  time::for_test_set_now(time::parse_rfc3339("2026-03-01T10:20:30Z"));
  mq::testing::PtyPair pty;
  ASSERT_EQ(call("connect_scale", port_args(pty.port())).json, "null");
  // The object sent back includes last_connected_at, but a save does not write that field, so the
  // stamp read below is the one from the connect.
  ASSERT_TRUE(call("save_scale_settings", {{"settings", value(call("get_scale_settings"))}}).ok);
  EXPECT_EQ(one("SELECT last_connected_at || ' ' || updated_at FROM scale_settings_local"),
            "2026-03-01 10:20:30 2026-03-01 10:20:30");
}

// The time of the last connection is only a note for the settings screen:
// when it cannot be written the scale is connected and read all the same.
TEST_F(ScaleTest, AConnectionWhoseNoteFailsStillReads) {
  mq::testing::PtyPair pty;
  // The first write on this connection is to fail. The faults are armed under the lock and taken
  // off again right after the connect, before other commands use the connection.
  db::WriteFaults faults{.fail_at = 1};
  {
    auto guard = database().lock();
    db::arm_write_faults(&guard.conn(), &faults);
  }
  const auto answer = call("connect_scale", port_args(pty.port()));
  db::arm_write_faults(nullptr, nullptr);
  ASSERT_EQ(answer.json, "null");
  // Shows that the write that failed was the one for the connection time, and not some other
  // statement that happened to come first.
  EXPECT_NE(faults.failed_sql.find("last_connected_at"), std::string::npos) << faults.failed_sql;
  EXPECT_EQ(value(call("get_scale_settings"))["last_connected_at"], nullptr);
  pty.send("\x02 1.250 kg\x03");
  wait_for_events(2);
  EXPECT_EQ(events(), (std::vector<std::string>{connected(pty.port()), weight(1250, "kg", false)}));
}

// Each connect closes the earlier port and waits for its reader, even when the port is the same
// one. The closed reader reports a read error and its end, and both come before the new
// "scale:connected".
TEST_F(ScaleTest, ConnectEndsTheEarlierReaderFirst) {
  mq::testing::PtyPair first, second;
  ASSERT_TRUE(call("connect_scale", port_args(first.port())).ok);
  ASSERT_TRUE(call("connect_scale", port_args(second.port())).ok);
  ASSERT_TRUE(call("connect_scale", port_args(second.port())).ok);
  second.send("1 kg\x03");
  // Two connections that were replaced give three events each; the third gives its connection and
  // one weight, which makes eight.
  wait_for_events(8);
  ASSERT_TRUE(call("disconnect_scale").ok);
  ASSERT_TRUE(call("disconnect_scale").ok);  // nothing connected: still answered and told
  // The text a reader reports when its port is taken away by a later connect. A plain disconnect
  // ends the reader without it, as the end of the list shows.
  const auto lost = [](const std::string& port) { return disconnected("Error de lectura: Port '" + port + "' not found"); };
  EXPECT_EQ(events(), (std::vector<std::string>{
                          connected(first.port()), lost(first.port()), disconnected("Lector terminado"),
                          connected(second.port()), lost(second.port()), disconnected("Lector terminado"),
                          connected(second.port()), weight(1000, "kg", false), disconnected("Lector terminado"),
                          disconnected("Desconectado por usuario"), disconnected("Desconectado por usuario")}));
}

TEST_F(ScaleTest, SilentScaleEndsTheReaderButStaysConnected) {
  // The first value is how long the reader puts up with silence; it returns in the error text
  // below as "30 ms".
  station().for_test_set_timing(30ms, 200ms);
  mq::testing::PtyPair pty;
  ASSERT_TRUE(call("connect_scale", port_args(pty.port())).ok);
  wait_for_events(3);
  EXPECT_EQ(events(), (std::vector<std::string>{connected(pty.port()),
                                                disconnected("Error de lectura: no data received within 30 ms"),
                                                disconnected("Lector terminado")}));
  {
    // The end of the reader does not clear the connection: port and running stay set until a
    // disconnect or another connect.
    std::lock_guard lock(state().mutex);
    EXPECT_EQ(state().port, pty.port());
    EXPECT_TRUE(state().running);
  }
  // The port is still open: the disconnect closes it without an error.
  EXPECT_EQ(call("disconnect_scale").json, "null");
  EXPECT_EQ(events().back(), disconnected("Desconectado por usuario"));
}

}  // namespace
}  // namespace mq::scale
