// The scale's port: listing, the timed test, and the one reader thread that
// connect starts and disconnect ends.
#include <fmt/format.h>

#include "commands/catalog/scale/operations.hpp"
#include "commands/catalog/scale/scale.hpp"
#include "core/command/spoken_failure.hpp"
#include "core/failure/failure.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/log/log.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::scale {
namespace {

constexpr std::string_view kScaleLog = "app_lib::commands::scale";

// Body of the reader thread. It ends when running drops or a read fails; a failed read while
// running sends two scale:disconnected events, the error and then the closing one, while a
// requested stop sends only the closing one from here.
void run_scale_reader(ScaleStation& station, ScaleState& state, const std::string& port) {
  log::info(kScaleLog, "[scale] hilo lector iniciado en {}", port);
  FrameBuffer buffer(kReaderBufferCap);
  while (state.running.load()) {
    auto bytes = station.ports().read(port, station.read_timeout(), kScaleReadMaxBytes);
    if (!bytes.ok()) {
      // A disconnect closes the port under a waiting read: not a read error.
      if (!state.running.load()) break;
      log::warn(kScaleLog, "[scale] error leyendo del puerto: {}", bytes.error().message);
      station.emit("scale:disconnected", json::Json("Error de lectura: " + bytes.error().message));
      break;
    }
    for (const auto& frame : buffer.take_frames(*bytes)) {
      if (auto reading = parse_scale_weight(frame)) station.emit("scale:weight", json::encode(*reading));
    }
  }
  log::info(kScaleLog, "[scale] hilo lector terminado");
  station.emit("scale:disconnected", json::Json("Lector terminado"));
}

}  // namespace

// The flag drops before the port closes, so the reader takes its quiet exit, and the join comes
// last. Destroying a thread that is still joinable would terminate the program.
ScaleStation::~ScaleStation() {
  std::lock_guard lock(m_control);
  if (!m_reader.joinable()) return;
  m_reader_state->running = false;
  m_ports->close(m_reader_port).ignore("a port that will not close is gone already");
  m_reader.join();
}

void ScaleStation::set_event_sink(ScaleEventSink sink) {
  std::lock_guard lock(m_sink_mutex);
  m_sink = std::move(sink);
}

// The sink runs with the mutex held, so events from the reader thread and from the commands reach
// it one at a time, and it cannot be replaced in the middle of a call. Without a sink the event is
// dropped.
void ScaleStation::emit(std::string_view event, const json::Json& payload) {
  std::lock_guard lock(m_sink_mutex);
  if (m_sink) m_sink(event, payload);
}

// The earlier reader must be joined first, since assigning over a joinable thread terminates the
// program. The thread owns its copy of the port name but only refers to the state, which has to
// outlive it. The two members are what the destructor uses to stop the reader.
void ScaleStation::start_reader(ScaleState& state, std::string port) {
  m_reader_state = &state;
  m_reader_port = port;
  m_reader = std::thread([this, &state, port = std::move(port)] { run_scale_reader(*this, state, port); });
}

// Does nothing when no reader was started or it was joined already. It only waits: the caller must
// have made the reader stop, or this blocks.
void ScaleStation::join_reader() {
  if (m_reader.joinable()) m_reader.join();
}

Result<std::vector<std::string>> list_scale_ports(const RequestCtx&, ScaleStation& station) {
  auto ports = station.ports().list();
  if (!ports.ok()) return Error{"No se pudieron listar los puertos: " + ports.error().message};
  return ports;
}

