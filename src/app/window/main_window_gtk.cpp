/*
 * Runs the main window: builds it around a web view, passes the page's script messages to the
 * command road, and sends events back as scripts. A message is decoded, given a reply that returns
 * to the main thread, and then run on the reader pool or in place. The handlers and window
 * controls share m_window and m_view, which on_destroy sets to null; a call that arrives after
 * closing finds them null and does nothing or reports it. Work from other threads goes through
 * run_on_main before it touches WebKit.
 */
#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/window/gtk_shell.hpp"
#include "core/json/writer.hpp"
#include "core/log/callback_guard.hpp"
#include "core/log/log.hpp"
#include "shell/page_message.hpp"

namespace mq::platform::gtk {
namespace {

// The signal name in the constructor repeats this word as its detail, so the two must change
// together.
constexpr const char* kBridgeName = "merquelia";

bool is_app_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  return text.starts_with(kAppOrigin) && text.size() > kAppOrigin.size() &&
         text[kAppOrigin.size()] == '/';
}

bool is_asset(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(fmt::format("{}://", kAssetScheme));
}

// Owns one reference to WebKit's pending reply; the answer may come from a
// worker thread, so it is handed to the main thread first. Answered once.
struct PendingReply {
  // Takes its own references because the answer may come long after the signal handler has
  // returned.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> sent{false};
};

// The page receives the envelope as a JavaScript string, not as an object, and has to parse the
// JSON itself.
void return_envelope(WebKitScriptMessageReply* reply, JSCContext* context, const char* envelope) {
  JSCValue* value = jsc_value_new_string(context, envelope);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// exchange returns the old value, so the first caller sees false and sends, and later ones see
// true and leave. That matters when a command answers and then throws: the failure sent by
// on_message is dropped.
void send_envelope(const std::shared_ptr<PendingReply>& pending, const char* envelope) {
  if (pending->sent.exchange(true)) return;
  return_envelope(pending->reply, pending->context, envelope);
}

// The page's answer when the bridge itself fails; a literal, so that giving
// it cannot fail in turn.
constexpr const char* kBridgeFailure =
    R"({"ok":false,"value":"Ocurrió un error inesperado. Inténtalo de nuevo."})";

// WebKit runs this as the body of an async function, which is why return and await may stand at
// the top level. A page without the element throws here, and the reader gets an "error: " text.
constexpr const char* kReadAppText = R"js(
const app = document.getElementById('app');
if (app.textContent) return app.textContent;
return await new Promise((resolve) => {
  new MutationObserver((_, observer) => {
    if (!app.textContent) return;
    observer.disconnect();
    resolve(app.textContent);
  }).observe(app, { childList: true, characterData: true, subtree: true });
});
)js";

}  // namespace

MainWindow::MainWindow(const config::WindowConfig& config, const shell::WindowIcon& icon)
    : m_label(config.label) {
  // The pixbuf does not copy the pixels and has no free function, so the icon's data must stay
  // valid as long as GTK keeps the default icon. Each row is four bytes a pixel: a side of 32
  // would make rows of 128 bytes.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(shell::kIconSide),
                                               static_cast<int>(shell::kIconSide),
                                               static_cast<int>(shell::kIconSide * 4), nullptr,
                                               nullptr);
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);

  m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  const std::string title(config.title);
  gtk_window_set_title(m_window, title.c_str());
  gtk_window_set_default_size(m_window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(m_window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (config.centred) gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(m_window, config.decorated);
  gtk_window_set_resizable(m_window, config.resizable);
  if (config.maximized) gtk_window_maximize(m_window);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);

  // The bridge lives in this view's content manager alone: other views that
  // the program may open get no way to the native side.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The null world name means the page's own script world. Registration and the signal are both in
  // place before the load below, so the page's first message finds its handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeName,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::merquelia",
                   G_CALLBACK(on_message), this);
  // The content manager and the context can be set only at construction, so the view is made with
  // g_object_new. It keeps its own reference to the manager, and ours is dropped next.
  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                        "web-context", webkit_web_context_get_default(), nullptr));
  g_object_unref(content);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

  const std::string uri = fmt::format("{}{}", kAppOrigin, config.page);
  webkit_web_view_load_uri(m_view, uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(m_window));
  gtk_window_present(m_window);
}

