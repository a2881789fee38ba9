#include "shell/shell_config.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "startup/crash_handler.hpp"

namespace mq::shell {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;
constexpr int kExitConfigFailed = 101;

// The window icon's drawing: '#' the theme colour, 'o' white, '.' clear.
constexpr std::string_view kIconArt =
    "................"
    ".##############."
    ".##############."
    ".##############."
    ".##oo######oo##."
    ".##ooo####ooo##."
    ".##oooo##oooo##."
    ".##oo#oooo#oo##."
    ".##oo##oo##oo##."
    ".##oo######oo##."
    ".##oo######oo##."
    ".##oo######oo##."
    ".##oo######oo##."
    ".##############."
    ".##############."
    "................";

WindowIcon draw_icon() {
  static_assert(kIconArt.size() == kIconSide * kIconSide);
  WindowIcon icon{};
  for (std::size_t i = 0; i < kIconArt.size(); ++i) {
    std::uint8_t* px = &icon[i * 4];
    switch (kIconArt[i]) {
      case '#': px[0] = 0x0f; px[1] = 0x27; px[2] = 0x42; px[3] = 0xff; break;
      case 'o': px[0] = 0xff; px[1] = 0xff; px[2] = 0xff; px[3] = 0xff; break;
      default: break;
    }
  }
  return icon;
}

struct ConfigThread {
  std::unique_ptr<ShellConfig> config;
  bool failed = false;
};

void* build_on_thread(void* arg) {
  auto* out = static_cast<ConfigThread*>(arg);
  try {
    out->config = std::make_unique<ShellConfig>(build_shell_config());
  } catch (const std::exception&) {
    out->failed = true;
  }
  return nullptr;
}

}  // namespace

ShellConfig build_shell_config() {
  ShellConfig config;
  config.package = PackageInfo{
      .product_name = config::kProductName,
      .version = config::kVersion,
      .identifier = config::kIdentifier,
      .authors = config::kAuthors,
      .description = config::kDescription,
      .package_name = config::kPackageName,
  };
  config.main_window = config::kMainWindow;
  config.icon = draw_icon();
  config.access = build_command_access_table();
  return config;
}

std::unique_ptr<ShellConfig> build_shell_config_or_exit() {
  ConfigThread result;
  pthread_attr_t attr;
  pthread_t thread;
  const bool started = pthread_attr_init(&attr) == 0 &&
                       pthread_attr_setstacksize(&attr, kConfigStackBytes) == 0 &&
                       pthread_create(&thread, &attr, build_on_thread, &result) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    startup::panic("unable to create thread with 8MiB stack");
  }
  pthread_join(thread, nullptr);
  if (result.failed || !result.config) {
    std::fputs("error while running the application: the configuration failed while it was being created\n",
               stderr);
    std::exit(kExitConfigFailed);
  }
  return std::move(result.config);
}

}  // namespace mq::shell
