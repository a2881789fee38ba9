// The machine identifier of systemd and D-Bus: 32 hexadecimal digits in
// /etc/machine-id, written once when the system is installed.
#include <fstream>

#include "platform/machine_id.hpp"

namespace mq::platform {

std::optional<std::string> read_machine_id_text() {
  std::ifstream in("/etc/machine-id", std::ios::binary);
  if (!in) return std::nullopt;
  // The file is 33 bytes; anything much longer is not a machine identifier.
  std::string text;
  char buffer[128];
  in.read(buffer, sizeof buffer);
  text.assign(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace mq::platform
