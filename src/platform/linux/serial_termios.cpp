/*
 * Opens, reads and closes serial devices by name, with the line put in raw mode through termios.
 * The class maps each name to a shared port record: m_mutex guards the map, and each record's
 * read_mutex guards its reads. A read waits in poll on both the device and a wake pipe; closing or
 * reopening a port writes to that pipe, then takes read_mutex to mark the old record closed.
 * Shared ownership keeps the descriptors open until the last user lets go.
 */
#include "platform/linux/serial_termios.hpp"

#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/failure/failure.hpp"
#include "core/text/utf8.hpp"

namespace mq::platform {
namespace termios_serial {

std::optional<speed_t> speed_constant(std::uint32_t baud) {
  static constexpr std::array<std::pair<std::uint32_t, speed_t>, 30> kSpeeds{{
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  }};
  // Only exact matches count: 250000 is not in the table and gives nullopt, with no rounding to a
  // neighbour.
  for (const auto& [rate, constant] : kSpeeds) {
    if (rate == baud) return constant;
  }
  return std::nullopt;
}

bool apply_serial_settings(termios& t, const SerialSettings& settings) {
  const auto speed = speed_constant(settings.baud_rate);
  // Checked before `t` is touched, so on false the caller's settings are unchanged.
  if (!speed) return false;
  // Must come first: cfmakeraw itself sets 8 data bits and clears parity, and would undo the
  // choices below.
  cfmakeraw(&t);
  // CSIZE is a mask of several bits, so the old size is cleared before a new one is or-ed in.
  // Clearing CRTSCTS turns hardware flow control off.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  // CLOCAL ignores the modem control lines, and CREAD enables the receiver.
  t.c_cflag |= CLOCAL | CREAD;
  switch (settings.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    // Any value other than 5, 6 or 7 gives 8 data bits; likewise, any stop_bits other than 2 gives
    // one stop bit.
    default: t.c_cflag |= CS8; break;
  }
  if (settings.stop_bits == 2) t.c_cflag |= CSTOPB;
  // PARENB turns parity on and PARODD makes it odd; with neither set there is no parity.
  if (settings.parity == SerialParity::Odd) t.c_cflag |= PARENB | PARODD;
  if (settings.parity == SerialParity::Even) t.c_cflag |= PARENB;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // The wait is poll's; read(2) takes what is there.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, *speed);
  cfsetospeed(&t, *speed);
  return true;
}

std::vector<std::string> serial_ports_under(const std::filesystem::path& dev) {
  namespace fs = std::filesystem;
  std::vector<std::string> ports;
  std::error_code ec;
  // The error_code forms do not throw on file system errors: a folder that can't be read just adds
  // no ports, and an error midway keeps those already found.
  for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
      // Something must follow the prefix: "ttyS0" is listed, a bare "ttyS" is not.
      if (name.size() > prefix.size() && name.starts_with(prefix)) ports.push_back(it->path().string());
    }
  }
  // These entries are normally links to the same devices, so one device can be listed under two
  // paths.
  for (fs::directory_iterator it(dev / "serial" / "by-id", ec), end; !ec && it != end; it.increment(ec)) {
    ports.push_back(it->path().string());
  }
  return ports;
}

}  // namespace termios_serial

namespace {

// One open port. `read_mutex` is held for a whole read; a close signals
// `wake` so that a waiting read ends at once instead of at its time-out.
struct OpenSerialPort {
  int fd = -1;
  // The pipe's read end comes first, then its write end; -1 marks a descriptor not opened yet,
  // which the destructor skips.
  std::array<int, 2> wake{-1, -1};
  std::mutex read_mutex;
  bool closed = false;  // guarded by read_mutex
  ~OpenSerialPort() {
    for (int f : {fd, wake[0], wake[1]}) {
      if (f >= 0) ::close(f);
    }
  }
};

class TermiosSerialPorts final : public SerialPorts {
 public:
  Result<std::vector<std::string>> list() override {
    std::error_code ec;
    if (!std::filesystem::is_directory("/dev", ec)) return Error{"/dev no se puede leer"};
    return termios_serial::serial_ports_under("/dev");
  }

