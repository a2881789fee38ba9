// The shell's configuration: the package's identity, its one main window and
// the page's command access. Compiled in; nothing of it changes while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "config/build_config.hpp"
#include "shell/command_access.hpp"

namespace mq::shell {

// The application's own facts, as the page's queries of name, version and
// identifier answer them.
struct PackageInfo {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

inline constexpr std::size_t kIconSide = 16;
// RGBA, 4 bytes a pixel, rows from the top.
using WindowIcon = std::array<std::uint8_t, kIconSide * kIconSide * 4>;

struct ShellConfig {
  PackageInfo package;
  config::WindowConfig main_window;
  WindowIcon icon{};
  std::unique_ptr<CommandAccessTable> access;
};

ShellConfig build_shell_config();

// Builds the configuration on a thread of its own with an 8 MiB stack and
// waits for it, as the start of both programs does. A thread that cannot be
// started is a fatal error ("unable to create thread with 8MiB stack"); a
// build that fails writes one line to standard error and ends the process
// with exit code 101.
std::unique_ptr<ShellConfig> build_shell_config_or_exit();

}  // namespace mq::shell
