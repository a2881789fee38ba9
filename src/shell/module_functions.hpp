// The module functions this shell gives the page. Admitted keys of a registered
// module without a function answer "Command {name} is not available in this
// shell"; a key of a module that is not registered answers "plugin {name} not
// found".
#pragma once

#include <functional>

#include "core/result.hpp"
#include "shell/shell_config.hpp"
#include "shell/modules.hpp"

namespace mq::async { class WorkerPool; }

namespace mq::platform {
class FileDialogs;
class WindowControls;
}  // namespace mq::platform

namespace mq::shell {

class EventHub;

// The shell's core modules and its plug-ins, registered without functions.
// There is no "shell" plug-in: its open key is admitted but not found.
void register_shell_modules(ModuleRegistry& modules);

// app: name, version and identifier from the package facts.
void add_app_module(ModuleRegistry& modules, const PackageInfo& package);

// event: listen, unlisten, emit and emit_to between the page and the native side.
void add_event_module(ModuleRegistry& modules, EventHub& hub);

// window: minimize, toggle_maximize, close, start_dragging and is_maximized of
// the calling window.
void add_window_module(ModuleRegistry& modules, platform::WindowControls& window);

// dialog: open and save. Answers null when the user cancels, otherwise the
// path (open with "multiple": the list of paths).
void add_dialog_module(ModuleRegistry& modules, platform::FileDialogs& dialogs);

// process: restart. `restart` starts the program again and ends this one.
void add_process_module(ModuleRegistry& modules, std::function<Result<void>()> restart);

// updater: check, download, install and download_and_install of the
// per-user install, run on `pool`. Connects the updater's events to `hub`.
// check takes {"headers": {name: value}} for the manifest request and
// answers null or {"rid", "currentVersion", "version", "date", "body",
// "rawJson"}; the others take {"rid"} and answer null. After install the
// page restarts through process.
void add_updater_module(ModuleRegistry& modules, EventHub& hub, async::WorkerPool& pool);

}  // namespace mq::shell