  Result<void> open(const std::string& name, const SerialSettings& settings) override {
    // Checked before the device is touched; this is also why the result of apply_serial_settings
    // can be ignored below.
    if (!termios_serial::speed_constant(settings.baud_rate)) return Error{"velocidad no admitida"};
    auto port = std::make_shared<OpenSerialPort>();
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK keeps the open
    // from waiting for a carrier.
    port->fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) return system_failure(errno);
    struct stat info {};
    if (::fstat(port->fd, &info) != 0) return system_failure(errno);
    if (!S_ISCHR(info.st_mode)) return Error{"no es un dispositivo de caracteres"};
    termios t{};
    if (::tcgetattr(port->fd, &t) != 0) return system_failure(errno, "no admite ajustes de terminal");
    termios_serial::apply_serial_settings(t, settings);
    if (::tcsetattr(port->fd, TCSANOW, &t) != 0) return system_failure(errno, "no admite ajustes de terminal");
    if (::pipe2(port->wake.data(), O_CLOEXEC | O_NONBLOCK) != 0) return system_failure(errno);
    std::shared_ptr<OpenSerialPort> replaced;
    {
      // The port enters the map only once fully set up, so a failed reopen leaves the earlier one
      // in use. The old port is shut outside this lock because shut may wait for a reader, which
      // would hold up every other port.
      std::lock_guard lock(m_mutex);
      auto& slot = m_ports[name];
      replaced = std::exchange(slot, std::move(port));
    }
    if (replaced) shut(*replaced);
    return success();
  }

  Result<std::string> read(const std::string& name, std::chrono::milliseconds timeout,
                           std::size_t max_bytes) override {
    const auto port = find(name);
    const Error not_found{fmt::format("Port '{}' not found", name)};
    if (!port) return not_found;
    std::lock_guard read_lock(port->read_mutex);
    // A close may have happened between find and getting the lock.
    if (port->closed) return not_found;
    std::array<pollfd, 2> fds{{{port->fd, POLLIN, 0}, {port->wake[0], POLLIN, 0}}};
    // The timeout covers this wait only, not time spent behind another reader on read_mutex.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
    if (ready < 0) return system_failure(errno);
    // Tested before the data, so a close wins even when bytes have arrived.
    if (fds[1].revents != 0) return not_found;
    if (ready == 0) return Error{fmt::format("no data received within {} ms", timeout.count())};
    std::string bytes(max_bytes, '\0');
    const ssize_t got = ::read(port->fd, bytes.data(), bytes.size());
    if (got < 0) return system_failure(errno);
    // Hang-up with nothing left: the device went away.
    if (got == 0) return Error{"el dispositivo se desconectó"};
    bytes.resize(static_cast<std::size_t>(got));
    return text::repair_utf8(bytes);
  }

  Result<void> close(const std::string& name) override {
    std::shared_ptr<OpenSerialPort> port;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_ports.find(name);
      if (it == m_ports.end()) return Error{fmt::format("Serial port {} is not open!", name)};
      // Moved out before the erase, so the record outlives its map entry and can be shut without
      // m_mutex.
      port = std::move(it->second);
      m_ports.erase(it);
    }
    shut(*port);
    return success();
  }

 private:
  // Returns a shared copy, so a port closed meanwhile keeps its descriptors while the read still
  // uses them.
  std::shared_ptr<OpenSerialPort> find(const std::string& name) {
    std::lock_guard lock(m_mutex);
    auto it = m_ports.find(name);
    return it == m_ports.end() ? nullptr : it->second;
  }

  // Ends a waiting read, then marks the port closed; its descriptors go with
  // the last holder.
  static void shut(OpenSerialPort& port) {
    const char byte = 1;
    // The write must come before the lock: a waiting reader holds read_mutex, and without the
    // wake-up this would block until its time-out. The byte is never drained, so a read that
    // starts polling just afterwards wakes too.
    [[maybe_unused]] const ssize_t sent = ::write(port.wake[1], &byte, 1);
    std::lock_guard read_lock(port.read_mutex);
    port.closed = true;
  }

  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<OpenSerialPort>> m_ports;
};

}  // namespace

std::unique_ptr<SerialPorts> make_termios_serial_ports() { return std::make_unique<TermiosSerialPorts>(); }

}  // namespace mq::platform