// A port that does not open still gives a successful result, with the reason in its error field
// and the counts untouched.
Result<ScaleDiagnostics> test_scale_connection(const RequestCtx&, ScaleStation& station, const std::string& port,
                                               std::int64_t baud_rate, std::int64_t data_bits,
                                               std::int64_t stop_bits, const std::string& parity) {
  ScaleDiagnostics seen;
  auto& ports = station.ports();
  auto opened = ports.open(port, scale_port_settings(PortUse::Test, baud_rate, data_bits, stop_bits, parity));
  if (!opened.ok()) {
    // An answer, not a refusal: the system's English goes to the log here.
    seen.error = command::spoken_refusal(failure_in(fmt::format("No se pudo abrir {}", port), opened.error()));
    return seen;
  }
  FrameBuffer buffer;
  // The steady clock keeps the window's length when the system time is changed. The limit is
  // looked at between reads, so the last read may run past it.
  const auto until = std::chrono::steady_clock::now() + station.test_window();
  while (std::chrono::steady_clock::now() < until) {
    auto bytes = ports.read(port, station.read_timeout(), kScaleReadMaxBytes);
    if (!bytes.ok()) continue;  // silence is what the test reports
    // Counted before any parsing, so bytes without frames show a device that sends data but no
    // readable weight.
    seen.bytes_received += bytes->size();
    for (const auto& frame : buffer.take_frames(*bytes)) {
      if (auto reading = parse_scale_weight(frame)) {
        ++seen.frames_parsed;
        // The last weight wins: frames of 1 KG and then 1.5 KG leave 1500.
        seen.last_weight_grams = reading->grams;
      }
    }
  }
  ports.close(port).ignore("the reading is taken; a port that will not close is gone already");
  return seen;
}

Result<void> connect_scale(const RequestCtx&, ScaleState& state, ScaleStation& station, db::Database& db,
                           const std::string& port, std::int64_t baud_rate, std::int64_t data_bits,
                           std::int64_t stop_bits, const std::string& parity) {
  // Before the earlier port is closed: a refused connection leaves it as it was.
  TRY(text::check_text_bounds({{"El puerto de la balanza", port, text::kPathBound},
                               {"La paridad de la balanza", parity, text::kLabelBound}}));
  // Held until the command returns, so a connect and a disconnect never interleave their close,
  // join and start steps.
  std::lock_guard control(station.control());
  // One reader at a time: closing the earlier port ends its reader (with its
  // read-error event) before the new port opens.
  {
    std::lock_guard lock(state.mutex);
    if (state.port) station.ports().close(*state.port).ignore("a port that will not close is gone already");
  }
  // The running flag is still up here, so the reader ends through its failed read. Joining before
  // the flag is set again keeps the old thread from seeing the new connection's value.
  station.join_reader();
  auto opened =
      station.ports().open(port, scale_port_settings(PortUse::Connect, baud_rate, data_bits, stop_bits, parity));
  if (!opened.ok()) return Error{fmt::format("No se pudo abrir {}: {}", port, opened.error().message)};
  {
    std::lock_guard lock(state.mutex);
    state.port = port;
  }
  // Set before the thread starts, because the reader tests it first and would otherwise finish at
  // once.
  state.running = true;
  {
    // The block gives the database lock back before the reader starts.
    auto guard = db.lock();
    // Best effort: only a note for the settings screen, so a failure does
    // not undo the connection.
    // The program's clock, in the form of SQLite's datetime('now').
    const auto noted = db::execute(guard.conn(), "Error anotando la conexión de la balanza",
                                   "UPDATE scale_settings_local SET last_connected_at = ?1 WHERE id = 1",
                                   time::sqlite_datetime(time::now()));
    if (!noted.ok()) log::warn(kScaleLog, "[scale] {}", noted.error().message);
  }
  station.start_reader(state, port);
  station.emit("scale:connected", json::Json(port));
  return success();
}

// Lowers the flag before closing the port, so the read that the close interrupts is not reported
// as an error.
Result<void> disconnect_scale(const RequestCtx&, ScaleState& state, ScaleStation& station) {
  std::lock_guard control(station.control());
  state.running = false;
  std::optional<std::string> port;
  {
    std::lock_guard lock(state.mutex);
    // Takes the name out and leaves the state empty, so a second disconnect has no port to close
    // and still succeeds.
    port = std::exchange(state.port, std::nullopt);
  }
  auto closed = port ? station.ports().close(*port) : success();
  station.join_reader();
  // Checked after the join, so the reader has ended even when the close failed; in that case the
  // user's disconnect event is not sent.
  if (!closed.ok()) return Error{"Error cerrando: " + closed.error().message};
  station.emit("scale:disconnected", json::Json("Desconectado por usuario"));
  return success();
}

}  // namespace mq::scale
