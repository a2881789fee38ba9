// The serial scale: its settings row, the port test, the one reader that
// turns the scale's frames into "scale:weight" events, and the frame rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/scale/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "platform/serial.hpp"
#include "startup/shared_states.hpp"

namespace mq {
namespace command {
class CommandTable;
}
namespace db {
class Database;
}
namespace startup {
class StartupSteps;
}

namespace scale {

// --- Frames: every byte up to and including 0x03 is one frame.

// The reading of one frame; none when it has no unit ("LB", "lb", "KG", "kg",
// pounds first) or no plain number right before the unit.
std::optional<ScaleReading> parse_scale_weight(std::string_view frame);

// Cuts the stream into frames. With a cap, unterminated bytes beyond it are
// thrown away (the reader's guard against a line that never ends a frame).
class FrameBuffer {
 public:
  explicit FrameBuffer(std::optional<std::size_t> cap = std::nullopt) : m_cap(cap) {}
  // Adds the bytes of one read and answers the frames it completed, in order.
  std::vector<std::string> take_frames(std::string_view bytes);
  std::size_t pending() const { return m_buffer.size(); }

 private:
  std::string m_buffer;
  std::optional<std::size_t> m_cap;
};
inline constexpr std::size_t kReaderBufferCap = 4096;
inline constexpr std::size_t kScaleReadMaxBytes = 256;

// The page's port arguments as the port opens with them. The test opens 5
// and 6 data bits as 8, as it always has.
enum class PortUse { Connect, Test };
platform::SerialSettings scale_port_settings(PortUse use, std::int64_t baud_rate, std::int64_t data_bits,
                                             std::int64_t stop_bits, std::string_view parity);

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

// --- Commands.

Result<std::vector<std::string>> list_scale_ports(const RequestCtx& ctx, ScaleStation& station);
Result<ScaleSettings> get_scale_settings(const RequestCtx& ctx, db::Database& db);
Result<void> save_scale_settings(const RequestCtx& ctx, db::Database& db, ScaleSettings settings);
Result<ScaleDiagnostics> test_scale_connection(const RequestCtx& ctx, ScaleStation& station, const std::string& port,
                                               std::int64_t baud_rate, std::int64_t data_bits,
                                               std::int64_t stop_bits, const std::string& parity);
Result<void> connect_scale(const RequestCtx& ctx, ScaleState& state, ScaleStation& station, db::Database& db,
                           const std::string& port, std::int64_t baud_rate, std::int64_t data_bits,
                           std::int64_t stop_bits, const std::string& parity);
Result<void> disconnect_scale(const RequestCtx& ctx, ScaleState& state, ScaleStation& station);

void register_scale(command::CommandTable& t);
void register_scale_startup(startup::StartupSteps& steps);

}  // namespace scale
}  // namespace mq
