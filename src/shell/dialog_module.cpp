// The page's open and save dialogs. The options follow the page's dialog
// calls: {"options": {"title", "defaultPath", "filters": [{"name",
// "extensions"}], "multiple", "directory"}}; unknown options are ignored.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "platform/file_dialogs.hpp"
#include "shell/module_functions.hpp"

namespace mq::platform {

constexpr auto json_record(const FileFilter*) { return json::record_of<FileFilter>("DialogFilter"); }

constexpr auto json_record(const FileDialogRequest*) {
  using R = FileDialogRequest;
  return json::record_of<R>("DialogOptions", json::member<&R::default_path>().keyed("defaultPath"),
                            json::member<&R::filters>(json::Presence::Defaulted),
                            json::member<&R::multiple>(json::Presence::Defaulted),
                            json::member<&R::directory>(json::Presence::Defaulted));
}

}  // namespace mq::platform

namespace mq::shell {
namespace {

struct DialogArgs {
  std::optional<platform::FileDialogRequest> options;
};
constexpr auto json_record(const DialogArgs*) { return json::record_of<DialogArgs>("DialogArgs"); }

enum class Answer { OnePath, PathList };

platform::FileDialogDone answer_with(command::Reply reply, Answer form) {
  return [reply, form](std::optional<std::vector<std::string>> paths) mutable {
    if (!paths || paths->empty()) return reply.resolve("null");
    if (form == Answer::PathList) {
      json::Json list = json::Json::array();
      for (auto& p : *paths) list.push_back(std::move(p));
      return reply.resolve(json::write_text(list));
    }
    reply.resolve(json::write_text(json::Json(paths->front())));
  };
}

}  // namespace

void add_dialog_module(ModuleRegistry& modules, platform::FileDialogs& dialogs) {
  modules.add("dialog", "open", [&dialogs](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<DialogArgs>(call, reply);
    if (!args) return;
    const auto request = args->options.value_or(platform::FileDialogRequest{});
    dialogs.open(request, answer_with(reply, request.multiple ? Answer::PathList : Answer::OnePath));
  });
  modules.add("dialog", "save", [&dialogs](const ModuleCall& call, command::Reply reply) {
    auto args = decode_module_args<DialogArgs>(call, reply);
    if (!args) return;
    auto request = args->options.value_or(platform::FileDialogRequest{});
    request.multiple = false;
    request.directory = false;
    dialogs.save(request, answer_with(reply, Answer::OnePath));
  });
}

}  // namespace mq::shell
