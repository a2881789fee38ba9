// The serial scale's one reader, a managed state that turns the scale's
// frames into "scale:weight" events, and the unit's registration.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/json/json_fwd.hpp"
#include "platform/serial.hpp"
#include "startup/shared_states.hpp"

namespace mq {
namespace command {
class CommandTable;
}
namespace startup {
class StartupSteps;
}

namespace scale {

// Where the scale's events go: the page's event hub in the window program,
// nowhere by default.
using ScaleEventSink = std::function<void(std::string_view event, const json::Json& payload)>;

// The serial ports, the event sink and the one reader thread, a managed
// state. Destroying it stops and joins the reader.
class ScaleStation {
 public:
  ScaleStation() : m_ports(platform::make_termios_serial_ports()) {}
  ~ScaleStation();
  ScaleStation(const ScaleStation&) = delete;
  ScaleStation& operator=(const ScaleStation&) = delete;

  platform::SerialPorts& ports() { return *m_ports; }
  void set_event_sink(ScaleEventSink sink);
  // A sink that fails is ignored.
  void emit(std::string_view event, const json::Json& payload);

  std::chrono::milliseconds read_timeout() const { return m_read_timeout; }
  std::chrono::milliseconds test_window() const { return m_test_window; }

  // Serialises connect and disconnect: one reader at a time.
  std::mutex& control() { return m_control; }
  // Starts the reader of `port`; the caller holds control() and has joined
  // the earlier one.
  void start_reader(ScaleState& state, std::string port);
  // Waits for the reader to end (the caller stopped it or closed its port).
  void join_reader();

  void for_test_use(std::unique_ptr<platform::SerialPorts> ports) { m_ports = std::move(ports); }
  void for_test_set_timing(std::chrono::milliseconds read_timeout, std::chrono::milliseconds test_window) {
    m_read_timeout = read_timeout;
    m_test_window = test_window;
  }

 private:
  std::unique_ptr<platform::SerialPorts> m_ports;
  std::mutex m_sink_mutex;
  ScaleEventSink m_sink;  // guarded by m_sink_mutex
  std::chrono::milliseconds m_read_timeout{500};
  std::chrono::milliseconds m_test_window{3000};
  std::mutex m_control;
  std::thread m_reader;
  ScaleState* m_reader_state = nullptr;
  std::string m_reader_port;
};

void register_scale(command::CommandTable& t);
void register_scale_startup(startup::StartupSteps& steps);

}  // namespace scale
}  // namespace mq
