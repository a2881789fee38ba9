/*
 * Checks the termios serial ports at three levels: settings turned into flags in a plain struct,
 * device names found in a temporary folder, and ports opened, read and closed on a
 * pseudo-terminal. In the last group pty.send plays the attached device, and the ports object
 * finds each open port by its name. A name that was never opened, failed to open or was closed
 * gives the same "not found" error on reading.
 */
#include <algorithm>
#include <chrono>
#include <future>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "platform/linux/serial_termios.hpp"
#include "platform/serial.hpp"
#include "support/pty_pair.hpp"
#include "support/temp_dir.hpp"

namespace mq::platform {
namespace {

using namespace std::chrono_literals;

TEST(SerialTermios, SettingsMapToTheLineFlags) {
  struct Case {
    const char* label;
    SerialSettings settings;
    speed_t speed;
    tcflag_t size;
    bool two_stop, parity, odd;
  };
  // Even parity is PARENB without PARODD, and odd parity needs both, hence the separate parity and
  // odd columns. The last row asks for 4 data bits, outside the range 5 to 8, and expects CS8
  // instead of a refusal.
  const Case cases[] = {
      {"scale default", {9600, 8, 1, SerialParity::None}, B9600, CS8, false, false, false},
      {"seven even", {4800, 7, 1, SerialParity::Even}, B4800, CS7, false, true, false},
      {"six odd two stops", {115200, 6, 2, SerialParity::Odd}, B115200, CS6, true, true, true},
      {"five bits", {2400, 5, 1, SerialParity::None}, B2400, CS5, false, false, false},
      {"out-of-range bits open as 8", {1200, 4, 1, SerialParity::None}, B1200, CS8, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    termios t{};
    // Starting from flags that are already set shows that the function clears what the settings do
    // not ask for: the first row must lose CSTOPB, PARENB and PARODD.
    t.c_cflag = CRTSCTS | CSTOPB | PARENB | PARODD | CS8;  // leftovers of an earlier user
    t.c_iflag = IXON | IXOFF | ICRNL;
    t.c_lflag = ICANON | ECHO;
    ASSERT_TRUE(termios_serial::apply_serial_settings(t, c.settings));
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    // The size is a field of several bits, so it is compared under its mask. On Linux CS5 is 0,
    // and testing for that bit alone would prove nothing.
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);                 // no hardware flow control
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);  // nor software, and bytes unchanged
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    // The struct started without CREAD, so the function must add it: without it the line receives
    // nothing.
    EXPECT_NE(t.c_cflag & CREAD, 0u);
  }
  termios t{};
  EXPECT_FALSE(termios_serial::apply_serial_settings(t, {12345, 8, 1, SerialParity::None}));
  // Zero is refused although termios has B0, which hangs up the line instead of setting a speed.
  EXPECT_FALSE(termios_serial::speed_constant(0));
}

TEST(SerialTermios, ListsTheSerialDevicesOfTheFolder) {
  testing::TempDir dev;
  std::filesystem::create_directories(dev.path() / "serial" / "by-id");
  // Ordinary empty files are enough because the listing goes by name. "ttyS" has no number, "tty0"
  // is a console and "sda" a disk, so these three must be left out.
  for (const char* name : {"ttyS0", "ttyUSB1", "ttyACM0", "tty0", "ttyS", "sda", "serial/by-id/usb-Scale_01"}) {
    std::ofstream(dev.path() / name) << "";
  }
  auto ports = termios_serial::serial_ports_under(dev.path());
  // Folder entries come in no fixed order, so both lists are compared in byte order.
  std::sort(ports.begin(), ports.end());
  const auto at = [&](const char* name) { return (dev.path() / name).string(); };
  EXPECT_EQ(ports, (std::vector<std::string>{at("serial/by-id/usb-Scale_01"), at("ttyACM0"), at("ttyS0"),
                                             at("ttyUSB1")}));
  EXPECT_TRUE(termios_serial::serial_ports_under(dev.path() / "missing").empty());
}

TEST(SerialTermios, OpenTakesOnlyTerminalDevices) {
  testing::TempDir dir;
  // The name looks like a serial port, so the refusal must come from the file's type.
  const auto file = (dir.path() / "ttyS9").string();
  std::ofstream(file) << "x";
  testing::PtyPair pty;
  auto ports = make_termios_serial_ports();
  struct Case {
    const char* label;
    std::string name;
    SerialSettings settings;
    std::string error;
  };
  const Case cases[] = {
      {"missing device", dir.path() / "ttyUSB0", {}, "el archivo o la carpeta no existe."},
      {"regular file", file, {}, "no es un dispositivo de caracteres"},
      {"character device without terminal settings", "/dev/null", {},
       "no admite ajustes de terminal: el dispositivo no es del tipo esperado."},
      {"speed without a termios constant", pty.port(), {14400, 8, 1, SerialParity::None}, "velocidad no admitida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto opened = ports->open(c.name, c.settings);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().message, c.error);
    // A failed open must leave nothing registered under the name, otherwise this read would end
    // with a timeout message.
    EXPECT_EQ(ports->read(c.name, 1ms, 256).error().message, "Port '" + c.name + "' not found");
  }
}

TEST(SerialTermios, ReadsWhatArrivedRepairedAndEndsOnClose) {
  testing::PtyPair pty;
  auto ports = make_termios_serial_ports();
  ASSERT_TRUE(ports->open(pty.port(), {9600, 7, 2, SerialParity::Even}).ok());
  // A Linux pseudo-terminal forces 8 data bits and no parity, so only the speed and the stop bits
  // can be checked on it.
  termios applied{};
  ASSERT_EQ(tcgetattr(pty.terminal_fd(), &applied), 0);
  EXPECT_EQ(cfgetispeed(&applied), B9600);
  EXPECT_NE(applied.c_cflag & CSTOPB, 0u);

  // 0xFF is never valid in UTF-8 and comes back as the three bytes of U+FFFD. 0x03 must arrive as
  // data: with ISIG on, the terminal would take it as the interrupt character.
  pty.send("1.5 kg\xFF\x03");
  auto read = ports->read(pty.port(), 5s, 256);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, "1.5 kg\xEF\xBF\xBD\x03");

  // 300 bytes exceed the limit of 256 per read, so the other 44 must stay queued for the next one.
  pty.send(std::string(300, 'x'));
  EXPECT_EQ(ports->read(pty.port(), 5s, 256)->size(), 256u);

  // Nothing more than the 44 bytes left: the next wait ends at its limit.
  EXPECT_EQ(ports->read(pty.port(), 5s, 256)->size(), 44u);
  // Silence up to the limit is an error, not a successful read of an empty string.
  EXPECT_EQ(ports->read(pty.port(), 20ms, 256).error().message, "no data received within 20 ms");

  ASSERT_TRUE(ports->close(pty.port()).ok());
  EXPECT_EQ(ports->read(pty.port(), 20ms, 256).error().message, "Port '" + pty.port() + "' not found");
  EXPECT_EQ(ports->close(pty.port()).error().message, "Serial port " + pty.port() + " is not open!");
}

TEST(SerialTermios, ReplacingOrClosingAPortEndsItsWaitingRead) {
  testing::PtyPair pty;
  auto ports = make_termios_serial_ports();
  ASSERT_TRUE(ports->open(pty.port(), {}).ok());
  // Whether the read starts waiting before the reopen, between it and the
  // close, or after both, it ends at once instead of at its 60 s limit.
  auto waiting = std::async(std::launch::async, [&] { return ports->read(pty.port(), 60s, 256); });
  // Opening a name that is already open succeeds and replaces the port, which ends a read waiting
  // on the earlier one.
  ASSERT_TRUE(ports->open(pty.port(), {}).ok());
  ASSERT_TRUE(ports->close(pty.port()).ok());
  // The text is the same in every order of events: a read already waiting is woken, and one that
  // starts after the close finds no port. A read that was not woken would hold get() for up to 60
  // s and then report a timeout.
  EXPECT_EQ(waiting.get().error().message, "Port '" + pty.port() + "' not found");
}

}  // namespace
}  // namespace mq::platform
