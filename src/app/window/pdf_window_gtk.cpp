// Hidden PDF windows: an offscreen WebKit view on the local HTML file, printed
// once to the "Print to File" printer (its name is translated, so it is
// looked up in GTK's own catalogue). No bridge, and no navigation beyond the
// file it was opened on.
#include <future>
#include <memory>
#include <string>

#include "app/window/gtk_shell.hpp"
#include "core/log/callback_guard.hpp"

namespace mq::platform::gtk {
namespace {

constexpr std::string_view kPdfWindowTarget = "app_lib::window";

// Owned by the view, which frees it through free_pdf_job; the view's handlers only borrow it. The
// slot is shared, so the print signals can still deliver without the job.
struct PdfJob {
  std::string url;
  std::string output;
  PdfPageSettings settings;
  std::shared_ptr<async::OutcomeSlot> slot;
  bool started = false;
};

using SlotRef = std::shared_ptr<async::OutcomeSlot>;

// Each print signal owns its own heap copy of the slot reference; GLib calls this when the
// connection goes away.
void free_slot_ref(gpointer data, GClosure*) { delete static_cast<SlotRef*>(data); }

// Leaves the operation alone: WebKit emits "finished" after "failed" as well, and that handler
// releases it.
void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  log::guard_callback(kPdfWindowTarget, "[A4] impresión a PDF", 0, [&] {
    (*static_cast<SlotRef*>(data))
        ->deliver(Error{std::string("El visor rechazó la generación del PDF: ") +
                        (error != nullptr ? error->message : "error desconocido")});
    return 0;
  });
}

void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  log::guard_callback(kPdfWindowTarget, "[A4] impresión a PDF", 0, [&] {
    (*static_cast<SlotRef*>(data))->deliver(success());  // after "failed", this one is dropped
    return 0;
  });
  // Drops the reference from webkit_print_operation_new, outside the guard so that it happens even
  // if delivery throws.
  g_object_unref(operation);
}

void start_pdf_print(WebKitWebView* view, PdfJob& job) {
  GError* error = nullptr;
  gchar* output_uri = g_filename_to_uri(job.output.c_str(), nullptr, &error);
  if (output_uri == nullptr) {
    job.slot->deliver(Error{std::string("No se pudo iniciar la generación del PDF: ") + error->message});
    g_error_free(error);
    return;
  }
  GtkPrintSettings* print = gtk_print_settings_new();
  gtk_print_settings_set_printer(print, g_dgettext("gtk30", "Print to File"));
  gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(print, GTK_PRINT_SETTINGS_OUTPUT_URI, output_uri);
  g_free(output_uri);

  // Width, height and margins are all in inches, so a page 8.5 wide with a margin of 0.5 leaves
  // 7.5 for the content. The page setup copies the paper size, which is why it can be freed below.
  GtkPaperSize* paper = gtk_paper_size_new_custom("merquelia", "Merquelia", job.settings.page_width_in,
                                                  job.settings.page_height_in, GTK_UNIT_INCH);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_top_margin(setup, job.settings.margin_in, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(setup, job.settings.margin_in, GTK_UNIT_INCH);
  gtk_page_setup_set_left_margin(setup, job.settings.margin_in, GTK_UNIT_INCH);
  gtk_page_setup_set_right_margin(setup, job.settings.margin_in, GTK_UNIT_INCH);
  gtk_paper_size_free(paper);

  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(operation, print);
  webkit_print_operation_set_page_setup(operation, setup);
  // The operation holds its own references to both objects by now.
  g_object_unref(print);
  g_object_unref(setup);
  g_signal_connect_data(operation, "failed", G_CALLBACK(on_print_failed), new SlotRef(job.slot), free_slot_ref,
                        GConnectFlags{});
  g_signal_connect_data(operation, "finished", G_CALLBACK(on_print_finished), new SlotRef(job.slot), free_slot_ref,
                        GConnectFlags{});
  // Prints without a dialog and returns before the file is complete; the outcome arrives through
  // the two signals connected above.
  webkit_print_operation_print(operation);
}

void on_pdf_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  log::guard_callback(kPdfWindowTarget, "[A4] carga del documento", 0, [&] {
    auto& job = *static_cast<PdfJob*>(data);
    // The load signal fires for several stages and could finish more than once; started keeps it
    // to one print per job.
    if (event != WEBKIT_LOAD_FINISHED || job.started) return 0;
    job.started = true;
    start_pdf_print(view, job);
    return 0;
  });
}

