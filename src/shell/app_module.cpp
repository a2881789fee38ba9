// The application facts the page may ask for, and the registry of the shell's
// modules.
#include "shell/module_functions.hpp"

#include <string>

#include "core/json/json.hpp"
#include "core/json/writer.hpp"

namespace mq::shell {

void register_shell_modules(ModuleRegistry& modules) {
  for (std::string_view name : {"app", "event", "image", "menu", "path", "resources", "tray",
                                "webview", "window", "log", "updater", "process", "dialog",
                                "serialplugin"}) {
    modules.register_module(name);
  }
}

void add_app_module(ModuleRegistry& modules, const PackageInfo& package) {
  const auto answer_text = [](std::string_view text) {
    return [value = json::write_text(json::Json(std::string(text)))](const ModuleCall&,
                                                                     command::Reply reply) {
      reply.resolve(value);
    };
  };
  modules.add("app", "name", answer_text(package.product_name));
  modules.add("app", "version", answer_text(package.version));
  modules.add("app", "identifier", answer_text(package.identifier));
}

}  // namespace mq::shell
