// The embedded page as the web view loads it: merquelia://localhost/<path>.
#include <fmt/format.h>

#include "core/log/log.hpp"
#include "lib/frontend_assets.hpp"
#include "platform/linux/gtk/gtk_shell.hpp"

namespace mq::platform::gtk {
namespace {

// Answers with a status and no body: the stream is empty and its declared length is 0. The request
// takes its own reference to the response, so the local ones are released here.
void finish_with_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = load_frontend_file(path != nullptr ? path : "/");
  if (!file.ok()) {
    log::error("app_lib", "[page] {}: {}", path, file.error().message);
    return finish_with_status(request, 500, "Internal Server Error");
  }
  // An ok result without a file means the path names no frontend file and gives 404; a load that
  // failed has already given 500.
  if (!file.value()) return finish_with_status(request, 404, "Not Found");
  // The body moves into a heap string handed to the GBytes, whose free function deletes it with
  // the last reference. The web view can therefore read it after this function returns.
  auto* body = new std::string(std::move(file.value()->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  const std::string type(file.value()->content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop the local references only: the response holds the stream, and the stream holds the
  // bytes.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

// Must run before the first page of the scheme is loaded, since the default context only sends
// requests to serve once the scheme is registered.
void register_app_scheme() {
  WebKitWebContext* context = webkit_web_context_get_default();
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

// Runs the work at once when the calling thread already owns the default main context, else queues
// it for the thread that runs that context. Callers can't count on it being deferred.
void run_on_main(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        // One run only; GLib then calls the destroy function, which frees the boxed work.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace mq::platform::gtk
