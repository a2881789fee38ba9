// The window program's shell on GTK 3 and WebKitGTK: the embedded page served
// through the app's own scheme, the main window with its web view and bridge,
// and the file dialogs. Everything here runs on the GTK main thread. GTK and
// WebKit call the handlers here from C: none lets an exception out
// (core/log/callback_guard.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/async/worker_pool.hpp"
#include "platform/file_dialogs.hpp"
#include "platform/message_box.hpp"
#include "platform/pdf_window.hpp"
#include "platform/window_controls.hpp"
#include "shell/shell_config.hpp"
#include "shell/event_hub.hpp"
#include "shell/page_road.hpp"

namespace mq::platform::gtk {

// The origin the embedded page is served from; only pages under it are local.
inline constexpr std::string_view kAppScheme = "merquelia";
inline constexpr std::string_view kAppOrigin = "merquelia://localhost";

// The scheme through which the page loads the program's temporary documents
// by path: asset://localhost/<percent-encoded absolute path>.
inline constexpr std::string_view kAssetScheme = "asset";

// Serves the embedded files under kAppScheme and the asset scope's files under
// kAssetScheme, both registered secure and CORS-enabled, on the default web
// context. Once, before the first view.
void register_app_schemes();

// Runs `work` on the GTK main thread: at once when called there, otherwise
// queued to the main loop.
void run_on_main(std::function<void()> work);

class MainWindow : public WindowControls {
 public:
  // Creates the window from its settings, with the bridge in its view only,
  // and starts loading its page. Closing it quits the main loop.
  MainWindow(const config::WindowConfig& config, const shell::WindowIcon& icon);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Until the road is set (after the set-up step), messages are refused.
  // Commands that only read run on `readers`, beside the window's thread.
  void set_road(const shell::PageRoad* road, async::WorkerPool* readers = nullptr) {
    m_road = road;
    m_readers = readers;
  }
  // Delivers the hub's events for this view to the page.
  void attach_events(shell::EventHub& hub);

  GtkWindow* gtk_window() const { return m_window; }
  const std::string& label() const { return m_label; }

  // The page's text of the element "app" once it is not empty, for the
  // window's smoke test; then `done` with it.
  void for_test_read_app_text(std::function<void(std::string)> done);

  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;
  bool is_maximized() const override;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget* window, gpointer self);

  std::string m_label;
  GtkWindow* m_window = nullptr;  // null once the window is destroyed
  WebKitWebView* m_view = nullptr;
  const shell::PageRoad* m_road = nullptr;
  async::WorkerPool* m_readers = nullptr;
  std::function<void(std::string)> m_text_wanted;
  bool m_loaded = false;
};

// Hidden offscreen windows that print a local HTML file to PDF. Callable from
// any thread but the GTK one while that thread waits (the window is made there).
class GtkPdfWindows final : public PdfWindows {
 public:
  Result<std::unique_ptr<PdfWindow>> open(const std::string& label, const std::string& file_url,
                                          const std::filesystem::path& output, const PdfPageSettings& settings,
                                          std::shared_ptr<async::OutcomeSlot> slot) override;
};

class FileDialogs : public platform::FileDialogs {
 public:
  explicit FileDialogs(GtkWindow* parent) : m_parent(parent) {}
  void open(const FileDialogRequest& request, FileDialogDone done) override;
  void save(const FileDialogRequest& request, FileDialogDone done) override;

 private:
  GtkWindow* m_parent;
};

// The crash and start-up error dialogs as GTK message boxes. Only the thread
// that runs GTK can show one; any other caller, and a process whose display
// is gone, gets the standard-error box. The text also goes to standard error.
class GtkMessageBox : public platform::MessageBox {
 public:
  GtkMessageBox();
  void show_error(std::string_view title, std::string_view text) noexcept override;

 private:
  std::thread::id m_gtk_thread;
};

}  // namespace mq::platform::gtk