MainWindow::~MainWindow() {
  if (m_window != nullptr) {
    // Disconnected first, so that destroying the window here does not call on_destroy and quit the
    // main loop. If the user closed the window earlier, m_window is already null and nothing is
    // left to do.
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(GTK_WIDGET(m_window));
  }
}

// Closing the main window ends the program: nothing asks for confirmation.
void MainWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  log::guard_callback("app_lib", "[ventana] cierre de la ventana", [self_ptr] {
    auto* self = static_cast<MainWindow*>(self_ptr);
    // Scripts already queued by attach_events look at m_view when they run, so it must be null
    // from here on.
    self->m_window = nullptr;
    self->m_view = nullptr;
  });
  // Outside the guard, so the loop ends whatever happens above.
  gtk_main_quit();
}

// Every message gets one answer, an exception on the way included.
gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self_ptr) {
  // Declared outside the try so the handler below can tell whether it was made; if not, the raw
  // reply, still valid during this call, is answered directly.
  std::shared_ptr<PendingReply> pending;
  try {
    auto* self = static_cast<MainWindow*>(self_ptr);
    pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    const std::unique_ptr<gchar, decltype(&g_free)> text(jsc_value_to_json(value, 0), &g_free);
    auto decoded = shell::decode_page_message(text != nullptr ? text.get() : "");
    if (!decoded.ok()) {
      // The answer's value is JSON text, so the plain message is written as a quoted JSON string.
      const command::Answer refused{false, json::write_text(json::Json(decoded.error().message))};
      send_envelope(pending, shell::answer_envelope(refused).c_str());
      // TRUE tells WebKit that the message is handled; the same value is returned when the answer
      // comes later.
      return TRUE;
    }
    command::Invocation inv = std::move(decoded).value();
    // The reply shares ownership of the pending answer, which keeps WebKit's objects alive until
    // the command is done with it.
    inv.reply = command::Reply([pending](command::Answer a) {
      run_on_main([pending, a = std::move(a)] { send_envelope(pending, shell::answer_envelope(a).c_str()); });
    });
    // Before set_road and after the window closes, the command is rejected at once, so the page
    // does not wait for nothing.
    if (self->m_road == nullptr || self->m_view == nullptr) {
      inv.reply.reject(fmt::format("Command {} not found", inv.name));
      return TRUE;
    }
    const char* page = webkit_web_view_get_uri(self->m_view);
    shell::Caller caller{self->m_label, self->m_label,
                         is_app_page(page) ? shell::PageOrigin::local()
                                           : shell::PageOrigin::remote(page != nullptr ? page : "")};
    if (self->m_readers != nullptr && self->m_road->reads_only(inv.name)) {
      // The task captures the road, not the window, so it never touches GTK state from a worker.
      // The road must outlive the tasks posted here.
      self->m_readers->post([road = self->m_road, caller = std::move(caller), inv = std::move(inv)]() mutable {
        road->invoke_read(caller, std::move(inv));
      });
      return TRUE;
    }
    self->m_road->invoke(caller, std::move(inv));
  } catch (...) {
    log::log_callback_exception("app_lib", "[ventana] mensaje de la página", std::current_exception());
    if (pending) {
      send_envelope(pending, kBridgeFailure);
    } else {
      return_envelope(reply, jsc_value_get_context(value), kBridgeFailure);
    }
  }
  return TRUE;
}

