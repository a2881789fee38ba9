// The termios side of the serial ports, apart so that tests can check the
// line settings without a device.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>

#include "platform/serial.hpp"

namespace mq::platform::termios_serial {

// The termios speed of a line speed; none when termios has no constant for it.
std::optional<speed_t> speed_constant(std::uint32_t baud);

// Puts the line in raw mode with the settings: data bits, stop bits, parity,
// no flow control, reads that never wait inside read(2). False when the
// speed has no constant.
bool apply_serial_settings(termios& t, const SerialSettings& settings);

// The serial devices under a /dev-like folder: its ttyS*, ttyUSB* and
// ttyACM* entries and the entries of serial/by-id.
std::vector<std::string> serial_ports_under(const std::filesystem::path& dev);

}  // namespace mq::platform::termios_serial
