/*
 * Writes the error to standard error first, then, on the thread that built the object and with a
 * display present, blocks in a modal dialog until it is dismissed.
 */
#include <string>

#include "app/window/gtk_shell.hpp"

namespace mq::platform::gtk {

GtkMessageBox::GtkMessageBox() : m_gtk_thread(std::this_thread::get_id()) {}

void GtkMessageBox::show_error(std::string_view title, std::string_view text) noexcept {
  standard_error_message_box().show_error(title, text);
  if (std::this_thread::get_id() != m_gtk_thread || gdk_display_get_default() == nullptr) return;
  try {
    const std::string title_text(title), body(text);
    // The "%s" keeps a percent sign in the text from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title_text.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  } catch (...) {
    // The text is already on standard error.
  }
}

}  // namespace mq::platform::gtk