gboolean on_pdf_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  return log::guard_callback(kPdfWindowTarget, "[A4] carga del documento", gboolean{FALSE}, [&] {
    static_cast<PdfJob*>(data)->slot->deliver(
        Error{std::string("No se pudo cargar el documento: ") + (error != nullptr ? error->message : "")});
    // FALSE leaves WebKit's own error handling in place. The slot already has its outcome, and a
    // later one is dropped.
    return gboolean{FALSE};
  });
}

// Only the document itself loads; links, redirects and new windows do not.
gboolean on_pdf_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer data) {
  return log::guard_callback(kPdfWindowTarget, "[A4] política de navegación", gboolean{TRUE}, [&] {
    // FALSE hands the decision back to WebKit's default, here and for the document's own address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return gboolean{FALSE};
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && static_cast<PdfJob*>(data)->url == uri) return gboolean{FALSE};
    }
    webkit_policy_decision_ignore(decision);
    return gboolean{TRUE};
  });
}

void free_pdf_job(gpointer data) { delete static_cast<PdfJob*>(data); }

// Holds the hidden window for as long as the caller needs the print; destroying it also ends the
// view and its job.
class GtkPdfWindow final : public PdfWindow {
 public:
  explicit GtkPdfWindow(GtkWidget* window) : m_window(window) {}
  ~GtkPdfWindow() override {
    // May run on any thread, so the widget is released on the main one. The pointer is copied
    // because this object may be gone by the time the work runs.
    run_on_main([window = m_window] {
      gtk_widget_destroy(window);
      g_object_unref(window);
    });
  }

 private:
  GtkWidget* m_window;  // one reference of ours
};

// Must run on the GTK thread. Returns once the load has started, with a reference that passes to
// GtkPdfWindow.
GtkWidget* open_on_main(const std::string& file_url, const std::filesystem::path& output,
                        const PdfPageSettings& settings, std::shared_ptr<async::OutcomeSlot> slot) {
  auto* job = new PdfJob{file_url, output.string(), settings, std::move(slot)};
  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_print_backgrounds(web_settings, settings.print_backgrounds);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  // The file holds the caller's text as UTF-8; a document without a charset
  // of its own would otherwise be read as Latin-1.
  webkit_settings_set_default_charset(web_settings, "utf-8");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", web_settings, nullptr));
  g_object_unref(web_settings);
  GtkWidget* window = gtk_offscreen_window_new();
  // Takes the reference that GtkPdfWindow gives back in its destructor.
  g_object_ref_sink(window);
  gtk_window_set_default_size(GTK_WINDOW(window), 794, 1123);
  gtk_container_add(GTK_CONTAINER(window), view);
  // From here the view owns the job. The handlers get the same pointer, which stays valid while
  // the view lives, and all are connected before the load starts.
  g_object_set_data_full(G_OBJECT(view), "merquelia-pdf-job", job, free_pdf_job);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_pdf_decide_policy), job);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_pdf_load_changed), job);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_pdf_load_failed), job);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), file_url.c_str());
  return window;
}

}  // namespace

// Makes the window on the GTK thread and waits for it, so a call from another thread needs a
// running main loop. Success means only that the window exists and is loading; the result of the
// load and the print reaches the slot later.
Result<std::unique_ptr<PdfWindow>> GtkPdfWindows::open(const std::string&, const std::string& file_url,
                                                       const std::filesystem::path& output,
                                                       const PdfPageSettings& settings,
                                                       std::shared_ptr<async::OutcomeSlot> slot) {
  // Shared because std::function requires a copyable lambda and a promise can only be moved.
  auto created = std::make_shared<std::promise<GtkWidget*>>();
  auto window = created->get_future();
  run_on_main([created, file_url, output, settings, slot] {
    // The guard returns null if creation throws, so the promise is still fulfilled and the waiting
    // thread gets an error instead of hanging.
    created->set_value(log::guard_callback(kPdfWindowTarget, "[A4] ventana de PDF", static_cast<GtkWidget*>(nullptr),
                                           [&] { return open_on_main(file_url, output, settings, slot); }));
  });
  GtkWidget* widget = window.get();
  if (widget == nullptr) return Error{"no se pudo crear la ventana oculta"};
  return std::unique_ptr<PdfWindow>(new GtkPdfWindow(widget));
}

}  // namespace mq::platform::gtk
