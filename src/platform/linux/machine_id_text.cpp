// The machine identifier file read back: outside input, whatever the
// system left in it.
#include <fstream>

#include "platform/machine_id.hpp"

namespace mq::platform {

std::optional<std::string> read_machine_id_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The file is 33 bytes; anything much longer is not a machine identifier.
  std::string text;
  char buffer[kMachineIdReadBytes];
  in.read(buffer, sizeof buffer);
  text.assign(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace mq::platform
