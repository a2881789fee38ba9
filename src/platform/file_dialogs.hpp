// The system's dialogs for choosing a file or folder to open, or a file name to
// save to. Both are asynchronous: the answer comes later, on the window's
// thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mq::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the point: "pdf", "xlsx"
};

struct FileDialogRequest {
  std::optional<std::string> title;
  std::optional<std::string> default_path;  // a folder, or a folder and a file name
  std::vector<FileFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only: choose folders instead of files
};

// The chosen paths; nullopt when the user cancelled.
using FileDialogDone = std::function<void(std::optional<std::vector<std::string>> paths)>;

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual void open(const FileDialogRequest& request, FileDialogDone done) = 0;
  virtual void save(const FileDialogRequest& request, FileDialogDone done) = 0;
};

}  // namespace mq::platform
