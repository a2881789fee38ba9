// XDG base folders: data under $XDG_DATA_HOME (default ~/.local/share), logs
// under $XDG_STATE_HOME (default ~/.local/state).
#include <cstdlib>
#include <string>

#include "platform/paths.hpp"

namespace mq::platform {
namespace {

Result<std::filesystem::path> base_dir(const char* variable, const char* home_default) {
  const char* value = std::getenv(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    return Error{"No se encontró la carpeta personal del usuario (HOME)."};
  }
  return std::filesystem::path(home) / home_default;
}

}  // namespace

Result<std::filesystem::path> data_dir() {
  auto base = TRY(base_dir("XDG_DATA_HOME", ".local/share"));
  return base / kAppIdentifier;
}

Result<std::filesystem::path> log_dir() {
  auto base = TRY(base_dir("XDG_STATE_HOME", ".local/state"));
  return base / kAppIdentifier / "logs";
}

}  // namespace mq::platform
