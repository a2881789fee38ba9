// The caption the page draws for its frameless window acts through these.
#include "platform/window_controls.hpp"
#include "shell/module_functions.hpp"

namespace mq::shell {

void add_window_module(ModuleRegistry& modules, platform::WindowControls& window) {
  const auto action = [&window](void (platform::WindowControls::*act)()) {
    return [&window, act](const ModuleCall&, command::Reply reply) {
      (window.*act)();
      reply.resolve("null");
    };
  };
  modules.add("window", "minimize", action(&platform::WindowControls::minimize));
  modules.add("window", "toggle_maximize", action(&platform::WindowControls::toggle_maximize));
  modules.add("window", "close", action(&platform::WindowControls::close));
  modules.add("window", "start_dragging", action(&platform::WindowControls::start_dragging));
  modules.add("window", "is_maximized", [&window](const ModuleCall&, command::Reply reply) {
    reply.resolve(window.is_maximized() ? "true" : "false");
  });
}

}  // namespace mq::shell
