// The machine identifier of systemd and D-Bus: 32 hexadecimal digits in
// /etc/machine-id, written once when the system is installed.
#include "platform/machine_id.hpp"

namespace mq::platform {

std::optional<std::string> read_machine_id_text() { return read_machine_id_file("/etc/machine-id"); }

}  // namespace mq::platform
