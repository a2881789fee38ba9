// Serial ports by name, as the scale reads them. Every open port is kept in
// a table keyed by its name; the program never writes to a port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq::platform {

enum class SerialParity { None, Odd, Even };

struct SerialSettings {
  std::uint32_t baud_rate = 9600;
  int data_bits = 8;  // 5 to 8
  int stop_bits = 1;  // 1 or 2
  SerialParity parity = SerialParity::None;
};

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  // The names of the ports of this machine, in no particular order.
  virtual Result<std::vector<std::string>> list() = 0;
  // Opens the port with the settings, no flow control, and keeps it under
  // its name; a port already open under that name is closed first. A speed
  // without a standard setting: "velocidad no admitida".
  virtual Result<void> open(const std::string& name, const SerialSettings& settings) = 0;
  // Waits at most `timeout` for bytes and answers those that arrived (1 to
  // `max_bytes`) as UTF-8 text, each ill-formed sequence as U+FFFD. Errors:
  // "Port '{}' not found" when no port of that name is open (also when it
  // is closed during the wait), "no data received within {} ms".
  virtual Result<std::string> read(const std::string& name, std::chrono::milliseconds timeout,
                                   std::size_t max_bytes) = 0;
  // Closes the port and forgets it: "Serial port {} is not open!" when no
  // port of that name is open. A read waiting on it ends at once.
  virtual Result<void> close(const std::string& name) = 0;
};

// The ports through termios: /dev/ttyS*, ttyUSB*, ttyACM* and
// /dev/serial/by-id/*.
std::unique_ptr<SerialPorts> make_termios_serial_ports();

}  // namespace mq::platform
