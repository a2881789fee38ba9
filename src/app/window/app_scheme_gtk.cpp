// The embedded page as the web view loads it, merquelia://localhost/<path>,
// and the program's temporary documents, asset://localhost/<encoded path>.
#include <exception>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app/window/gtk_shell.hpp"
#include "core/log/callback_guard.hpp"
#include "core/log/log.hpp"
#include "shell/asset_scope.hpp"
#include "shell/frontend_assets.hpp"

namespace mq::platform::gtk {
namespace {

// Answers with a bare status and a body of zero bytes. The finished request keeps its own
// reference to the response, so both references made here are dropped at the end.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// Whatever can throw runs before the request is finished, so an exception
// leaves it unanswered for serve_guarded to answer.
void finish_with_file(WebKitURISchemeRequest* request, Result<std::optional<FrontendFile>> file,
                      std::string_view what) {
  // A failed load is logged and answered 500, while a load that worked but found no file is a
  // plain 404 with no log line.
  if (!file.ok()) {
    log::error("app_lib", "[page] {}: {}", what, file.error().message);
    return finish_with_status(request, 500, "Internal Server Error");
  }
  if (!file.value()) return finish_with_status(request, 404, "Not Found");
  const std::string type(file.value()->content_type);
  // The body moves to the heap so that the GBytes can point at its bytes without copying them,
  // however large the file.
  auto body = std::make_unique<std::string>(std::move(file.value()->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body.get());
  // Ownership passes to the GBytes, whose free function deletes the string with its last
  // reference. Without this release the string would be deleted twice.
  body.release();
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Only this function's references end here. The response holds the stream and the stream holds
  // the bytes, so the body lives until WebKit has finished reading it.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// WebKit calls the scheme handlers: an exception stops here and the request
// is answered 500.
template <class Serve>
void serve_guarded(WebKitURISchemeRequest* request, std::string_view where, Serve serve) noexcept {
  try {
    serve();
  } catch (...) {
    log::log_callback_exception("app_lib", where, std::current_exception());
    // The function is noexcept, so anything thrown from this handler would end the program.
    finish_with_status(request, 500, "Internal Server Error");
  }
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  serve_guarded(request, "[page] archivo de la página", [request] {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // The view points into a string the request owns, which is enough because the request is
    // answered before this call returns.
    const std::string_view p = path != nullptr ? path : "/";
    finish_with_file(request, load_frontend_file(p), p);
  });
}

// The page names the file by its whole path, percent-encoded after the host.
void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  serve_guarded(request, "[page] documento temporal", [request] {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    // GLib returns a new string, freed by g_free, or null when an escape is malformed, as in "%2",
    // or stands for a zero byte. Null becomes the empty path below.
    const std::unique_ptr<gchar, decltype(&g_free)> decoded(
        g_uri_unescape_string(raw != nullptr ? raw : "", nullptr), &g_free);
    std::string path = decoded != nullptr ? decoded.get() : "";
    // The URI's own slash stands before the encoded one: "/%2Ftmp%2Fa.pdf" decodes to
    // "//tmp/a.pdf", and dropping one slash gives "/tmp/a.pdf". A path with a single leading slash
    // is left as it is.
    if (path.starts_with("//")) path.erase(0, 1);
    finish_with_file(request, shell::load_temp_document(path), path);
  });
}

void register_scheme(WebKitWebContext* context, const char* scheme,
                     WebKitURISchemeRequestCallback serve) {
  webkit_web_context_register_uri_scheme(context, scheme, serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure, the scheme's content is not blocked as insecure; marked CORS-enabled, it can be
  // requested from another origin, as the page and the documents have different schemes.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace

void register_app_schemes() {
  // The schemes belong to the default context, so a web view made with another context would not
  // know them.
  WebKitWebContext* context = webkit_web_context_get_default();
  register_scheme(context, std::string(kAppScheme).c_str(), serve_page);
  register_scheme(context, std::string(kAssetScheme).c_str(), serve_asset);
}

// Can be called from any thread. GLib runs the work at once if the caller can take the default
// main context, and otherwise queues it for the main loop, so a caller must not count on it being
// done, or still pending, on return.
void run_on_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        log::guard_callback("app_lib", "[ventana] tarea del hilo principal",
                            [p] { (*static_cast<std::function<void()>*>(p))(); });
        // Removing the source makes the work run once; the last argument then deletes the boxed
        // function, also when the work threw.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace mq::platform::gtk
