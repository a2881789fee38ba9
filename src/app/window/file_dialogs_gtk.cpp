/*
 * Shows a native GTK file chooser without blocking and answers through the caller's callback once
 * the user responds. FileDialogs::open and save pick only the action and the labels; show sets up
 * the chooser and ties a heap-allocated DialogRun to its response signal. on_response then reads
 * the paths, releases the chooser and calls back.
 */
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/gtk_shell.hpp"
#include "core/log/callback_guard.hpp"

namespace mq::platform::gtk {
namespace {

// Made in show and deleted in on_response, so it serves a single response.
struct DialogRun {
  GtkFileChooserNative* dialog = nullptr;
  FileDialogDone done;
};

// An empty optional means the user did not accept.
std::optional<std::vector<std::string>> chosen_paths(GtkNativeDialog* dialog, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::nullopt;
  // The list and its strings are ours to free; the deleter does both, even if copying a path
  // throws.
  const std::unique_ptr<GSList, void (*)(GSList*)> files(
      gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)),
      [](GSList* list) { g_slist_free_full(list, g_free); });
  std::vector<std::string> paths;
  for (GSList* f = files.get(); f != nullptr; f = f->next) {
    paths.emplace_back(static_cast<const char*>(f->data));
  }
  return paths;
}

// GTK calls this from C. The choice that cannot be read counts as cancelled,
// so the caller is always answered.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  std::optional<std::vector<std::string>> paths;
  log::guard_callback("app_lib", "[dialog] archivos elegidos",
                      [&] { paths = chosen_paths(dialog, response); });
  // Drops the reference show got on creation, after chosen_paths has read the chooser.
  g_object_unref(run->dialog);
  log::guard_callback("app_lib", "[dialog] respuesta del diálogo", [&] { run->done(std::move(paths)); });
}

void show(GtkWindow* parent, GtkFileChooserAction action, const char* default_title,
          const char* accept, const FileDialogRequest& request, FileDialogDone done) {
  const std::string title = request.title.value_or(default_title);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, accept, "_Cancelar");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  } else {
    // Multiple selection has no meaning when saving, so it is set for the other actions alone.
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  }
  for (const auto& f : request.filters) {
    // A new filter's reference is floating and the chooser takes it over, hence no unref.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Extensions come without the dot: "pdf" gives "*.pdf".
      const std::string pattern = "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (request.default_path) {
    const std::filesystem::path path(*request.default_path);
    // With the error code, a path that cannot be examined counts as no directory instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else {
      // Saving with "/tmp/a.pdf" starts in /tmp with "a.pdf" typed in; a bare "a.pdf" leaves the
      // folder alone.
      if (path.has_parent_path()) {
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      }
      if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      } else {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
  }
  auto* run = new DialogRun{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void FileDialogs::open(const FileDialogRequest& request, FileDialogDone done) {
  show(m_parent,
       request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
       "Abrir", "_Abrir", request, std::move(done));
}

void FileDialogs::save(const FileDialogRequest& request, FileDialogDone done) {
  show(m_parent, GTK_FILE_CHOOSER_ACTION_SAVE, "Guardar", "_Guardar", request, std::move(done));
}

}  // namespace mq::platform::gtk