// A navigation that cannot be judged is refused.
gboolean MainWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self_ptr) {
  try {
    return decide_policy(view, decision, type, self_ptr);
  } catch (...) {
    log::log_callback_exception("app_lib", "[ventana] política de navegación", std::current_exception());
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

gboolean MainWindow::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
  // Other decisions, such as those on responses, keep WebKit's default. The cast below holds only
  // for these two types.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Navigation stays inside the app's origin, where a page reaches the
  // commands, or in the asset scope's documents (previews), where it cannot;
  // the page opens no windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_page(uri) || is_asset(uri))) {
    return FALSE;
  }
  log::warn("app_lib", "[ventana] navegación bloqueada: {}", uri != nullptr ? uri : "");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  log::guard_callback("app_lib", "[ventana] carga de la página", [event, self_ptr] {
    auto* self = static_cast<MainWindow*>(self_ptr);
    // WebKit reports this after a failed load too, so m_loaded means that loading ended, not that
    // it succeeded. It is never set back to false.
    if (event != WEBKIT_LOAD_FINISHED) return;
    self->m_loaded = true;
    if (self->m_text_wanted) {
      // Taken out and cleared before use, so a later load does not run the same callback again.
      auto done = std::move(self->m_text_wanted);
      self->m_text_wanted = nullptr;
      self->for_test_read_app_text(std::move(done));
    }
  });
}

// Answers at once if the window is closed, keeps the callback until the load ends if it is too
// early, and otherwise runs the script. One callback can wait: a second early call replaces the
// first.
void MainWindow::for_test_read_app_text(std::function<void(std::string)> done) {
  if (m_view == nullptr) return done("error: the window is closed");
  if (!m_loaded) {
    m_text_wanted = std::move(done);
    return;
  }
  // The C interface carries a plain pointer, so the callback is boxed here and the completion
  // lambda takes ownership back.
  auto* boxed = new std::function<void(std::string)>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      m_view, kReadAppText, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::function<void(std::string)>> callback(
            static_cast<std::function<void(std::string)>*>(p));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        log::guard_callback("app_lib", "[ventana] lectura del texto de la página", [&] {
          std::string text;
          if (value != nullptr) {
            const std::unique_ptr<gchar, decltype(&g_free)> s(jsc_value_to_string(value), &g_free);
            text = s != nullptr ? s.get() : "";
          } else {
            text = fmt::format("error: {}", error != nullptr ? error->message : "");
          }
          (*callback)(std::move(text));
        });
        // Freed outside the guard, so a throwing callback leaks neither the value nor the error.
        if (value != nullptr) g_object_unref(value);
        g_clear_error(&error);
      },
      boxed);
}

void MainWindow::attach_events(shell::EventHub& hub) {
  // The hub keeps this lambda with a bare pointer to the window, so the window must outlive the
  // hub's calls. Handler 7 with {"a":1} gives "window.__merqueliaEvent &&
  // window.__merqueliaEvent(7, {"a":1});", which does nothing on a page that lacks the function.
  hub.attach_view(m_label, [this](std::uint32_t handler, const json::Json& event) {
    std::string script = fmt::format("window.__merqueliaEvent && window.__merqueliaEvent({}, {});",
                                     handler, json::write_text(event));
    run_on_main([this, script = std::move(script)] {
      // Checked when the script runs, not when it is queued: the window may close in between.
      if (m_view == nullptr) return;
      webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    });
  });
}

void MainWindow::minimize() {
  if (m_window != nullptr) gtk_window_iconify(m_window);
}

void MainWindow::toggle_maximize() {
  if (m_window == nullptr) return;
  if (gtk_window_is_maximized(m_window)) {
    gtk_window_unmaximize(m_window);
  } else {
    gtk_window_maximize(m_window);
  }
}

void MainWindow::close() {
  // Takes the same path as the user's own close, so it ends in on_destroy and quits the main loop.
  if (m_window != nullptr) gtk_window_close(m_window);
}

void MainWindow::start_dragging() {
  if (m_window == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  // The request comes without a GDK event, so the pointer's position is asked for; the move needs
  // it in root coordinates, with 1 for the left button.
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
}

bool MainWindow::is_maximized() const {
  return m_window != nullptr && gtk_window_is_maximized(m_window);
}

}  // namespace mq::platform::gtk
